// The currency conversion answers from the switch and the PIN entry device:
// any payload is read or refused without a crash, a refused one changes no
// output, and an accepted enquiry offers conversion only at a usable rate.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);

  qvclient::QVClientDccEnquiry enquiry;
  enquiry.strTrackData = "track";
  const int32_t read = enquiry.BreakOutPayload(payload);
  if (read != 0 && read != 1) std::abort();
  if (read == 1 && (enquiry.bDccAllowed() || enquiry.strTrackData != "track" ||
                    !enquiry.strExchangeRate().empty()))
    std::abort();
  if (read == 0 && enquiry.bDccAllowed() != qvclient::QVClientDccEnquiry::RateAllowsConversion(
                                                enquiry.strExchangeRate()))
    std::abort();

  qvclient::QvClientDccPrompt prompt;
  const int32_t chosen = prompt.BreakOutPayload(payload);
  if (chosen != 0 && chosen != 1) std::abort();
  if (chosen == 1 && prompt.lErrorCode() != 30269 && prompt.lErrorCode() != 30000) std::abort();
  return 0;
}
