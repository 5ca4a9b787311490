// The switch's answer to a public key request: any payload gives the key,
// its index, size and expiry date, or one of the answer's own failures,
// never a crash; an expiry date taken is a day of the calendar.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/client_state.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/public_key.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvclient::TQVClientPublicKey;
  const std::string payload(fuzz::AsText(data, size));
  auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  fuzz::QueueAnswer(*control, TQVClientPublicKey::kRequestType, payload);
  qvclient::QVClient::State().oConnectionControl = control;

  qvclient::TQvEncryptionKeyFile key_file;
  TQVClientPublicKey request;
  const int32_t status = request.GetPublicKey(key_file, false, "M1", "C1", false);
  qvclient::QVClient::State().oConnectionControl.reset();
  if (status != 0) {
    const int32_t code = request.lErrorCode();
    fuzz::Expect(code == TQVClientPublicKey::kBreakOutCode ||
                     code == TQVClientPublicKey::kFieldCountCode ||
                     code == TQVClientPublicKey::kExpiryCode,
                 "a refused answer has the answer's own code");
    return 0;
  }
  qvclient::QvDate again;
  fuzz::Expect(qvclient::QvDate::FromDigits(key_file.dtKeyExpiryDate.Format(), again) &&
                   again == key_file.dtKeyExpiryDate,
               "the expiry date is a day of the calendar");
  return 0;
}
