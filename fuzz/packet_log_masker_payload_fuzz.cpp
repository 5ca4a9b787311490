// The payment client's packet masking on arbitrary packets. What reaches the
// log (the masked packet, then the log's own masking of digit runs) never
// holds a run of 13 digits of the input, and masking never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/logging.h"
#include "payment_client/record/payload/payload_log_masker.h"

namespace {

// True when `out` holds 13 consecutive digits that also stand in `in`.
bool HoldsDigitRunOf(const std::string& out, const std::string& in) {
  size_t run = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    run = (out[i] >= '0' && out[i] <= '9') ? run + 1 : 0;
    if (run >= 13 && in.find(std::string_view(out).substr(i + 1 - 13, 13)) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string masked = in;
  qvclient::PayloadPacketLogMasker().MaskForLog(masked);
  if (HoldsDigitRunOf(common::ObscureNumericStrings(masked), in)) std::abort();
  // Every packet gives a line: the masked packet or its placeholder.
  if (masked.empty() && !in.empty()) std::abort();
  return 0;
}
