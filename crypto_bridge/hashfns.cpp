// The digest exports: MD5 and SHA-1 as upper-case hex.
#include <cstdint>
#include <cstring>

#include "crypto_bridge/export_frame.h"
#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcrypt/hashtohex.h"
#include "crypto_bridge/vanticrypt.h"

namespace {

using vanticrypt::TString;

// Argument dump logged after a null-argument failure; only ComputeSHA1 passes log_detail, so only
// it writes this line.
constexpr char kArgumentDetail[] = "input: 0x%08x, inputlen: %d, output: 0x%08x, outputlen: %d.";

// Keeps only the low 32 bits of the address, matching the 0x%08x fields of kArgumentDetail.
unsigned LowAddress(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// `digest_length` hex characters of `hash` over the input up to its NUL;
// the input length says only whether there is any input.
int32_t ComputeDigest(const char* name, void (*hash)(const TString&, TString&),
                      int32_t digest_length, bool log_detail, const char* input,
                      int32_t input_length, char* output, int32_t output_size) {
  // A null input is accepted when input_length is 0; the empty string is then hashed.
  if ((input_length != 0 && !input) || !output || output_size <= 0) {
    VC_LOG_NULL_ARGS(name);
    if (log_detail) {
      VC_LOG(vanticrypt::LOG_ERROR, 0, kArgumentDetail, LowAddress(input), input_length,
             LowAddress(output), output_size);
    }
    return -1;
  }
  // Room is needed for the hex digits plus a NUL, so MD5 needs output_size of at least 33 and
  // SHA-1 at least 41.
  if (output_size <= digest_length) {
    VC_LOG(vanticrypt::LOG_ERROR, 0, vanticrypt::exports::kOutputTooSmall, output_size,
           digest_length + 1);
    return -1;
  }
  // Zeroing first leaves an empty, terminated string in output if the hash step fails inside
  // Guarded.
  std::memset(output, 0, static_cast<size_t>(digest_length) + 1);
  return vanticrypt::exports::Guarded(name, [&] {
    // Any input_length of zero or below hashes the empty string, whatever input points to.
    const TString text(input_length > 0 ? input : "");
    TString digest;
    hash(text, digest);
    // Only the hex digits are copied; the NUL after them comes from the memset above.
    std::memcpy(output, digest.GetData(), static_cast<size_t>(digest_length));
    return 0;
  });
}

}  // namespace

extern "C" {

int32_t ComputeMD5(const char* input, int32_t input_length, char* output, int32_t output_size) {
  return ComputeDigest("ComputeMD5", vanticrypt::HashToHexMd5, 32, false, input, input_length,
                       output, output_size);
}

int32_t ComputeSHA1(const char* input, int32_t input_length, char* output, int32_t output_size) {
  return ComputeDigest("ComputeSHA1", vanticrypt::HashToHexSha1, 40, true, input, input_length,
                       output, output_size);
}

}  // extern "C"
