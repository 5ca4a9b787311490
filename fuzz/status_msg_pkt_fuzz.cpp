// The status-message packet parser on an arbitrary payload.
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/status_msg_pkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh packet for each input, so no error left by an earlier run can reach the check below.
  qvclient::TQVClientStatusMsgPkt pkt;
  const int32_t result = pkt.BreakOutPacket(std::string(fuzz::AsText(data, size)));
  // A result of 0 needs no error code and an empty message; any other result must be exactly 1
  // with a nonzero code, so a result of 2 fails.
  fuzz::Expect(result == 0 ? pkt.lErrorCode() == 0 && pkt.strErrorMessage().empty()
                           : result == 1 && pkt.lErrorCode() != 0,
               "the result and the error agree");
  return 0;
}
