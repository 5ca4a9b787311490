// The PIN pad's answers, the offline transaction record and the
// confirmation texts parsed on arbitrary input. The first byte picks the
// parser ('0' open card, '1' add amount, '2' pre-online, '3' close card,
// '4' offline record, '5' confirmation response, '6' confirmation request;
// other bytes wrap round), the second the PIN pad's protocol version ('0'
// is 3.3, '=' is 4.6; other bytes wrap round), the rest is the text.
//
// A parse returns 0 or 1 and sets its code on failure. A confirmation
// request that was read builds its file form, which reads back and builds
// the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/record/payload/payload_packet.h"

namespace {

using qvclient::QVClientTransInfo;
using qvclient::TQvConfirmPacket;

constexpr int32_t kPayloadTypes[] = {9, 11, 13, 18, 4};
constexpr int32_t kVersions = 14;

void Check(int32_t result, int32_t error_code) {
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && error_code == 0) std::abort();
}

void ConfirmRequest(const std::string& text) {
  QVClientTransInfo record;
  TQvConfirmPacket reader;
  reader.oTxInfo = &record;
  const int32_t result = reader.BreakOutRequestPacket(text);
  Check(result, reader.lErrorCode());
  if (result != 0) return;
  std::string file_form;
  if (reader.BuildRequestPacket(file_form, true, false) != 0) std::abort();
  QVClientTransInfo again_record;
  TQvConfirmPacket again;
  again.oTxInfo = &again_record;
  if (again.BreakOutRequestPacket(file_form) != 0) std::abort();
  std::string rebuilt;
  if (again.BuildRequestPacket(rebuilt, true, false) != 0) std::abort();
  if (rebuilt != file_form) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto& parms = qvclient::QVClient::State().oParms;
  if (!parms) parms = std::make_unique<qvclient::QVClientParms>();
  parms->lTallomaxProtocolVersion =
      static_cast<qvclient::PROTOCOL_VERSION>(static_cast<uint8_t>(data[1] - '0') % kVersions);
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const size_t choice = static_cast<uint8_t>(data[0] - '0') % (std::size(kPayloadTypes) + 2);
  if (choice < std::size(kPayloadTypes)) {
    qvclient::TQVPayLoadPacket packet;
    QVClientTransInfo record;
    qvclient::TQVExtraPacketData extra;
    const int32_t result = packet.BreakOutPacket(kPayloadTypes[choice], record, text, &extra);
    Check(result, packet.lErrorCode());
  } else if (choice == std::size(kPayloadTypes)) {
    QVClientTransInfo record;
    TQvConfirmPacket reader;
    reader.oTxInfo = &record;
    const int32_t result = reader.BreakOutResponsePacket(text);
    Check(result, reader.lErrorCode());
  } else {
    ConfirmRequest(text);
  }
  return 0;
}
