// The PIN entry device's answer to the start of a transaction: any payload
// is read or refused without a crash, and a refused one leaves the previous
// answer as it was.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/session/qvclient_start_transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  const std::string payload(fuzz::AsText(data, size));
  QVClient::State().oParms = std::make_unique<QVClientParms>();
  QVClient::State().oParms->lTallomaxProtocolVersion = PROTOCOLVER_45;
  auto control = std::make_shared<testing::ScriptedConnectionControl>();
  control->SetClientAsLoggedIn("M100", "C7");
  QVClient::State().oConnectionControl = control;
  const std::string header = "4.5," + std::to_string(payload.size()) + ",.,P,1,0,C7,M100,";
  control->answers.push_back({0, header, payload, 0, {}});

  QVClientStartTransaction start;
  const int32_t result = start.StartTransaction("826", 100, 0, 0, QVTRANSINFO_TT_SALE, "Shop",
                                                "High St", "en", true, true, true, false);
  fuzz::Expect(result == 0 || result == 1, "a result of 0 or 1");
  if (result == 1) {
    fuzz::Expect(start.lResponseCode() == QVSTARTTRANS_RC_AUTHORISED, "the answer is kept");
    fuzz::Expect(!start.IsDataEntryTypeSupported(QVTRANSINFO_DE_KEYED), "no entry types");
  }
  QVClient::State() = QVClient::ModuleState{};
  return 0;
}
