// The switch's answers parsed on arbitrary text: the first byte picks the
// layout ('0' authorisation, '1' fuel authorisation, '2' save, '3' cancel,
// '4' receipt information; other bytes wrap round), the rest is the
// payload. A parse returns 0 or 1, sets its code on failure, and the record
// it filled builds the matching payload again without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "payment_client/record/payload/payload_packet.h"

namespace {

struct Layout {
  int32_t parse_type;
  int32_t build_type;  // built from the parsed record
};

constexpr Layout kLayouts[] = {
    {5, 5},    // authorisation response
    {20, 20},  // fuel authorisation response
    {7, 7},    // save response
    {6, 6},    // cancel response
    {3, 1},    // receipt information, then the save request it would lead to
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Layout& layout = kLayouts[static_cast<uint8_t>(data[0] - '0') % std::size(kLayouts)];
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

  qvclient::TQVPayLoadPacket packet;
  qvclient::QVClientTransInfo record;
  const int32_t result = packet.BreakOutPacket(layout.parse_type, record, payload);
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && packet.lErrorCode() == 0) std::abort();
  if (result != 0) return 0;

  qvclient::TQVPayLoadPacket builder;
  std::string rebuilt;
  if (builder.BuildPacket(layout.build_type, record, rebuilt) != 0) std::abort();
  return 0;
}
