#include "crypto_bridge/libcrypt/aesfns.h"

#include <crypto++/aes.h>
#include <crypto++/modes.h>

#include <cstring>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcrypt/hexfns.h"
#include "crypto_bridge/libcrypt/randomfns.h"

namespace vanticrypt::aesfns {

namespace {

constexpr char kInvalidSizes[] = "Invalid AES size(s) [key=%d, iv=%d, input=%d].";
constexpr char kInvalidHex[] = "Invalid hex digit(s) in AES %s.";
constexpr char kBufferTooSmall[] = "Buffer of %d too small.";
constexpr char kBadLengthField[] = "Invalid length field in decrypted text.";
constexpr char kGetEncryptDetailsFailed[] = "GetEncryptDetails() failed.";
constexpr char kGetDecryptDetailsFailed[] = "GetDecryptDetails() failed.";
constexpr char kGetRandomDataFailed[] = "GetRandomData() failed.";
constexpr char kGetKeyFromPassphraseFailed[] = "GetKeyFromPassphrase() failed.";
constexpr char kEcbEncryptError[] = "Crypto++ error with AES ECB encryption.";
constexpr char kEcbDecryptError[] = "Crypto++ error with AES ECB decryption.";
constexpr char kCbcEncryptError[] = "Crypto++ error with AES CBC encryption.";
constexpr char kCbcDecryptError[] = "Crypto++ error with AES CBC decryption.";
constexpr char kOfbEncryptError[] = "Crypto++ error with AES OFB encryption.";
constexpr char kOfbDecryptError[] = "Crypto++ error with AES OFB decryption.";
constexpr char kBuildEncryptedOutputName[] = "BuildEncryptedOutput";
constexpr char kKeyPart[] = "key";
constexpr char kIvPart[] = "IV";
constexpr char kInputPart[] = "input";

constexpr size_t kBlock = CryptoPP::AES::BLOCKSIZE;
constexpr size_t kMaxKey = CryptoPP::AES::MAX_KEYLENGTH;
constexpr size_t kLengthField = 4;

// Decoded key, IV and cipher text of one call, zero-filled first.
struct Details {
  uint8_t key[kMaxKey] = {};
  uint8_t iv[kBlock] = {};
  uint8_t cipher[kAreaSize] = {};
  size_t key_length = 0;
  size_t cipher_length = 0;

  ~Details() { CryptoPP::SecureWipeBuffer(key, sizeof key); }
};

bool DecodePart(const TString& hex, uint8_t* area, const char* part) {
  if (hexfns::DecodeHex(hex.GetData(), hex.GetLength(), area)) return true;
  VC_LOG(LOG_ERROR, 0, kInvalidHex, part);
  return false;
}

// The size check and decoding shared by encryption and decryption. The
// cipher text is absent (null) for encryption; the IV is not decoded for
// ECB (`with_iv` false).
int32_t CheckSizes(const TString& key_hex, const TString& iv_hex, const TString* cipher_hex,
                   bool with_iv, Details& d) {
  const size_t k = key_hex.GetLength() / 2;
  const size_t v = iv_hex.GetLength() / 2;
  const size_t n = cipher_hex ? cipher_hex->GetLength() / 2 : 0;
  d.key_length = k;
  d.cipher_length = n;
  if ((k != 16 && k != 24 && k != 32) || (v != 0 && v != kBlock) || n >= kAreaSize) {
    VC_LOG(LOG_ERROR, 0, kInvalidSizes, static_cast<int>(k), static_cast<int>(v),
           static_cast<int>(n));
    return -1;
  }
  // Each text is decoded on its own, so that a stray digit in one cannot
  // shift the bytes of the next.
  if (!DecodePart(key_hex, d.key, kKeyPart)) return -1;
  if (with_iv && v > 0 && !DecodePart(iv_hex, d.iv, kIvPart)) return -1;
  if (cipher_hex && n > 0 && !DecodePart(*cipher_hex, d.cipher, kInputPart)) return -1;
  return 0;
}

// Reads a four-character length field: leading blanks and a sign allowed,
// then digits up to the first other character; no digits give 0.
int32_t ReadLengthField(const uint8_t* field) {
  size_t i = 0;
  while (i < kLengthField && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < kLengthField && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int32_t value = 0;
  for (; i < kLengthField && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

// A length field that is negative or reaches into the field itself can only
// come from damaged data or a wrong key.
bool LengthFieldFits(int32_t length, size_t text_length) {
  if (length >= 0 && text_length >= kLengthField &&
      static_cast<size_t>(length) <= text_length - kLengthField) {
    return true;
  }
  VC_LOG(LOG_ERROR, 0, kBadLengthField);
  return false;
}

// Framed texts too long to be decrypted again are refused.
bool FitsArea(size_t length) {
  if (length < static_cast<size_t>(kAreaSize)) return true;
  VC_LOG(LOG_ERROR, 0, kBufferTooSmall, kAreaSize);
  return false;
}

const uint8_t* Bytes(const TString& s) {
  return reinterpret_cast<const uint8_t*>(s.GetData());
}

// Decrypted bytes, with a zero byte after the largest cipher text; wiped
// when the call ends.
struct PlainArea {
  uint8_t bytes[kAreaSize + 1] = {};
  ~PlainArea() { CryptoPP::SecureWipeBuffer(bytes, sizeof bytes); }
};

// Runs one mode operation: empties the output, decodes and checks the hex
// texts (the cipher text is null for encryption) and turns any error of the
// crypto library into the mode's logged failure.
template <typename Body>
int32_t RunMode(const TString& key_hex, const TString& iv_hex, const TString* cipher_hex,
                bool with_iv, const char* crypto_error, TString& output, Body&& body) {
  output.Reset();
  Details d;
  if (CheckSizes(key_hex, iv_hex, cipher_hex, with_iv, d) != 0) {
    VC_LOG(LOG_ERROR, 0, cipher_hex ? kGetDecryptDetailsFailed : kGetEncryptDetailsFailed);
    return -1;
  }
  try {
    return body(d);
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, crypto_error);
    return -1;
  }
}

// Encrypts `text` in one pass through the work area and appends it as hex.
template <typename Mode>
int32_t EncryptWhole(Mode&& aes, const TString& text, TString& output) {
  if (!FitsArea(text.GetLength())) return -1;
  uint8_t area[kAreaSize] = {};
  aes.ProcessData(area, Bytes(text), text.GetLength());
  BuildEncryptedOutput(area, text.GetLength(), output);
  return 0;
}

}  // namespace

int32_t RoundKeySize(int32_t bits) {
  if (bits <= 128) return 128;
  if (bits <= 192) return 192;
  return 256;
}

int32_t GenerateKey(TString& output, int32_t bits) {
  output.Reset();
  if (randomfns::GetRandomData(output, RoundKeySize(bits) / 8) != 0) {
    VC_LOG(LOG_ERROR, 0, kGetRandomDataFailed);
    return -1;
  }
  return 0;
}

int32_t GenerateIv(TString& output) {
  output.Reset();
  if (randomfns::GetRandomData(output, static_cast<int32_t>(kBlock)) != 0) {
    VC_LOG(LOG_ERROR, 0, kGetRandomDataFailed);
    return -1;
  }
  return 0;
}

int32_t GenerateKeyFromPassphrase(const TString& passphrase, TString& output, int32_t bits) {
  output.Reset();
  if (randomfns::GetKeyFromPassphrase(passphrase, output, RoundKeySize(bits) / 8) != 0) {
    VC_LOG(LOG_ERROR, 0, kGetKeyFromPassphraseFailed);
    return -1;
  }
  return 0;
}

void FramePlainText(const TString& plain, TString& framed) {
  const uint32_t n = plain.GetLength();
  framed = plain;
  const uint32_t minus_signs = (kBlock - (n + kLengthField) % kBlock) % kBlock;
  for (uint32_t i = 0; i < minus_signs; ++i) framed.AppendChar('-');
  framed.Reformat("%04u", n);
}

void BuildEncryptedOutput(const uint8_t* bytes, uint32_t count, TString& output) {
  if (!bytes || count == 0) {
    VC_LOG_NULL_ARGS(kBuildEncryptedOutputName);
    return;
  }
  hexfns::AppendHex(bytes, count, output);
}

int32_t EncryptEcb(const TString& key_hex, const TString& plain, TString& output) {
  return RunMode(key_hex, TString(), nullptr, false, kEcbEncryptError, output, [&](Details& d) {
    TString framed;
    FramePlainText(plain, framed);
    // Each block on its own: ECB chains nothing.
    return EncryptWhole(CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption(d.key, d.key_length), framed,
                        output);
  });
}

int32_t DecryptEcb(const TString& key_hex, const TString& cipher_hex, TString& output) {
  return RunMode(key_hex, TString(), &cipher_hex, false, kEcbDecryptError, output, [&](Details& d) {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(d.key, d.key_length);
    const size_t blocks = cipher_hex.GetLength() / (2 * kBlock);
    if (blocks == 0) return 0;
    // One spare zero byte ends each block's text.
    uint8_t block[kBlock + 1] = {};
    for (size_t b = 0; b < blocks; ++b) {
      aes.ProcessData(block, d.cipher + b * kBlock, kBlock);
      output.Append(reinterpret_cast<const char*>(block));
    }
    const int32_t length = ReadLengthField(block + kBlock - kLengthField);
    if (!LengthFieldFits(length, output.GetLength())) {
      output.Reset();
      return -1;
    }
    output.Wipe(static_cast<uint32_t>(length));
    return 0;
  });
}

int32_t EncryptCbc(const TString& key_hex, const TString& iv_hex, const TString& plain,
                   TString& output) {
  return RunMode(key_hex, iv_hex, nullptr, true, kCbcEncryptError, output, [&](Details& d) {
    TString framed;
    FramePlainText(plain, framed);
    return EncryptWhole(CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption(d.key, d.key_length, d.iv),
                        framed, output);
  });
}

int32_t DecryptCbc(const TString& key_hex, const TString& iv_hex, const TString& cipher_hex,
                   TString& output) {
  return RunMode(key_hex, iv_hex, &cipher_hex, true, kCbcDecryptError, output, [&](Details& d) {
    const size_t n = d.cipher_length;
    // Only whole blocks, at least one, can hold a framed text.
    if (n == 0 || n % kBlock != 0) {
      VC_LOG(LOG_ERROR, 0, kInvalidSizes, static_cast<int>(d.key_length),
             static_cast<int>(iv_hex.GetLength() / 2), static_cast<int>(n));
      return -1;
    }
    PlainArea plain;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption(d.key, d.key_length, d.iv)
        .ProcessData(plain.bytes, d.cipher, n);
    const int32_t length = ReadLengthField(plain.bytes + n - kLengthField);
    if (!LengthFieldFits(length, n)) return -1;
    plain.bytes[length] = 0;
    output.Append(reinterpret_cast<const char*>(plain.bytes));
    return 0;
  });
}

int32_t EncryptOfb(const TString& key_hex, const TString& iv_hex, const TString& plain,
                   TString& output) {
  return RunMode(key_hex, iv_hex, nullptr, true, kOfbEncryptError, output, [&](Details& d) {
    return EncryptWhole(CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption(d.key, d.key_length, d.iv),
                        plain, output);
  });
}

int32_t DecryptOfb(const TString& key_hex, const TString& iv_hex, const TString& cipher_hex,
                   TString& output) {
  return RunMode(key_hex, iv_hex, &cipher_hex, true, kOfbDecryptError, output, [&](Details& d) {
    PlainArea plain;
    CryptoPP::OFB_Mode<CryptoPP::AES>::Decryption(d.key, d.key_length, d.iv)
        .ProcessData(plain.bytes, d.cipher, d.cipher_length);
    output.Append(reinterpret_cast<const char*>(plain.bytes));
    return 0;
  });
}

}  // namespace vanticrypt::aesfns
