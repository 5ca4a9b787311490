// GetTime of the crypto bridge's time utilities on an arbitrary text and
// format.
// Input: text, NUL, format.
#include <string>

#include "crypto_bridge/libcommon/timeutils.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  vanticrypt::GetTime(parts[0].c_str(), parts[1].c_str());
  vanticrypt::GetMonthOfYear(parts[0].c_str());
  return 0;
}
