// The crypto bridge's AES and RSA exports on arbitrary hex keys, IVs and
// cipher texts (and plain texts under arbitrary keys), with output buffers
// of any size. Each export either fails with -1 or delivers a NUL-terminated
// result inside the buffer.
// Input: one byte choosing the buffer size, then key, NUL, IV, NUL, text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/vanticrypt.h"
#include "fuzz/fuzz_support.h"

namespace {

// Formats every entry, as the library's log would, and drops it.
class FormattingSink final : public vanticrypt::LogSink {
 public:
  void LogV(const char*, int32_t, uint32_t, uint32_t, const char* format, va_list args) override {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
  }
};

// A zero-filled buffer of exactly `size` bytes, so that writing past it shows.
struct Output {
  explicit Output(int32_t size) : size(size), bytes(new char[static_cast<size_t>(size)]()) {}
  int32_t size;
  std::unique_ptr<char[]> bytes;
};

void Check(int32_t result, const Output& out) {
  fuzz::Expect(result == 0 || result == -1, "an export answers 0 or -1");
  if (result == 0)
    fuzz::Expect(std::memchr(out.bytes.get(), '\0', static_cast<size_t>(out.size)) != nullptr,
                 "a delivered result ends inside the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FormattingSink sink;
  vanticrypt::SetAppLogSink(&sink);
  if (size == 0) return 0;
  // 1 to 2048 bytes: small enough to refuse most results, large enough for
  // a 4096-bit RSA block in hex.
  const int32_t out_size = 1 + (data[0] * 8) % 2048;
  const auto parts = fuzz::SplitInput(data + 1, size - 1, 3);
  const char* key = parts[0].c_str();
  const char* iv = parts[1].c_str();
  const char* text = parts[2].c_str();

  const auto run = [out_size](auto call) {
    Output out(out_size);
    Check(call(out.bytes.get(), out.size), out);
  };
  run([&](char* o, int32_t n) { return AesEcbDecrypt(key, text, o, n); });
  run([&](char* o, int32_t n) { return AesCbcDecrypt(key, iv, text, o, n); });
  run([&](char* o, int32_t n) { return AesOfbDecrypt(key, iv, text, o, n); });
  run([&](char* o, int32_t n) { return AesEcbEncrypt(key, text, o, n); });
  run([&](char* o, int32_t n) { return AesCbcEncrypt(key, iv, text, o, n); });
  run([&](char* o, int32_t n) { return AesOfbEncrypt(key, iv, text, o, n); });
  run([&](char* o, int32_t n) { return RsaDecrypt(key, text, o, n); });
  run([&](char* o, int32_t n) { return RsaEncrypt(key, text, o, n); });
  vanticrypt::SetAppLogSink(nullptr);
  return 0;
}
