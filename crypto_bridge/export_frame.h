// The frame shared by the exports: argument checks, zero-filled output
// buffers and the copy of a worker's result when it fits.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt::exports {

inline constexpr char kOutputTooSmall[] = "Output buffer of %d too small, must be at least: %d.";

// True when every text is non-null and non-empty, the buffer non-null and
// its size above 0; otherwise logs the null-arguments entry naming `name`.
bool CheckArguments(const char* name, std::initializer_list<const char*> texts, char* output,
                    int32_t output_size);

// Logs "<name>() failed.".
void LogFailure(const char* name);

// Ends an export: a worker failure logs "<name>() failed."; a result that
// fits is copied into the zero-filled buffer; one that does not logs
// `too_small` with the size and the size needed.
int32_t Deliver(const char* name, int32_t worker_result, const TString& result, char* output,
                int32_t output_size, const char* too_small = kOutputTooSmall);

// Runs an export's body; anything it throws (running out of memory) becomes
// a logged failure, since nothing may cross the C interface.
template <typename Body>
int32_t Guarded(const char* name, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    LogFailure(name);
    return -1;
  }
}

}  // namespace vanticrypt::exports
