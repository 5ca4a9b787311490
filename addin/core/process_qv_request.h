// TProcessQvRequest: the add-in's one door to the payment client. The
// caller makes the payment-client object (a session, a login, a card
// enquiry, ...), fills what the operation reads and hands it to a member;
// the member makes the call, turns the payment client's result into a small
// status of its own and keeps the payment client's error text.
//
// Statuses throughout: 0 success (or a failure not reported, as a member
// says); 1 the operation failed; 2 the link failed; 4 an unexpected failure,
// with "TProcessQvRequest.<member>() Failed - " and its description in
// strErrorMessage(); members add statuses of their own. The link rule: where
// a member tells link failures from the operation's, the codes 30001 (link
// closed), 30003 (not started), 30006 (not logged in) and 30056 (time-out)
// give 2, and 10200 too for ProcessTransaction and ProcessPinBypass; any
// other code gives 1. Both take the object's text.
//
// The driver keeps no payment-client object between calls and does not
// check their order: a member called before Connect or the login gets the
// payment client's own failure. strErrorMessage() is never cleared: it
// holds the last failure's text until the next failure replaces it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "payment_client/qvclient.h"

namespace ccaddin {

// The members whose results the driver maps, in slot order.
enum class QvMember {
  kDisconnect,
  kConnect,
  kProcessActivationCode,
  kProcessLogin,
  kProcessLogout,
  kProcessCardEnquiry,
  kProcessStartTransaction,
  kProcessDccEnquiry,
  kProcessTransaction,
  kProcessPinBypass,
  kProcessConfirm,
  kProcessFuelBalanceEnquiry,
  kProcessReceiptInfo,
  kProcessCloseBatchRequest,
  kProcessReportRequest,
  kProcessFuelProductEnquiry,
};

// What a payment-client result gives: the member's status, and whether
// strErrorMessage takes the object's text.
struct QvStatus {
  int32_t status = 0;
  bool take_text = false;
  bool operator==(const QvStatus&) const = default;
};

class TProcessQvRequest {
 public:
  static constexpr std::string_view kClassName = "TProcessQvRequest";

  // The driver's statuses.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kFailed = 1;
  static constexpr int32_t kLinkFailed = 2;
  static constexpr int32_t kKeyFileUnusable = 3;
  static constexpr int32_t kUnexpected = 4;
  static constexpr int32_t kLoginRefused = 5;
  static constexpr int32_t kSwipeOnTill = 6;
  static constexpr int32_t kInsertCard = 7;
  static constexpr int32_t kPinBypassToDecide = 8;
  static constexpr int32_t kFallForward = 9;

  // The payment client's codes of a failed link.
  static constexpr int32_t kLinkClosedCode = 30001;
  static constexpr int32_t kNotStartedCode = 30003;
  static constexpr int32_t kNotLoggedInCode = 30006;
  static constexpr int32_t kTimedOutCode = 30056;
  // Counted as a link failure by the authorisation and the PIN bypass.
  static constexpr int32_t kAuthorisationLinkCode = 10200;

  // The status of `member` for the payment client's `result` and
  // `error_code`. For ProcessTransaction, result 0 gives 0 and result 3
  // gives 8: the follow-ups (receipt information, automatic PIN-bypass
  // refusal) are the member's. Connect's result is its first start's, 1
  // naming the forced-offline retry (2 here); its retry has a mapping of
  // its own (ConnectRetryStatus).
  static QvStatus StatusOf(QvMember member, int32_t result, int32_t error_code);
  static QvStatus ConnectRetryStatus(int32_t result);
  // The member's name as its failure text writes it.
  static std::string_view MemberName(QvMember member);

  int32_t Disconnect(qvclient::QVClientSession& oSession);
  int32_t Connect(qvclient::QVClientSession& oSession, qvclient::QVClientParms& oParms,
                  const std::string& strConfigFilePath, const std::string& strConfigFileName);
  int32_t ProcessActivationCode(qvclient::QVClientSession& oSession,
                                qvclient::QVClientParms& oParms, const std::string& strMerchantID,
                                const std::string& strClientID,
                                const std::string& strActivationCode);
  int32_t ProcessLogin(qvclient::QVClientLogin& oLogin, const std::string& strMerchantID,
                       const std::string& strClientID, const std::string& strPassword);
  int32_t ProcessLogout(qvclient::QVClientLogin& oLogin);
  int32_t ProcessCardEnquiry(qvclient::QVClientCardEnquiry& oCardEnquiry,
                             qvclient::QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                             const std::string& strCardNumber, const std::string& strTrackData,
                             qvclient::QVCARDENQUIRY_DATAENTRY lDataEntryType);
  int32_t ProcessStartTransaction(qvclient::QVClientStartTransaction& oStartTransaction,
                                  const std::string& strCurrencyCode, int32_t lSaleAmount,
                                  int32_t lCashAmount, int32_t lGratuityAmount,
                                  qvclient::QVTRANSINFO_TRANSTYPES lTransactionType,
                                  const std::string& strMerchantName,
                                  const std::string& strMerchantAddress,
                                  const std::string& strLanguage,
                                  const std::string& strChipDeviceName, bool bKeyedEntry,
                                  bool bSwipeEntry, bool bChipEntry, bool bTapEntry);
  int32_t ProcessDccEnquiry(qvclient::QVClientDccEnquiry& oDccEnquiry);
  int32_t ProcessTransaction(qvclient::QVClientTransaction& oTransaction,
                             qvclient::QVClientTransInfo& oTxInfo);
  int32_t ProcessPinBypass(qvclient::QVClientTransaction& oTransaction,
                           qvclient::QVClientTransInfo& oTxInfo, bool bAllowPinBypass);
  int32_t ProcessConfirm(qvclient::QVClientConfirmTransaction& oConfirm,
                         qvclient::QVClientTransInfo& oTxInfo, const std::string& strClientID,
                         int32_t lTransRefNo, const std::string& strAuthCode,
                         qvclient::QVCONFIRMTRANS_CONFIRMTYPE lConfirmType);
  int32_t ProcessFuelBalanceEnquiry(qvclient::QVClientFuelCardBalance& oFuelCardBalance,
                                    const std::string& strCardDetails,
                                    const std::string& strCurrency);
  int32_t ProcessReceiptInfo(qvclient::QVClientReceiptInfo& oReceiptInfo,
                             qvclient::QVClientTransInfo& oTxInfo, const std::string& strClientName,
                             int32_t lTransRefNo);
  int32_t ProcessCloseBatchRequest(qvclient::QVClientBatch& oBatch);
  int32_t ProcessReportRequest(qvclient::QVClientReport& oReport,
                               const std::string& strReportFilePath,
                               const std::string& strReportFileName);
  int32_t ProcessFuelProductEnquiry(qvclient::QVClientPetrolProductEnquiry& oProductEnquiry,
                                    const std::string& strCardNumber,
                                    const std::string& strTrackData,
                                    qvclient::QVPETROLPRODUCT_DATAENTRY lDataEntry,
                                    const std::string& strProductRestriction);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  bool bConnectedOnline() const { return bConnectedOnline_; }

 private:
  friend class TProcessQvRequestTestPeer;

  // The common frame: runs `body`; an exception gives 4 and the member's
  // failure text.
  int32_t Frame(QvMember member, const std::function<int32_t()>& body);
  // Maps `result` of `object` for `member`, taking its text where the
  // mapping says so.
  template <typename Object>
  int32_t Map(QvMember member, int32_t result, const Object& object);

  std::string strErrorMessage_;
  bool bConnectedOnline_ = false;
};

}  // namespace ccaddin
