// QVClientTransaction: authorises, saves and cancels one card transaction
// and answers the switch's PIN-bypass question. Every operation reads and
// updates the transaction record it is given; the object keeps nothing but
// its last failure, which no operation clears, so that an object serves any
// number of calls.
//
// The authorisation takes one route, first match wins: a fuel card's, the
// offline one, or (after an optional standin check and an optional offer of
// currency conversion) one online exchange during which the switch may
// conduct the card dialogue with the PIN entry device. Save, cancel and the
// PIN-bypass answer go through the retrying exchange, which may find the
// client gone offline and hand the call to the offline route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/trans_info.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVTRANS_PINBYPASS : int32_t {
  QVTRANS_PB_ALLOWPINBYPASS = 0,
  QVTRANS_PB_DISALLOWPINBYPASS = 1,
};

class QVClientTransaction {
 public:
  static constexpr std::string_view kClassName = "QVClientTransaction";

  // Results of AuthTransaction besides 0 (answered) and 1 (failed): swipe the
  // card on the till, answer the PIN-bypass question, insert the card, fall
  // forward.
  static constexpr int32_t kSwipeOnTill = 2;
  static constexpr int32_t kPinBypassQuestion = 3;
  static constexpr int32_t kInsertCard = 4;
  static constexpr int32_t kFallForward = 5;
  // The switch's error codes behind them.
  static constexpr int32_t kSwipeOnTillError = 12100;
  static constexpr int32_t kSmartCardSilentError = 15000;
  static constexpr int32_t kInsertCardError = 16800;
  static constexpr int32_t kFallForwardError = 25600;

  static constexpr int32_t kTokenOfflineCode = 30258;
  static constexpr std::string_view kTokenOfflineText =
      "Token transaction not allowed in offline mode";
  static constexpr int32_t kNoResponseCode = 30254;
  static constexpr std::string_view kNoResponseText =
      "Failed processing transaction (ResponseCode=None)";

  // The catch-all texts' method names.
  static constexpr std::string_view kAuthMethod = "AuthTransaction";
  static constexpr std::string_view kSaveMethod = "Save";
  static constexpr std::string_view kCancelMethod = "Cancel";
  static constexpr std::string_view kPinBypassMethod = "PinEntryBypass";
  static constexpr std::string_view kStandinMethod = "CheckIfQuorvaneInStandin";
  static constexpr std::string_view kDccMethod = "DoAutomaticDcc";
  // "Failded" as the system has always written it.
  static constexpr std::string_view kDccFailurePrefix =
      "QVClientTransaction.DoAutomaticDcc() Failded - ";

  // Log lines.
  static constexpr std::string_view kAuthorisationFailedLine = "AUTHORISATION FAILED";
  static constexpr std::string_view kSwipeOnTillLine = "Authorisation Response: Swipe card on till";
  static constexpr std::string_view kInsertCardLine =
      "Authorisation Response: Card must be inserted";
  static constexpr std::string_view kFallForwardLine = "Authorisation Response: Fall forward";
  static constexpr std::string_view kStandinLine = "Quorvane is in standin";

  // The authorisation writes no error line of its own: its outcome line
  // says how it ended.
  static constexpr FrameDescriptor kAuthFrame{
      .row = &RequestClass("QVClientTransaction", "AuthTransaction"),
      .failure_class = kClassName,
      .failure_method = kAuthMethod,
      .offline = OfflineRule::kOwnAnswer,
      .log_entry_failures = false,
      .log_catch_all = false,
      .log_exchange_failures = false,
  };
  static constexpr FrameDescriptor kSaveFrame{
      .row = &RequestClass("QVClientTransaction", "SaveTransaction"),
      .failure_class = kClassName,
      .failure_method = kSaveMethod,
      .offline = OfflineRule::kOwnAnswer,
      .offline_answer_after_exchange = true,
      .log_catch_all = false,
  };
  static constexpr FrameDescriptor kPetrolSaveFrame{
      .row = &RequestClass("QVClientTransaction", "PetrolSaveTransaction"),
      .failure_class = kClassName,
      .failure_method = kSaveMethod,
      .offline = OfflineRule::kOwnAnswer,
  };
  static constexpr FrameDescriptor kCancelFrame{
      .row = &RequestClass("QVClientTransaction", "CancelTransaction"),
      .failure_class = kClassName,
      .failure_method = kCancelMethod,
      .offline = OfflineRule::kOwnAnswer,
      .offline_answer_after_exchange = true,
      .log_catch_all = false,
  };
  // A fuel cancel is answered with the fuel save's type, or its own.
  static constexpr FrameDescriptor kPetrolCancelFrame{
      .row = &RequestClass("QVClientTransaction", "PetrolCancelTransaction"),
      .failure_class = kClassName,
      .failure_method = kCancelMethod,
      .offline = OfflineRule::kOwnAnswer,
      .answer_type = 45,
      .other_answer_type = 46,
  };
  // The answer to the switch's question, never sent twice: the PIN pad
  // acts on the first.
  static constexpr FrameDescriptor kPinBypassFrame{
      .row = &RequestClass("QVClientTransaction", "PinEntryBypass"),
      .failure_class = kClassName,
      .failure_method = kPinBypassMethod,
      .offline = OfflineRule::kOwnAnswer,
      .offline_answer_after_exchange = true,
      .may_resend = false,
      .direction = 1,
      .answer_type = 3,
  };

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientTransaction>& Members();

  // 0 an answer is in the record (lResponseCode says what it is), 1 failure,
  // 2 swipe the card on the till, 3 answer the PIN-bypass question with
  // PinEntryBypass, 4 insert the card, 5 fall forward; the offline and fuel
  // routes pass on results of their own.
  int32_t AuthTransaction(QVClientTransInfo& oTxInfo);
  // 0 saved (the record holds the save answer), 1 failure.
  int32_t SaveTransaction(QVClientTransInfo& oTxInfo);
  // 0 cancelled (the record holds the cancel answer), 1 failure.
  int32_t CancelTransaction(QVClientTransInfo& oTxInfo);
  // Answers the PIN-bypass question: 0 allows bypassing, any other value
  // refuses it. 0 with the authorisation's answer in the record, 1 failure.
  int32_t PinEntryBypass(QVTRANS_PINBYPASS lPinBypass, QVClientTransInfo& oTxInfo);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  // The line that opens every authorisation; card number and track masked.
  static std::string AuthorisationRequestLine(const QVClientTransInfo& oTxInfo);
  // The outcome line of an answered authorisation, with its reference.
  static std::string OutcomeLine(const QVClientTransInfo& oTxInfo);

 private:
  // Payload types of the payload module.
  static constexpr int32_t kAuthRequestPayload = 0;
  static constexpr int32_t kSaveRequestPayload = 1;
  static constexpr int32_t kCancelRequestPayload = 2;
  static constexpr int32_t kAuthResponsePayload = 5;
  static constexpr int32_t kCancelResponsePayload = 6;
  static constexpr int32_t kSaveResponsePayload = 7;
  static constexpr int32_t kPetrolAuthRequestPayload = 19;
  static constexpr int32_t kPetrolAuthResponsePayload = 20;
  static constexpr int32_t kPetrolSaveRequestPayload = 21;

  // The authorisation's steps.
  void LogAuthorisationRequest(const QVClientTransInfo& oTxInfo);
  // Applies the receipt-information rule to a failure: 0 when it applied.
  int32_t ProcessReceiptInfoError(QVClientTransInfo& oTxInfo, const std::string& strErrorCode);
  // 0 to go on with the online request.
  int32_t CheckIfQuorvaneInStandin(QVClientTransInfo& oTxInfo);
  void DoAutomaticDcc(QVClientTransInfo& oTxInfo);
  // The result of a failed authorisation after the switch's special codes.
  int32_t CompleteFailure(QVClientTransInfo& oTxInfo);
  // The steps after an answered authorisation: 0, or 1 with the error set.
  int32_t CompleteAnswer(QVClientTransInfo& oTxInfo);
  int32_t AddConfirmationToFile(QVClientTransInfo& oTxInfo);
  void UpdateOfflineTotals(const QVClientTransInfo& oTxInfo);

  // The fuel and offline routes.
  // The whole authorisation of a fuel card: 0 answered, 1 failure, 2 swipe
  // on the till, 3 the PIN-bypass question, or the offline route's result.
  // The record's strPin is empty whenever it returns.
  int32_t PetrolAuthTransaction(QVClientTransInfo& oTxInfo);
  // The steps of PetrolAuthTransaction inside its catch-all.
  int32_t PetrolAuthSteps(QVClientTransInfo& oTxInfo);
  // The sale amount against the fuel products, their codes mapped through
  // the product map: 0, or 1 with the error set and logged.
  int32_t ValidateFuelProductInfo(QVClientTransInfo& oTxInfo);
  // A PIN bypass recorded by the last PIN verification, taken once: the
  // record is cleared after it is read.
  void ApplyLastPinEntry(QVClientTransInfo& oTxInfo);
  int32_t OfflineAuthTransaction(QVClientTransInfo& oTxInfo);
  int32_t PetrolSaveTransaction(QVClientTransInfo& oTxInfo);
  int32_t OfflineSaveTransaction(QVClientTransInfo& oTxInfo);
  int32_t PetrolCancelTransaction(QVClientTransInfo& oTxInfo);
  int32_t OfflineCancelTransaction(QVClientTransInfo& oTxInfo);
  int32_t OfflinePinEntryBypass(QVTRANS_PINBYPASS lPinBypass, QVClientTransInfo& oTxInfo);
  static std::string BuildPinBypassPayload(QVTRANS_PINBYPASS lPinBypass);

  // Save and cancel: the common opening, then the route.
  int32_t RunSaveOrCancel(const FrameDescriptor& frame, int32_t request_payload,
                          int32_t answer_payload, bool with_extra_data,
                          int32_t (QVClientTransaction::*offline_route)(QVClientTransInfo&),
                          QVClientTransInfo& oTxInfo);
  int32_t Fail(int32_t code, std::string_view text);
  // Copies the code and text of another object's failure: 1.
  template <typename Source>
  int32_t TakeError(const Source& source) {
    lErrorCode_ = source.lErrorCode();
    strErrorMessage_ = source.strErrorMessage();
    return 1;
  }

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
