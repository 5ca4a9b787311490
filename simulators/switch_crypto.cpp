/*
 * Gives the simulated switch its cryptography on top of Crypto++, passing every key, IV, cipher
 * text and digest around as uppercase hex. AES runs either in CBC mode, with a trailer of dash
 * padding and a four-digit length, or in OFB mode, cut at the first NUL. RSA keys are made with
 * public exponent 17, kept in a two-line hex file, and used with OAEP over SHA-1. A byte-wise
 * scramble over a visible-character table modulo 97 covers printable packets. SHA-1 and MD5
 * digests build the login hash and the enrolment key.
 */
#include "simulators/switch_crypto.h"

// MD5 is in Crypto++'s namespace of weak algorithms.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/md5.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/encryption.h"
#include "platform/atomic_file.h"

namespace sim {

namespace {

using CryptoPP::StringSink;
using CryptoPP::StringSource;

std::string Hex(const std::string& bytes) {
  std::string out;
  // The true argument pumps all input at once, and the encoder writes uppercase hex, so digests
  // and key files share one case.
  StringSource(bytes, true, new CryptoPP::HexEncoder(new StringSink(out), true));
  return out;
}

std::string Bytes(const std::string& hex) {
  std::string out;
  // Two hex digits make one byte, e.g. 32 hex characters give a 16-byte AES key.
  StringSource(hex, true, new CryptoPP::HexDecoder(new StringSink(out)));
  return out;
}

template <typename Mode>
std::string Run(const std::string& key_hex, const std::string& iv_hex, const std::string& input) {
  const std::string key = Bytes(key_hex), iv = Bytes(iv_hex);
  // The key and IV sizes come from the decoded hex; Crypto++ throws on a length AES does not
  // accept, which the decrypt functions catch.
  Mode mode;
  mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                    reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
  std::string out;
  // No padding is added or removed, so CBC input must already be whole 16-byte blocks, while OFB
  // takes any length.
  StringSource(input, true,
               new CryptoPP::StreamTransformationFilter(
                   mode, new StringSink(out), CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
  return out;
}

template <typename Hash>
std::string Digest(const std::string& text) {
  Hash hash;
  std::string out;
  StringSource(text, true,
               new CryptoPP::HashFilter(
                   hash, new CryptoPP::HexEncoder(new StringSink(out), /*uppercase=*/true)));
  return out;
}

}  // namespace

void EnrolmentKey(const std::string& activation_code, std::string* key_hex, std::string* iv_hex) {
  // Hex SHA-1 has 40 characters and hex MD5 has 32. The key is SHA-1's first 32; the IV is SHA-1's
  // last 8 followed by MD5's first 24, again 32 characters.
  const std::string sha1 = Digest<CryptoPP::SHA1>(activation_code);
  const std::string md5 = Digest<CryptoPP::Weak::MD5>(activation_code);
  *key_hex = sha1.substr(0, 32);
  *iv_hex = sha1.substr(32, 8) + md5.substr(0, 24);
}

bool LoadOrMakeRsaKeyFile(const std::string& path, unsigned bits, RsaKeyPair* pair,
                          std::string* error) {
  // A file that cannot be opened is treated as missing and replaced by a fresh pair; an existing
  // file's lines are taken as hex without being decoded here.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string public_hex, private_hex;
    std::getline(in, public_hex);
    std::getline(in, private_hex);
    for (std::string* line : {&public_hex, &private_hex})
      if (!line->empty() && line->back() == '\r') line->pop_back();
    if (public_hex.empty() || private_hex.empty()) {
      *error = path + ": not a key pair (public key line, private key line)";
      return false;
    }
    pair->public_hex = public_hex;
    pair->private_hex = private_hex;
    return true;
  }
  *pair = MakeRsaKeyPair(bits);
  const platform::Status saved =
      platform::WriteFileAtomically(path, pair->public_hex + "\n" + pair->private_hex + "\n", 0600);
  if (!saved.ok()) {
    *error = saved.ToString();
    return false;
  }
  return true;
}

RsaKeyPair MakeRsaKeyPair(unsigned bits) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey key;
  // The public exponent is 17, and the modulus has `bits` bits.
  key.Initialize(rng, bits, CryptoPP::Integer(17));
  RsaKeyPair pair;
  std::string der;
  StringSink priv(der);
  key.DEREncodePrivateKey(priv);
  pair.private_hex = Hex(der);
  // The same buffer is reused for the public key, so it is cleared after the private key's hex is
  // taken.
  der.clear();
  StringSink pub(der);
  // The public key is derived from the private one, so the two always match.
  CryptoPP::RSA::PublicKey(key).DEREncodePublicKey(pub);
  pair.public_hex = Hex(der);
  return pair;
}

bool RsaDecrypt(const std::string& private_hex, const std::string& cipher_hex, std::string* plain) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSA::PrivateKey key;
    StringSource der(Bytes(private_hex), true);
    // MaxRetrievable passes the whole DER length; any decoding or decryption failure throws and
    // comes back as false.
    key.BERDecodePrivateKey(der, false, der.MaxRetrievable());
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    std::string out;
    StringSource(Bytes(cipher_hex), true,
                 new CryptoPP::PK_DecryptorFilter(rng, decryptor, new StringSink(out)));
    *plain = out;
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

bool OpenSavedCardNumber(const std::string& private_hex, const std::string& save_payload,
                         std::string* pan) {
  // The index is zero-based, so the card number is the fifteenth comma-separated field.
  constexpr size_t kCardNumberField = 14;
  // The fields up to the card number; a quoted field may hold commas.
  std::string field;
  size_t index = 0;
  bool quoted = false;
  for (size_t i = 0; i <= save_payload.size() && index <= kCardNumberField; ++i) {
    // A virtual comma after the end closes the last field, e.g. a payload of exactly fifteen
    // fields still reaches index 14.
    const char c = i < save_payload.size() ? save_payload[i] : ',';
    if (c == '"') {
      // Quotes toggle whether commas split and are kept in the field's text.
      quoted = !quoted;
      field += c;
    } else if (c == ',' && !quoted) {
      if (index == kCardNumberField) break;
      field.clear();
      ++index;
    } else {
      field += c;
    }
  }
  // Fewer than fifteen fields leave index below 14.
  if (index != kCardNumberField) return false;
  const size_t colon = field.find(':');
  // The field must be a nonempty prefix, a colon and the hex cipher text; only the text after the
  // colon is decrypted.
  if (colon == std::string::npos || colon == 0) return false;
  return RsaDecrypt(private_hex, field.substr(colon + 1), pan);
}

std::string RsaEncrypt(const std::string& public_hex, const std::string& plain) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PublicKey key;
  StringSource der(Bytes(public_hex), true);
  // Unlike RsaDecrypt, no exception is caught here, so a malformed public key throws to the
  // caller.
  key.BERDecodePublicKey(der, false, der.MaxRetrievable());
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
  std::string out;
  StringSource(plain, true, new CryptoPP::PK_EncryptorFilter(rng, encryptor, new StringSink(out)));
  return Hex(out);
}

std::string AesCbcEncrypt(const std::string& key_hex, const std::string& iv_hex,
                          const std::string& plain) {
  std::string framed = plain;
  // Dashes pad the text so that text, padding and the four-digit length fill whole blocks, e.g. 10
  // bytes get 2 dashes (10+2+4 = 16) and 12 bytes get none.
  framed.append((16 - (plain.size() + 4) % 16) % 16, '-');
  char length[8];
  // The length is taken modulo 10000, so it always fits the four digits.
  std::snprintf(length, sizeof length, "%04u", static_cast<unsigned>(plain.size() % 10000));
  framed += length;
  return Hex(Run<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(key_hex, iv_hex, framed));
}

bool AesCbcDecrypt(const std::string& key_hex, const std::string& iv_hex,
                   const std::string& cipher_hex, std::string* plain) {
  try {
    const std::string cipher = Bytes(cipher_hex);
    // Checked first because unpadded CBC decryption accepts only whole 16-byte blocks.
    if (cipher.empty() || cipher.size() % 16 != 0) return false;
    const std::string framed =
        Run<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(key_hex, iv_hex, cipher);
    // At least 16 bytes are present here, so the last four are always there to read as the length.
    const std::string tail = framed.substr(framed.size() - 4);
    for (char c : tail)
      if (c < '0' || c > '9') return false;
    const size_t length = std::strtoul(tail.c_str(), nullptr, 10);
    // The length must leave room for the trailer; the dash padding itself is not checked.
    if (length + 4 > framed.size()) return false;
    *plain = framed.substr(0, length);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

std::string AesOfbEncrypt(const std::string& key_hex, const std::string& iv_hex,
                          const std::string& plain) {
  return Hex(Run<CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption>(key_hex, iv_hex, plain));
}

bool AesOfbDecrypt(const std::string& key_hex, const std::string& iv_hex,
                   const std::string& cipher_hex, std::string* plain) {
  try {
    const std::string text =
        Run<CryptoPP::OFB_Mode<CryptoPP::AES>::Decryption>(key_hex, iv_hex, Bytes(cipher_hex));
    *plain = text.substr(0, text.find('\0'));
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

namespace {

// Values that would be an apostrophe, ')', '|' or outside the printable
// range are written as ')' and a second character.
constexpr struct {
  int value;
  char second;
} kEscapes[] = {{7, ' '}, {9, ')'}, {92, '!'}, {95, '%'}, {96, '&'}};
// Marks a two-character escape in the scrambled text.
constexpr char kEscape = ')';

// Finds the multiplicative inverse modulo 97 by trial, e.g. Inverse(2) is 49 since 2*49 = 98.
// Because 97 is prime, every n not divisible by 97 has one, and otherwise the result is 0.
int Inverse(int n) {
  for (int i = 1; i < 97; ++i)
    if (n * i % 97 == 1) return i;
  return 0;
}

}  // namespace

std::string PrintableEncrypt(const std::string& plain) {
  const auto& table = common::DefaultVisibleCharTable();
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    const int c = static_cast<unsigned char>(plain[i]);
    // Each byte becomes an offset from 32, multiplied modulo 97 by the table entry for its
    // position, which repeats every 96 positions.
    const int v = (c - 32) * table[i % 96] % 97;
    bool escaped = false;
    // A value found in kEscapes is written as kEscape followed by that entry's second character
    // instead of as v + 32.
    for (const auto& e : kEscapes)
      if (e.value == v) {
        out += kEscape;
        out += e.second;
        escaped = true;
      }
    if (!escaped) out += static_cast<char>(v + 32);
  }
  return out;
}

bool PrintableDecrypt(const std::string& scrambled, std::string* plain) {
  const auto& table = common::DefaultVisibleCharTable();
  std::string out;
  // i walks the scrambled text and q the plain characters, because an escape pair yields one
  // character; q keeps the table position in step with the encryption's index.
  for (size_t i = 0, q = 0; i < scrambled.size(); ++i, ++q) {
    int v = static_cast<unsigned char>(scrambled[i]) - 32;
    if (scrambled[i] == kEscape) {
      if (++i == scrambled.size()) return false;
      v = 9;
      for (const auto& e : kEscapes)
        if (e.second == scrambled[i]) v = e.value;
    }
    // Values outside 0..96 cannot come from PrintableEncrypt and make the whole text fail.
    if (v < 0 || v > 96) return false;
    // Multiplying by the inverse undoes the encryption's multiplication modulo 97.
    out += static_cast<char>(v * Inverse(table[q % 96]) % 97 + 32);
  }
  *plain = out;
  return true;
}

std::string Sha1Hex(const std::string& text) {
  return Digest<CryptoPP::SHA1>(text);
}

std::string Md5Hex(const std::string& text) {
  return Digest<CryptoPP::Weak::MD5>(text);
}

std::string LoginHash(const std::string& password, const std::string& date,
                      const std::string& time) {
  // The SHA-1 is taken as its uppercase hex text, and MD5 runs over that text with the date and
  // time appended.
  return Md5Hex(Sha1Hex(password) + date + time);
}

}  // namespace sim
