/*
 * Implements the shared export steps: the arguments are checked and the output zeroed first, then
 * Deliver logs a worker failure or copies a result that leaves room for its NUL.
 */
#include "crypto_bridge/export_frame.h"

#include <cstring>

#include "crypto_bridge/libcommon/log_sink.h"

namespace vanticrypt::exports {

namespace {
constexpr char kFailed[] = "%s() failed.";
}  // namespace

bool CheckArguments(const char* name, std::initializer_list<const char*> texts, char* output,
                    int32_t output_size) {
  bool ok = output != nullptr && output_size > 0;
  // An empty text is refused like a null one, and nothing is zeroed when any check fails.
  for (const char* text : texts) ok = ok && text != nullptr && *text != '\0';
  if (!ok) {
    VC_LOG_NULL_ARGS(name);
    return false;
  }
  std::memset(output, 0, static_cast<size_t>(output_size));
  return true;
}

void LogFailure(const char* name) {
  VC_LOG(LOG_ERROR, 0, kFailed, name);
}

int32_t Deliver(const char* name, int32_t worker_result, const TString& result, char* output,
                int32_t output_size, const char* too_small) {
  if (worker_result != 0) {
    LogFailure(name);
    return -1;
  }
  // A 32-character result needs at least 33 bytes.
  if (result.GetLength() >= static_cast<uint32_t>(output_size)) {
    VC_LOG(LOG_ERROR, 0, too_small, output_size, static_cast<int>(result.GetLength() + 1));
    return -1;
  }
  std::memcpy(output, result.GetData(), result.GetLength());
  return 0;
}

}  // namespace vanticrypt::exports
