/*
 * Wraps RSA key generation and RSA-OAEP with SHA-1 encryption and decryption. Keys travel as
 * upper-case hex of their DER encoding, and cipher texts as hex of their raw bytes.
 * GenerateKeyPair emits hex DER texts that Encrypt and Decrypt read back through DecodeHex into a
 * ByteQueue. Exceptions inside the try blocks, including BadInput raised here, end in a logged
 * message and -1. Outputs are assigned only after every earlier step has succeeded.
 */
#include "crypto_bridge/libcrypt/rsafns.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>

#include <string>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcrypt/hexfns.h"

namespace vanticrypt::rsafns {

namespace {

constexpr char kKeyGenerationError[] = "Crypto++ error with RSA Key generation.";
constexpr char kEncryptionError[] = "Crypto++ error with RSA encryption.";
constexpr char kDecryptionError[] = "Crypto++ error with RSA decryption.";
constexpr char kMessageTooLong[] = "Message of %d to long for key (max=%d).";

constexpr unsigned kAutoSeedBytes = 32;
// Key texts are taken through an area of this many characters.
constexpr size_t kKeyTextArea = 4096;

// Raised inside this module for input that the crypto library would not
// notice (bad hex digits, a cipher text of the wrong length).
class BadInput : public CryptoPP::Exception {
 public:
  explicit BadInput(const std::string& what) : Exception(INVALID_DATA_FORMAT, what) {}
};

CryptoPP::ByteQueue DecodeHex(const TString& hex) {
  // An odd length or any non-hex digit throws BadInput. For example, 5 characters are refused even
  // though hexfns::DecodeHex alone would read 2 bytes.
  std::string bytes(hex.GetLength() / 2, '\0');
  if (hex.GetLength() % 2 != 0 || !hexfns::DecodeHex(hex.GetData(), hex.GetLength(),
                                                     reinterpret_cast<uint8_t*>(bytes.data()))) {
    throw BadInput("invalid hex text");
  }
  CryptoPP::ByteQueue queue;
  queue.Put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  queue.MessageEnd();
  return queue;
}

// Upper-case hex of what `encode` writes, through the key text area.
template <typename Encode>
void SetKeyText(Encode&& encode, TString& output) {
  std::string hex;
  // The encoder takes ownership of the StringSink and writes upper-case digits.
  CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), true);
  encode(encoder);
  encoder.MessageEnd();
  // Texts longer than 4096 characters are cut to that length.
  if (hex.size() > kKeyTextArea) hex.resize(kKeyTextArea);
  output.Assign(hex.c_str(), static_cast<uint32_t>(hex.size()));
}

}  // namespace

int32_t RoundKeySize(int32_t bits) {
  // Rounds up to the next supported size: 600 gives 768, zero and negative values give 512, and
  // anything above 1024 gives 2048.
  if (bits <= 512) return 512;
  if (bits <= 768) return 768;
  if (bits <= 1024) return 1024;
  return 2048;
}

int32_t GenerateKeyPair(TString& private_key_hex, TString& public_key_hex, int32_t bits) {
  try {
    CryptoPP::AutoSeededRandomPool rng(false, kAutoSeedBytes);
    CryptoPP::InvertibleRSAFunction private_key;
    private_key.Initialize(rng, static_cast<unsigned>(RoundKeySize(bits)),
                           CryptoPP::Integer(kPublicExponent));
    // The public key is the RSAFunction base of the private key, so it shares its modulus and
    // public exponent.
    const CryptoPP::RSAFunction& public_key = private_key;
    TString private_text;
    TString public_text;
    // Both texts are built in locals, so the caller's strings change only when generation and both
    // encodings succeed.
    SetKeyText([&](auto& bt) { private_key.DEREncodePrivateKey(bt); }, private_text);
    SetKeyText([&](auto& bt) { public_key.DEREncodePublicKey(bt); }, public_text);
    private_key_hex = private_text;
    public_key_hex = public_text;
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kKeyGenerationError);
    return -1;
  }
}

int32_t Encrypt(const TString& public_key_hex, const TString& plain, TString& output) {
  try {
    CryptoPP::ByteQueue der = DecodeHex(public_key_hex);
    CryptoPP::RSAFunction public_key;
    // The DER is read as a public key without parameters, over all the bytes the queue holds.
    public_key.BERDecodePublicKey(der, false, static_cast<size_t>(der.MaxRetrievable()));
    const CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(public_key);

    // Longer plain texts are logged and refused before any random pool is built.
    const size_t max = encryptor.FixedMaxPlaintextLength();
    if (plain.GetLength() > max) {
      VC_LOG(LOG_ERROR, 0, kMessageTooLong, static_cast<int>(plain.GetLength()),
             static_cast<int>(max));
      return -1;
    }
    CryptoPP::AutoSeededRandomPool rng(false, kAutoSeedBytes);
    // The cipher text has the key's fixed cipher length, so its hex is twice that many characters.
    std::string cipher(encryptor.FixedCiphertextLength(), '\0');
    encryptor.Encrypt(rng, reinterpret_cast<const uint8_t*>(plain.GetData()), plain.GetLength(),
                      reinterpret_cast<uint8_t*>(cipher.data()));
    TString text;
    hexfns::AppendHex(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size(), text);
    output = text;
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kEncryptionError);
    return -1;
  }
}

int32_t Decrypt(const TString& private_key_hex, const TString& cipher_hex, TString& output) {
  try {
    CryptoPP::ByteQueue der = DecodeHex(private_key_hex);
    CryptoPP::InvertibleRSAFunction private_key;
    private_key.BERDecodePrivateKey(der, false, static_cast<size_t>(der.MaxRetrievable()));
    const CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(private_key);

    CryptoPP::ByteQueue cipher_queue = DecodeHex(cipher_hex);
    const size_t cipher_length = static_cast<size_t>(cipher_queue.MaxRetrievable());
    // Only a cipher text of exactly the key's cipher length is passed on. Any other length throws
    // BadInput and is logged.
    if (cipher_length != decryptor.FixedCiphertextLength()) throw BadInput("cipher text length");
    std::string cipher(cipher_length, '\0');
    cipher_queue.Get(reinterpret_cast<uint8_t*>(cipher.data()), cipher.size());

    // The random pool blinds the private-key operation.
    CryptoPP::AutoSeededRandomPool rng(false, kAutoSeedBytes);
    // One byte more than the longest possible message leaves room for the terminating zero written
    // below.
    CryptoPP::SecByteBlock plain(decryptor.MaxPlaintextLength(cipher_length) + 1);
    const CryptoPP::DecodingResult result = decryptor.Decrypt(
        rng, reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size(), plain.data());
    // A wrong key or a damaged cipher text: the export logs the failure.
    if (!result.isValidCoding) return -1;
    // Terminates the message at its decoded length so that it can be assigned as a character
    // string.
    plain[result.messageLength] = 0;
    output = reinterpret_cast<const char*>(plain.data());
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kDecryptionError);
    return -1;
  }
}

}  // namespace vanticrypt::rsafns
