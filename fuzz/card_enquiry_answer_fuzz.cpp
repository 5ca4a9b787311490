// The switch's card enquiry answer: any payload is read or refused without a
// crash; a refused one changes no property, and the readers never fail on
// what an accepted one left.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/session/qvclient_card_enquiry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  const std::string payload(reinterpret_cast<const char*>(data), size);
  QVClientCardEnquiry enquiry;
  const int32_t read = enquiry.BreakOutPayLoad(payload);
  if (read != 0 && read != 1) std::abort();
  if (read == 1) {
    const int32_t code = enquiry.lErrorCode();
    if (code != 30026 && code != 30027 && code != 30000) std::abort();
    if (enquiry.lDataFields() != 0 || !enquiry.strCardNumber().empty()) std::abort();
    return 0;
  }
  for (int32_t i = -1; i <= 14; ++i) {
    const auto requirement =
        enquiry.PetrolDataFieldRequirement(static_cast<QVCARDENQUIRY_PETROLDATAFIELDS>(i));
    if (requirement < QVCARDENQUIRY_RT_NOTREQUIRED || requirement > QVCARDENQUIRY_RT_OPTIONAL)
      std::abort();
    enquiry.DataFieldRequirement(static_cast<QVCARDENQUIRY_DATAFIELDS>(i));
    enquiry.IsTransactionTypeAllowed(static_cast<QVCARDENQUIRY_ALLOWEDTRANSACTIONS>(i));
    auto property = static_cast<QVCARDENQUIRY_CARDPROPERTIES>(i);
    enquiry.CardProperty(property);
  }
  const int32_t cv2 = enquiry.CV2NumberLength();
  if (cv2 != 0 && (cv2 < 3 || cv2 > 6)) std::abort();
  if (enquiry.IssueNumberLength() < 0 || enquiry.IssueNumberLength() > 2) std::abort();
  enquiry.PinEncryptionMethod();
  return 0;
}
