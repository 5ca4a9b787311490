/*
 * Wraps Crypto++ for the update's hex text, SHA-256 digests and Ed25519 keys and signatures.
 * ParseHex turns exactly twice a byte count of digits into bytes, and HexText turns bytes back
 * into lower-case digits. SignatureRefusal verifies against a public key, while
 * GeneratePrivateKey, PublicKeyOf and SignMessage produce what it checks.
 */
#include "till_bridge/update_signature.h"

#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <cctype>
#include <vector>

namespace halcyra {

namespace {

constexpr char kNotHex[] = "the signature is not 128 hexadecimal digits";
constexpr char kWrong[] = "the signature does not match the table";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character, including a blank, makes the parse fail.
  return -1;
}

// The bytes of `hex`, which must be exactly 2 * size digits.
bool ParseHex(std::string_view hex, uint8_t* out, size_t size) {
  // Length is checked first, so 63 or 65 digits are refused before any digit is read.
  if (hex.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits form one byte, high digit first: "3f" gives 3 * 16 + 15 = 63.
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// Both key types are 32-byte arrays, so either needs exactly 64 digits.
template <typename Key>
std::optional<Key> ParseKey(std::string_view hex) {
  Key key{};
  if (!ParseHex(hex, key.data(), key.size())) return std::nullopt;
  return key;
}

}  // namespace

std::string HexText(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    // High four bits come first, then the low four: the byte 171 becomes "ab".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Sha256Hex(std::string_view data) {
  CryptoPP::SHA256 hash;
  uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
  hash.CalculateDigest(digest, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return HexText(digest, sizeof digest);
}

std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view hex) {
  return ParseKey<Ed25519PublicKey>(hex);
}

std::optional<Ed25519PrivateKey> ParsePrivateKey(std::string_view hex) {
  return ParseKey<Ed25519PrivateKey>(hex);
}

std::string SignatureRefusal(std::string_view message, std::string_view signature_text,
                             const Ed25519PublicKey& key) {
  // Only trailing blanks and line ends are dropped; a leading blank still fails the digit check.
  while (!signature_text.empty() && std::isspace(static_cast<uint8_t>(signature_text.back())))
    signature_text.remove_suffix(1);
  uint8_t signature[CryptoPP::ed25519Verifier::SIGNATURE_LENGTH];
  if (!ParseHex(signature_text, signature, sizeof signature)) return kNotHex;
  const CryptoPP::ed25519Verifier verifier(key.data());
  const bool valid = verifier.VerifyMessage(reinterpret_cast<const uint8_t*>(message.data()),
                                            message.size(), signature, sizeof signature);
  // An empty string means the signature is valid, so callers test the reason rather than a flag.
  return valid ? std::string() : std::string(kWrong);
}

Ed25519PrivateKey GeneratePrivateKey() {
  CryptoPP::AutoSeededRandomPool random;
  Ed25519PrivateKey key{};
  // An Ed25519 private key is a 32-byte seed, so random bytes of that size are used directly.
  random.GenerateBlock(key.data(), key.size());
  return key;
}

Ed25519PublicKey PublicKeyOf(const Ed25519PrivateKey& key) {
  const CryptoPP::ed25519Signer signer(key.data());
  // A verifier built from the signer derives the public key, whose 32 bytes are copied out below.
  const CryptoPP::ed25519Verifier verifier(signer);
  const auto& public_key = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
  Ed25519PublicKey out{};
  std::copy_n(public_key.GetPublicKeyBytePtr(), out.size(), out.begin());
  return out;
}

std::string SignMessage(std::string_view message, const Ed25519PrivateKey& key) {
  const CryptoPP::ed25519Signer signer(key.data());
  uint8_t signature[CryptoPP::ed25519Signer::SIGNATURE_LENGTH];
  // Ed25519 signatures are deterministic: no randomness is drawn.
  signer.SignMessage(CryptoPP::NullRNG(), reinterpret_cast<const uint8_t*>(message.data()),
                     message.size(), signature);
  return HexText(signature, sizeof signature);
}

}  // namespace halcyra
