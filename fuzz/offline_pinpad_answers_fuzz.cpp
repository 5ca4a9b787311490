// The PIN entry device's answers while the client drives it offline: the
// answer of each EMV step and the answer to a confirmation kept on the
// device. Any answer type, error code and payload reads as the step's
// answer or as a failure, never a crash.
//
// Input: a byte that picks the request (0-5 the EMV steps: open card, add
// amount, pre-online, close card, the PIN-bypass answer, fallback; 6-8 the
// confirmation, decline and cancel on the device), a byte that picks the
// answer's packet type (the expected one, the PIN-bypass question, an error
// packet, a closed link, or the byte itself), two bytes of error code, then
// the answer's payload.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace {

class Device : public qvclient::TQVOfflineTransaction {
 public:
  using TQVOfflineTransaction::ConfirmTransactionOnDevice;
  using TQVOfflineTransaction::HandleEmvRequestAndResponse;
};

// The answer type each request expects.
constexpr int32_t kExpected[] = {31, 32, 33, 36, 33, 41, 53, 53, 53};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t request = data[0] % 9;
  int32_t type = data[1];
  switch (data[1] % 8) {
    case 0:
    case 1:
    case 2:
      type = kExpected[request];
      break;
    case 3:
      type = 39;
      break;
    case 4:
      type = 7;
      break;
    case 5:
      type = 18;
      break;
    default:
      break;
  }
  const std::string payload(fuzz::AsText(data + 4, size - 4));

  const std::string header = fuzz::AnswerHeader(type, payload.size(), data[2] * 256 + data[3]);
  if (header.empty()) return 0;

  auto& state = qvclient::QVClient::State();
  state.oParms = std::make_unique<qvclient::QVClientParms>();
  auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  control->merchant_id = "M1";
  control->client_id = "C1";
  control->answers.push_back({0, header, payload, 0, ""});
  state.oConnectionControl = control;

  Device device;
  qvclient::QVClientTransInfo record;
  record.lTransactionType = qvclient::QVTRANSINFO_TT_SALE;
  record.strSaleAmount = "1000";
  record.strISOCode = "826";
  record.lTransRefNo = 12;
  qvclient::TQVExtraPacketData extra;
  extra.strClientID = "C1";
  const int32_t result = request < 6
                             ? device.HandleEmvRequestAndResponse(request, record, extra)
                             : device.ConfirmTransactionOnDevice(request + 1, record, extra);
  state.oConnectionControl.reset();
  state.oParms.reset();
  fuzz::Expect(result >= 0 && result <= 5, "a result of the request");
  fuzz::Expect(control->calls.size() == 1, "one exchange with the device");
  return 0;
}
