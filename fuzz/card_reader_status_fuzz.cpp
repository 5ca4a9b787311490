// The card reader status request as the till polls it, on whatever the PIN
// pad (or the switch relaying it) answers: the answer's header and payload
// through the request's frame, the download client's claim on the PIN
// pad's port, and the log kept quiet while the till polls.
//
// Input: a byte of choices (bit 0 the claim file is there, bit 1 the PIN
// pad is on a serial link, bit 2 status packets are logged, bits 3-4 the
// answer's packet type: the status, an error, closed, or the next byte;
// bit 5 the exchange itself fails; bit 6 the client is offline), a byte
// that is the packet type when chosen (and of an error packet's code), a byte of reader index, then
// the answer's payload.
//
// While the port is claimed on a serial link the answer is "no card" at
// once, with nothing sent. Otherwise the request sends the reader index
// alone, and a status is read only from a status packet, as a value of the
// status table; a failure sets a code. While status packets are not logged
// the log gains no line but the error line of a failure.
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/client_state.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"

namespace {

using qvclient::QVClientCardReaderStatus;

constexpr int32_t kStatusPacket = 47;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t choices = data[0];
  const std::string payload(fuzz::AsText(data + 3, size - 3));
  const fuzz::ClientState client = fuzz::FreshClientState();
  const bool claimed = (choices & 0x01) != 0;
  const bool serial = (choices & 0x02) != 0;
  const bool logged = (choices & 0x04) != 0;
  const int type_choice = (choices >> 3) & 0x03;
  const bool fails = (choices & 0x20) != 0;
  client.control->offline = (choices & 0x40) != 0;
  client.parms->bLogCardReaderStatusPackets = logged;
  client.parms->lTallomaxOperatingMode =
      serial ? qvclient::QVPARMS_OM_SERIALCOMMS : qvclient::QVPARMS_OM_TCPIPCOMMS;
  client.parms->lTallomaxReaderIndex = data[2];
  const std::string claim =
      fuzz::ScratchFolder() + "/" + std::string(QVClientCardReaderStatus::kClaimFileName);
  if (claimed)
    fuzz::WriteScratchFile(std::string(QVClientCardReaderStatus::kClaimFileName), "");
  else
    ::unlink(claim.c_str());

  const int32_t type = fuzz::PacketType(type_choice, kStatusPacket, data[1]);
  if (fails)
    fuzz::QueueTimeout(*client.control);
  else
    fuzz::QueueAnswer(*client.control, type, payload, fuzz::SwitchErrorCode(type, data[1]));

  QVClientCardReaderStatus status;
  const int32_t result = status.GetCardReaderStatus();
  fuzz::Expect(result == 0 || result == 1, "the request answers 0 or 1");
  const auto& calls = client.control->calls;
  if (claimed && serial) {
    fuzz::Expect(result == 0 && calls.empty() &&
                     status.lCurrentStatus() == qvclient::QVCARDREADERSTATUS_CS_CARDNOTINSERTED,
                 "a claimed port answers no card at once");
  } else if (result == 0) {
    fuzz::Expect(!fails && type == kStatusPacket, "a status comes from a status packet");
    fuzz::Expect(calls.size() == 1 && calls[0].payload == std::to_string(data[2]) + ",",
                 "the request is the reader index");
  } else {
    fuzz::Expect(status.lErrorCode() != 0, "a failure sets its code");
  }
  fuzz::Expect(status.lCurrentStatus() >= 0 && status.lCurrentStatus() <= 15 &&
                   status.lCurrentStatus() != qvclient::QVCARDREADERSTATUS_CS_CARDSWIPED,
               "a status of the table");
  if (!logged) {
    std::istringstream lines(fuzz::ClientLogText());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
      fuzz::Expect(result == 1 && line.find("ERROR") != std::string::npos,
                   "a quiet poll logs only its failure");
    fuzz::Expect(count <= 1, "a quiet poll logs one line at most");
  }
  return 0;
}
