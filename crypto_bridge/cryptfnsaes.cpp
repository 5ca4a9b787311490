// The AES exports: the six modes and the key and IV generators.
#include "crypto_bridge/export_frame.h"
#include "crypto_bridge/libcrypt/aesfns.h"
#include "crypto_bridge/vanticrypt.h"

namespace {

using vanticrypt::TString;
using vanticrypt::exports::CheckArguments;
using vanticrypt::exports::Deliver;
using vanticrypt::exports::Guarded;
namespace aesfns = vanticrypt::aesfns;

// The IV export's own too-small text, given to Deliver in place of kOutputTooSmall. It is filled
// with the buffer size given and the size needed, which is the result's length plus one.
constexpr char kIvTooSmall[] = "Buffer of %d not big enough, should be at least %d.";

using KeyWorker = int32_t (*)(const TString&, const TString&, TString&);
using KeyIvWorker = int32_t (*)(const TString&, const TString&, const TString&, TString&);

// The frame of the key-and-text exports. CheckArguments refuses a null or empty key or input, a
// null buffer or a size below 1 before anything is written. Otherwise the buffer is zeroed, the
// worker runs inside Guarded, and Deliver copies its result only when it leaves room for a NUL.
int32_t RunKeyed(const char* name, KeyWorker worker, const char* key_hex, const char* input,
                 char* output, int32_t output_size) {
  if (!CheckArguments(name, {key_hex, input}, output, output_size)) return -1;
  return Guarded(name, [&] {
    TString result;
    const int32_t rc = worker(TString(key_hex), TString(input), result);
    return Deliver(name, rc, result, output, output_size);
  });
}

// The same frame with the IV as a third required text, used by the CBC and OFB modes.
int32_t RunKeyedWithIv(const char* name, KeyIvWorker worker, const char* key_hex,
                       const char* iv_hex, const char* input, char* output, int32_t output_size) {
  if (!CheckArguments(name, {key_hex, iv_hex, input}, output, output_size)) return -1;
  return Guarded(name, [&] {
    TString result;
    const int32_t rc = worker(TString(key_hex), TString(iv_hex), TString(input), result);
    return Deliver(name, rc, result, output, output_size);
  });
}

}  // namespace

extern "C" {

// ECB takes no IV, so it goes through RunKeyed.
int32_t AesEcbEncrypt(const char* key_hex, const char* plain, char* output, int32_t output_size) {
  return RunKeyed("AesEcbEncrypt", aesfns::EncryptEcb, key_hex, plain, output, output_size);
}

// The cipher is taken as the hex text the encrypt exports return.
int32_t AesEcbDecrypt(const char* key_hex, const char* cipher_hex, char* output,
                      int32_t output_size) {
  return RunKeyed("AesEcbDecrypt", aesfns::DecryptEcb, key_hex, cipher_hex, output, output_size);
}

int32_t AesCbcEncrypt(const char* key_hex, const char* iv_hex, const char* plain, char* output,
                      int32_t output_size) {
  return RunKeyedWithIv("AesCbcEncrypt", aesfns::EncryptCbc, key_hex, iv_hex, plain, output,
                        output_size);
}

int32_t AesCbcDecrypt(const char* key_hex, const char* iv_hex, const char* cipher_hex, char* output,
                      int32_t output_size) {
  return RunKeyedWithIv("AesCbcDecrypt", aesfns::DecryptCbc, key_hex, iv_hex, cipher_hex, output,
                        output_size);
}

int32_t AesOfbEncrypt(const char* key_hex, const char* iv_hex, const char* plain, char* output,
                      int32_t output_size) {
  return RunKeyedWithIv("AesOfbEncrypt", aesfns::EncryptOfb, key_hex, iv_hex, plain, output,
                        output_size);
}

int32_t AesOfbDecrypt(const char* key_hex, const char* iv_hex, const char* cipher_hex, char* output,
                      int32_t output_size) {
  return RunKeyedWithIv("AesOfbDecrypt", aesfns::DecryptOfb, key_hex, iv_hex, cipher_hex, output,
                        output_size);
}

// key_bits is passed on unchecked. The tests show 0 giving the same 33-byte need as 128, while 192
// and 256 need 49 and 65.
int32_t CreateAesKey(char* output, int32_t output_size, int32_t key_bits) {
  constexpr char kName[] = "CreateAesKey";
  if (!CheckArguments(kName, {}, output, output_size)) return -1;
  return Guarded(kName, [&] {
    TString key;
    const int32_t rc = aesfns::GenerateKey(key, key_bits);
    return Deliver(kName, rc, key, output, output_size);
  });
}

int32_t CreateAesIv(char* output, int32_t output_size) {
  constexpr char kName[] = "CreateAesIv";
  if (!CheckArguments(kName, {}, output, output_size)) return -1;
  return Guarded(kName, [&] {
    TString iv;
    const int32_t rc = aesfns::GenerateIv(iv);
    // The only export here that reports a short buffer with kIvTooSmall.
    return Deliver(kName, rc, iv, output, output_size, kIvTooSmall);
  });
}

}  // extern "C"
