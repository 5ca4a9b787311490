// The fuel-card balance answer from the switch and the PIN check answer from
// the PIN entry device: any payload is read or refused without a crash, and
// a refused one changes no output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_pin_verification.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);

  qvclient::QVClientFuelCardBalance balance;
  const int32_t read = balance.BreakOutPayload(payload);
  if (read != 0 && read != 1) std::abort();
  if (read == 1 && (balance.lCardBalance() != 0 || balance.lTransactionReference() != 0 ||
                    balance.lResponseCode() != qvclient::QVFUELCARD_RC_AUTHORISED))
    std::abort();
  if (read == 0 && (balance.lResponseCode() == qvclient::QVFUELCARD_RC_CARDNOTSUPPORTED ||
                    balance.lResponseCode() > qvclient::QVFUELCARD_RC_CARDNOTFOUND))
    std::abort();

  qvclient::QVClientPinVerification pin;
  std::string answer = payload;
  const int32_t checked = pin.BreakOutPayLoad(answer);
  if (checked != 0 && checked != 1) std::abort();
  if (answer != payload) std::abort();
  if (checked == 1 && pin.lResponseCode() != qvclient::QVPINVERIFY_RC_PINCORRECT) std::abort();
  if (checked == 0 && pin.lResponseCode() > qvclient::QVPINVERIFY_RC_PINCANCELLED) std::abort();
  return 0;
}
