// The card enquiry's answer from the offline card configuration.
#include "common/failure.h"
#include "payment_client/session/qvclient_card_enquiry.h"

namespace qvclient {

int32_t QVClientCardEnquiry::OfflineCardEnquiry(QVCARDENQUIRY_TRANSACTIONMODE /*lTransactionMode*/,
                                                const std::string& /*strCardNumber*/,
                                                const std::string& /*strTrackData*/,
                                                QVCARDENQUIRY_DATAENTRY /*lDataEntryType*/,
                                                QVCARDENQUIRY_CARDCLASS /*lCardClass*/) {
  // Not kept by this build: the switch answers every enquiry.
  lErrorCode_ = common::kUnexpectedFailureCode;
  strErrorMessage_ = common::FailureText(kClassName, "OfflineCardEnquiry", kNotAvailable);
  return 1;
}

}  // namespace qvclient
