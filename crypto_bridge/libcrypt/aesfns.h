// AES behind the library's exports: random keys and IVs as hex, and ECB, CBC
// and OFB with keys, IVs and cipher texts as hex. ECB and CBC wrap the plain
// text in the library's own length framing (the text, 0 to 15 minus signs,
// its length as four digits) so that it fills whole blocks; OFB runs
// unframed. Every operation returns 0 on success and -1 on failure, logs its
// failures and empties its output first.
#pragma once

#include <cstdint>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt::aesfns {

// Work areas: cipher bytes on decryption and the output of encryption.
inline constexpr int32_t kAreaSize = 2048;

// 128 for 128 or less (0 and negative included), 192 up to 192, else 256.
int32_t RoundKeySize(int32_t bits);

int32_t GenerateKey(TString& output, int32_t bits);
int32_t GenerateIv(TString& output);
int32_t GenerateKeyFromPassphrase(const TString& passphrase, TString& output, int32_t bits);

int32_t EncryptEcb(const TString& key_hex, const TString& plain, TString& output);
int32_t DecryptEcb(const TString& key_hex, const TString& cipher_hex, TString& output);
int32_t EncryptCbc(const TString& key_hex, const TString& iv_hex, const TString& plain,
                   TString& output);
int32_t DecryptCbc(const TString& key_hex, const TString& iv_hex, const TString& cipher_hex,
                   TString& output);
int32_t EncryptOfb(const TString& key_hex, const TString& iv_hex, const TString& plain,
                   TString& output);
int32_t DecryptOfb(const TString& key_hex, const TString& iv_hex, const TString& cipher_hex,
                   TString& output);

// Replaces `framed` with the length framing of `plain`.
void FramePlainText(const TString& plain, TString& framed);
// Appends `count` bytes to `output` as hex; with no bytes or a count of 0
// logs the null-arguments entry and appends nothing.
void BuildEncryptedOutput(const uint8_t* bytes, uint32_t count, TString& output);

}  // namespace vanticrypt::aesfns
