// QVClientConfirmTransaction: ends a card sale by confirming the authorised
// transaction, or reporting it declined or cancelled, to the switch. The
// internal confirmation does the work (online, offline, or kept in the local
// confirmation file for later); this class writes the trace lines, tells the
// PIN pad the outcome while offline, confirms a fuel card like a credit card
// where the settings say so, and counts transactions made over a fallback
// switch address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/internal_confirm.h"
#include "payment_client/record/trans_info.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVCONFIRMTRANS_CARDCLASS : int32_t {
  QVCONFIRMTRANS_CC_CREDITDEBIT = 0,
  QVCONFIRMTRANS_CC_FUELTRANSACTION = 1,
};

class QVClientConfirmTransaction {
 public:
  static constexpr std::string_view kClassName = "QVClientConfirmTransaction";

  static constexpr std::string_view kRequestLine = "ABOUT TO CONFIRM TRANSACTION: ";
  static constexpr std::string_view kAuthoriseTypeText = "ConfirmType=Confirm as authorised ";
  static constexpr std::string_view kDeclineTypeText = "ConfirmType=Confirm as declined ";
  static constexpr std::string_view kCancelTypeText = "ConfirmType=Confirm as cancelled ";
  // "Reeference" as the system has always written it.
  static constexpr std::string_view kFailedLine =
      "TRANSACTION CONFIRMATION FAILED. TransactionReeference=";
  static constexpr std::string_view kSucceededLine =
      "TRANSACTION CONFIRMATION SUCCEEDED. TransactionReference=";
  // What the PIN pad is told of an authorisation.
  static constexpr std::string_view kAuthCodeMessage = "AUTH CODE:";
  static constexpr std::string_view kAuthorisedMessage = "AUTHORISED";
  static constexpr std::string_view kDeclinedMessage = "DECLINED";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientConfirmTransaction>& Members();

  // 0 confirmed (or kept for later, as lOnlineIndicator says), 1 failure.
  int32_t ConfirmTransaction(const std::string& strClientID, int32_t lTransRefNo,
                             QVCONFIRMTRANS_CONFIRMTYPE lConfirmType,
                             const std::string& strAuthCode, bool bUsingMervascoReader,
                             QVClientTransInfo& oTxInfo,
                             QVCONFIRMTRANS_CARDCLASS lCardClass = QVCONFIRMTRANS_CC_CREDITDEBIT);

  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  QVCONFIRMTRANS_ONLINEINDICATOR lOnlineIndicator() const { return lOnlineIndicator_; }
  const std::string& strReferralPhoneNumber() const { return strReferralPhoneNumber_; }
  const std::string& strMessage() const { return strMessage_; }

  // The line that opens a confirmation.
  static std::string ConfirmRequestLine(const std::string& strClientID, int32_t lTransRefNo,
                                        int32_t lConfirmType, const std::string& strAuthCode);

 private:
  int32_t ConfirmSteps(const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
                       const std::string& strAuthCode, bool bUsingMervascoReader,
                       QVClientTransInfo& oTxInfo, int32_t lCardClass);
  void LogConfirmRequest(const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
                         const std::string& strAuthCode);
  void NotifyConfirmToPinPad(int32_t lConfirmType, const std::string& strAuthCode);

  int32_t lErrorCode_ = 0;
  std::string strErrorMessage_;
  QVCONFIRMTRANS_ONLINEINDICATOR lOnlineIndicator_ = QVCONFIRMTRANS_OI_LOCAL;
  std::string strReferralPhoneNumber_;
  std::string strMessage_;
};

}  // namespace qvclient
