// RSA behind the library's exports: key pairs and RSAES-OAEP with SHA-1.
// Keys travel as upper-case hex of their PKCS #1 DER (RSAPublicKey,
// RSAPrivateKey), cipher texts as hex of their k bytes. Every operation
// returns 0 on success and -1 on failure and logs its own failures.
#pragma once

#include <cstdint>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt::rsafns {

inline constexpr int32_t kPublicExponent = 17;

// 512 for 512 or less, 768 up to 768, 1024 up to 1024, else 2048.
int32_t RoundKeySize(int32_t bits);

// Sets the private key, then the public key (outputs are not emptied first).
int32_t GenerateKeyPair(TString& private_key_hex, TString& public_key_hex, int32_t bits);
int32_t Encrypt(const TString& public_key_hex, const TString& plain, TString& output);
// A cipher text whose length is not the key's modulus length is refused.
int32_t Decrypt(const TString& private_key_hex, const TString& cipher_hex, TString& output);

}  // namespace vanticrypt::rsafns
