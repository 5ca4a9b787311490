// The RSA exports: key pairs, OAEP encryption and decryption.
#include <cstring>

#include "crypto_bridge/export_frame.h"
#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcrypt/rsafns.h"
#include "crypto_bridge/vanticrypt.h"

namespace {

using vanticrypt::TString;
using vanticrypt::exports::CheckArguments;
using vanticrypt::exports::Deliver;
using vanticrypt::exports::Guarded;
namespace rsafns = vanticrypt::rsafns;

constexpr char kCreateRsaKeyName[] = "CreateRsaKey";
// Filled with the public size given, the public need, the private size given and the private need;
// each need is that key's length plus one.
constexpr char kKeysTooSmall[] =
    "Output buffer too small, pub key: got: %d, need: %d; priv key: got: %d, need: %d.";

}  // namespace

extern "C" {

// Checks its own arguments instead of using CheckArguments, since it has two buffers and a key
// size. A key size of 0 or below is refused with the null-arguments entry before either buffer is
// touched.
int32_t CreateRsaKey(char* public_key, int32_t public_size, char* private_key, int32_t private_size,
                     int32_t key_bits) {
  if (!public_key || public_size <= 0 || !private_key || private_size <= 0 || key_bits <= 0) {
    VC_LOG_NULL_ARGS(kCreateRsaKeyName);
    return -1;
  }
  // Both buffers are zeroed before generation, so every later failure leaves two empty strings.
  std::memset(public_key, 0, static_cast<size_t>(public_size));
  std::memset(private_key, 0, static_cast<size_t>(private_size));
  return Guarded(kCreateRsaKeyName, [&] {
    TString public_text;
    TString private_text;
    // A failed generation is logged by the worker alone.
    if (rsafns::GenerateKeyPair(private_text, public_text, key_bits) != 0) return -1;
    // Both sizes are checked before either key is copied, so one short buffer leaves both empty.
    // The >= keeps room for the NUL, so a 256-character key needs 257.
    if (public_text.GetLength() >= static_cast<uint32_t>(public_size) ||
        private_text.GetLength() >= static_cast<uint32_t>(private_size)) {
      VC_LOG(vanticrypt::LOG_ERROR, 0, kKeysTooSmall, public_size,
             static_cast<int>(public_text.GetLength() + 1), private_size,
             static_cast<int>(private_text.GetLength() + 1));
      return -1;
    }
    // Only the characters are copied; the NUL comes from the zero fill.
    std::memcpy(public_key, public_text.GetData(), public_text.GetLength());
    std::memcpy(private_key, private_text.GetData(), private_text.GetLength());
    return 0;
  });
}

int32_t RsaEncrypt(const char* public_key_hex, const char* plain, char* output,
                   int32_t output_size) {
  constexpr char kName[] = "RsaEncrypt";
  if (!CheckArguments(kName, {public_key_hex, plain}, output, output_size)) return -1;
  return Guarded(kName, [&] {
    TString cipher;
    const int32_t rc = rsafns::Encrypt(TString(public_key_hex), TString(plain), cipher);
    return Deliver(kName, rc, cipher, output, output_size);
  });
}

int32_t RsaDecrypt(const char* private_key_hex, const char* cipher_hex, char* output,
                   int32_t output_size) {
  constexpr char kName[] = "RsaDecrypt";
  if (!CheckArguments(kName, {private_key_hex, cipher_hex}, output, output_size)) return -1;
  return Guarded(kName, [&] {
    TString plain;
    const int32_t rc = rsafns::Decrypt(TString(private_key_hex), TString(cipher_hex), plain);
    return Deliver(kName, rc, plain, output, output_size);
  });
}

}  // extern "C"
