// TQVHeaderPkt's break-out of a received header (with or without its
// payload), and the split of a receive buffer at the end of the header.
#include <string>

#include "common/failure.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/header_pkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packet(fuzz::AsText(data, size));
  qvclient::TQVHeaderPkt header;
  const int32_t result = header.BreakOutPacket(packet);
  fuzz::Expect(result == 0 || (result == 1 && header.lErrorCode != 0),
               "a failed break-out names its error");
  std::string head, payload;
  int32_t length = 0;
  try {
    const int32_t split = qvclient::TQVHeaderPkt::CheckForCSVHeader(packet, head, payload, length);
    fuzz::Expect(split >= -1 && split <= 1, "the split answers -1, 0 or 1");
  } catch (const common::RuntimeFailure&) {
    // Documented: a header without a second value, for the caller's boundary.
  }
  return 0;
}
