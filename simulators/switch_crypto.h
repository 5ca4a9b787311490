// The simulated switch's own cryptography, written directly over Crypto++
// (apart from the client's code): the RSA key pair under which a till sends
// its session key, AES in the two modes of the encrypted packets with the
// length framing that the CBC mode carries, and the digests of the login. Keys, IVs and cipher
// texts are upper-case hexadecimal texts.
#pragma once

#include <string>

namespace sim {

struct RsaKeyPair {
  std::string public_hex;   // DER of the PKCS #1 public key
  std::string private_hex;  // DER of the PKCS #1 private key
};

// A new key pair (public exponent 17).
RsaKeyPair MakeRsaKeyPair(unsigned bits);
// RSA-OAEP with SHA-1. False when the cipher text does not open.
bool RsaDecrypt(const std::string& private_hex, const std::string& cipher_hex, std::string* plain);
std::string RsaEncrypt(const std::string& public_hex, const std::string& plain);
// The card number of a save request's payload (field 14, counted from 0),
// which a stored transaction carries as "<key index>:<cipher>" under the
// switch's public key, opened with the private key. False when the field is
// missing or not of that form, or the cipher text does not open.
bool OpenSavedCardNumber(const std::string& private_hex, const std::string& save_payload,
                         std::string* pan);

// AES-CBC over the framed text: the text, minus signs up to a whole number
// of blocks, and its length as four digits.
std::string AesCbcEncrypt(const std::string& key_hex, const std::string& iv_hex,
                          const std::string& plain);
bool AesCbcDecrypt(const std::string& key_hex, const std::string& iv_hex,
                   const std::string& cipher_hex, std::string* plain);
// AES-OFB over the text as it is.
std::string AesOfbEncrypt(const std::string& key_hex, const std::string& iv_hex,
                          const std::string& plain);
bool AesOfbDecrypt(const std::string& key_hex, const std::string& iv_hex,
                   const std::string& cipher_hex, std::string* plain);

// The temporary key and IV of a till's enrolment, made from its activation
// code: the first 128 bits of the code's SHA-1; the SHA-1's last 32 bits and
// the first 96 bits of its MD5.
void EnrolmentKey(const std::string& activation_code, std::string* key_hex, std::string* iv_hex);

// A key pair kept in a file: the public and the private key, one hexadecimal
// line each. Loads it, or when the file is missing makes a pair of `bits`
// and saves it there readable by its owner alone. False with a reason.
bool LoadOrMakeRsaKeyFile(const std::string& path, unsigned bits, RsaKeyPair* pair,
                          std::string* error);

// The printable-character cipher of encryption level 1, over the client
// suite's multiplier table (the cipher's shared secret).
std::string PrintableEncrypt(const std::string& plain);
bool PrintableDecrypt(const std::string& scrambled, std::string* plain);

// Upper-case hexadecimal digests of a text's bytes.
std::string Sha1Hex(const std::string& text);
std::string Md5Hex(const std::string& text);
// The hash a till logs in with: the MD5 of the password's SHA-1 text
// followed by the request's GMT date "YYYYMMDD" and time "HHMMSS".
std::string LoginHash(const std::string& password, const std::string& date,
                      const std::string& time);

}  // namespace sim
