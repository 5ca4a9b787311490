// Payload parsing on arbitrary text: every payload type, known or not, is
// tried on the input, and the input is read as a print-options text; each
// parse returns 0 or 1 and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/record/payload/payload_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  for (int32_t type = -1; type <= 30; ++type) {
    qvclient::TQVPayLoadPacket packet;
    qvclient::QVClientTransInfo record;
    qvclient::TQVExtraPacketData extra;
    const int32_t result = packet.BreakOutPacket(type, record, payload, &extra);
    if (result != 0 && result != 1) std::abort();
    if (result == 1 && packet.lErrorCode() == 0) std::abort();
  }
  qvclient::TQVPayLoadPacket packet;
  qvclient::QVClientTransInfo record;
  record.strPAN = "4111111111111111";
  const int32_t result = packet.SetPrintingInfo(record, payload);
  if (result != 0 && result != 1) std::abort();
  return 0;
}
