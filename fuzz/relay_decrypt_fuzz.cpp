// The transport's opening of a packet received from the switch or the PIN
// pad: an arbitrary header and payload, at the encryption level of the first
// input byte, on a plain or a secure link.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/session/quorvane_comms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 2);

  auto& state = QVClient::State();
  auto parms = std::make_unique<QVClientParms>();
  parms->lEncryptionType = static_cast<QVPARMS_ENCRYPTION>(mode % 4);
  state.oParms = std::move(parms);
  auto control = std::make_shared<testing::ScriptedConnectionControl>();
  control->session_key = "00112233445566778899AABBCCDDEEFF";
  control->init_vector = "0F0E0D0C0B0A09080706050403020100";
  state.oConnectionControl = control;

  TQuorvaneComms comms;
  comms.bSecureConnection = (mode & 4) != 0;
  std::string header, payload;
  int32_t type = -1;
  const int32_t result = comms.DecryptPacket(parts[0], parts[1], header, payload, type);
  if (result == 0) {
    TQVHeaderPkt parsed;
    fuzz::Expect(parsed.BreakOutPacket(header) == 0 && parsed.lPacketType == type,
                 "an opened packet's header parses and gives its type");
  } else {
    fuzz::Expect(result == 1 && comms.lErrorCode() != 0 && !comms.strErrorMessage().empty(),
                 "a packet that does not open says why");
  }
  state = QVClient::ModuleState{};
  return 0;
}
