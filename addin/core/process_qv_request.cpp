/*
 * Wraps each payment-client operation in a member of TProcessQvRequest that returns one status
 * code. Each member runs its call inside Frame, which turns any exception into kUnexpected with a
 * failure text naming the class and the member. Map passes the client's result and the object's
 * error code to StatusOf, which applies that member's rule, and copies the object's error message
 * into strErrorMessage_ when the chosen status carries text. Connect tries once more, forced
 * offline, and records whether the link came up online. ProcessTransaction can go on into
 * ProcessPinBypass or ProcessReceiptInfo, depending on the settings copies.
 */
#include "addin/core/process_qv_request.h"

#include "addin/settings/settings_copies.h"
#include "common/failure.h"

namespace ccaddin {

namespace {

using namespace qvclient;

// These are the lOperatingMode values for which the receipt data are fetched after an
// authorisation; with the second, this happens only when the customer accepted currency
// conversion.
constexpr int32_t kSemiIntegratedReceiptLookup = 3;
constexpr int32_t kSemiIntegratedDccReceiptLookup = 4;

// The link rule: 2 for a failed link, 1 for a failed operation; both take
// the object's text.
QvStatus LinkRule(int32_t error_code, bool authorisation) {
  // For example, kTimedOutCode gives kLinkFailed for every caller. kAuthorisationLinkCode gives
  // kLinkFailed only when authorisation is true (the transaction and PIN bypass members) and
  // kFailed elsewhere.
  const bool link = error_code == TProcessQvRequest::kLinkClosedCode ||
                    error_code == TProcessQvRequest::kNotStartedCode ||
                    error_code == TProcessQvRequest::kNotLoggedInCode ||
                    error_code == TProcessQvRequest::kTimedOutCode ||
                    (authorisation && error_code == TProcessQvRequest::kAuthorisationLinkCode);
  return {link ? TProcessQvRequest::kLinkFailed : TProcessQvRequest::kFailed, true};
}

// Blanks at both ends taken off, as the address test reads it.
bool IsBlank(const std::string& text) {
  // An empty text also counts as blank, since nothing is found. Only spaces count; a tab makes the
  // text not blank.
  return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

// These names go into the failure texts that Frame builds; a value outside the switch gives an
// empty name.
std::string_view TProcessQvRequest::MemberName(QvMember member) {
  switch (member) {
    case QvMember::kDisconnect:
      return "Disconnect";
    case QvMember::kConnect:
      return "Connect";
    case QvMember::kProcessActivationCode:
      return "ProcessActivationCode";
    case QvMember::kProcessLogin:
      return "ProcessLogin";
    case QvMember::kProcessLogout:
      return "ProcessLogout";
    case QvMember::kProcessCardEnquiry:
      return "ProcessCardEqnuiry";  // as its failure text has always read
    case QvMember::kProcessStartTransaction:
      return "ProcessStartTransaction";
    case QvMember::kProcessDccEnquiry:
      return "ProcessDccEnquiry";
    case QvMember::kProcessTransaction:
      return "ProcessTransaction";
    case QvMember::kProcessPinBypass:
      return "ProcessPinBypass";
    case QvMember::kProcessConfirm:
      return "ProcessConfirm";
    case QvMember::kProcessFuelBalanceEnquiry:
      return "ProcessFuelBalanceEnquiry";
    case QvMember::kProcessReceiptInfo:
      return "ProcessReceiptInfo";
    case QvMember::kProcessCloseBatchRequest:
      return "ProcessCloseBatchRequest";
    case QvMember::kProcessReportRequest:
      return "ProcessReportRequest";
    case QvMember::kProcessFuelProductEnquiry:
      return "ProcessFuelProductEnquiry";
  }
  return "";
}

// Each member has its own rule for which result means success. take_text marks the statuses for
// which Map copies the client object's error message.
QvStatus TProcessQvRequest::StatusOf(QvMember member, int32_t result, int32_t error_code) {
  switch (member) {
    case QvMember::kDisconnect:
      return {kOk};
    case QvMember::kConnect:
      switch (result) {
        case QVClientSession::kOnline:
        case QVClientSession::kOffline:
          return {kOk};
        case QVClientSession::kKeyFileUnusable:
          return {kKeyFileUnusable};
        case QVClientSession::kError:
          return {kLinkFailed};  // the forced-offline retry decides
        default:
          return {kUnexpected};
      }
    case QvMember::kProcessLogin:
      // Results from the invalid-date-time code to the already-logged-in code are refusals without
      // copied text; any other result is a link failure with text.
      if (result == QVLOGIN_LR_LOGGEDIN) return {kOk};
      if (result >= QVLOGIN_LR_INVALIDDATETIME && result <= QVLOGIN_LR_ALREADYLOGGEDIN)
        return {kLoginRefused};
      return {kLinkFailed, true};
    case QvMember::kProcessActivationCode:
      return result == 0 ? QvStatus{kOk} : QvStatus{kFailed, true};
    case QvMember::kProcessLogout:
      return result == 0 ? QvStatus{kOk} : QvStatus{kLinkFailed, true};
    case QvMember::kProcessConfirm:
    case QvMember::kProcessFuelBalanceEnquiry:
      return result == 0 ? QvStatus{kOk} : QvStatus{kUnexpected, true};
    case QvMember::kProcessStartTransaction:
    case QvMember::kProcessDccEnquiry:
      return result == 0 ? QvStatus{kOk} : LinkRule(error_code, false);
    // For the card enquiry, result 1 is the failure. The two prompt results map to their own
    // statuses, and any other value counts as success.
    case QvMember::kProcessCardEnquiry:
      switch (result) {
        case 1:
          return LinkRule(error_code, false);
        case QVClientCardEnquiry::kSwipeOnTill:
          return {kSwipeOnTill};
        case QVClientCardEnquiry::kInsertOnPinPad:
          return {kInsertCard};
        default:
          return {kOk};
      }
    case QvMember::kProcessReceiptInfo:
    case QvMember::kProcessCloseBatchRequest:
    case QvMember::kProcessReportRequest:
    case QvMember::kProcessFuelProductEnquiry:
      // These four treat only result 1 as a failure; every other value is kOk.
      return result == 1 ? LinkRule(error_code, false) : QvStatus{kOk};
    case QvMember::kProcessPinBypass:
      if (result == 0) return {kOk};
      // For example, result 1 with kAuthorisationLinkCode gives kLinkFailed with text, and result
      // 5 gives kUnexpected without text.
      return result == 1 ? LinkRule(error_code, true) : QvStatus{kUnexpected};
    case QvMember::kProcessTransaction:
      // Result 1 is the failure. The prompt results become statuses for the caller to act on, and
      // every other value is kOk.
      switch (result) {
        case 1:
          return LinkRule(error_code, true);
        case QVClientTransaction::kSwipeOnTill:
          return {kSwipeOnTill};
        case QVClientTransaction::kPinBypassQuestion:
          return {kPinBypassToDecide};
        case QVClientTransaction::kInsertCard:
          return {kInsertCard};
        case QVClientTransaction::kFallForward:
          return {kFallForward};
        default:
          return {kOk};
      }
  }
  return {kUnexpected};
}

// The forced-offline attempt has its own rule: an error now ends the connection attempt as a link
// failure that carries the session's text.
QvStatus TProcessQvRequest::ConnectRetryStatus(int32_t result) {
  switch (result) {
    case QVClientSession::kError:
      return {kLinkFailed, true};
    case QVClientSession::kKeyFileUnusable:
      return {kKeyFileUnusable};
    case QVClientSession::kOnline:
    case QVClientSession::kOffline:
      return {kOk};
    default:
      return {kUnexpected};
  }
}

// Exceptions from body end here as kUnexpected. A member called inside another member catches its
// own exceptions in its own Frame, so the failure text names the inner member.
int32_t TProcessQvRequest::Frame(QvMember member, const std::function<int32_t()>& body) {
  try {
    return body();
  } catch (...) {
    strErrorMessage_ =
        common::FailureText(kClassName, MemberName(member), common::CurrentExceptionDescription());
    return kUnexpected;
  }
}

template <typename Object>
int32_t TProcessQvRequest::Map(QvMember member, int32_t result, const Object& object) {
  // The error code is read from the object after the call, so it belongs to that call.
  const QvStatus mapped = StatusOf(member, result, object.lErrorCode());
  if (mapped.take_text) strErrorMessage_ = object.strErrorMessage();
  return mapped.status;
}

int32_t TProcessQvRequest::Disconnect(QVClientSession& oSession) {
  return Frame(QvMember::kDisconnect, [&] {
    // StopClient's outcome is not checked; the disconnect reports kOk unless it throws.
    oSession.StopClient();
    return kOk;
  });
}

int32_t TProcessQvRequest::Connect(QVClientSession& oSession, QVClientParms& oParms,
                                   const std::string& strConfigFilePath,
                                   const std::string& strConfigFileName) {
  return Frame(QvMember::kConnect, [&] {
    // The configuration file is loaded before the add-in's setting is assigned, so that setting
    // replaces the file's external-swipe value.
    oParms.SetSettingsFromConfigFile(strConfigFilePath, strConfigFileName);
    // The add-in's setting overrides the configuration file's.
    oParms.bExternalSwipe = CreditCardCommon::Settings().bExternalSwipe;
    // The first attempt is not forced offline. On kOk, bConnectedOnline_ records whether it came
    // up online. Only kError leads to the retry; an unusable key file or an unexpected result
    // returns at once.
    const int32_t first = oSession.StartClient(oParms, false, false);
    const QvStatus mapped = StatusOf(QvMember::kConnect, first, oSession.lErrorCode());
    if (mapped.status == kOk) bConnectedOnline_ = first == QVClientSession::kOnline;
    if (first != QVClientSession::kError) return mapped.status;

    // Once more, forced offline.
    const QvStatus retry = ConnectRetryStatus(oSession.StartClient(oParms, true, false));
    // Only the retry copies the session's message. For example, kError followed by kOffline gives
    // kOk with bConnectedOnline_ false.
    if (retry.take_text) strErrorMessage_ = oSession.strErrorMessage();
    if (retry.status == kOk) bConnectedOnline_ = false;
    return retry.status;
  });
}

int32_t TProcessQvRequest::ProcessActivationCode(QVClientSession& oSession, QVClientParms& oParms,
                                                 const std::string& strMerchantID,
                                                 const std::string& strClientID,
                                                 const std::string& strActivationCode) {
  return Frame(QvMember::kProcessActivationCode, [&] {
    // Any non-zero result from generating the key file is kFailed with the session's text.
    return Map(
        QvMember::kProcessActivationCode,
        oSession.GenerateEncryptionKeyFile(oParms, strMerchantID, strClientID, strActivationCode),
        oSession);
  });
}

int32_t TProcessQvRequest::ProcessLogin(QVClientLogin& oLogin, const std::string& strMerchantID,
                                        const std::string& strClientID,
                                        const std::string& strPassword) {
  return Frame(QvMember::kProcessLogin, [&] {
    return Map(QvMember::kProcessLogin,
               oLogin.Login(strMerchantID, strClientID, strPassword, QVSESSION_CT_COMINTEGRATED),
               oLogin);
  });
}

int32_t TProcessQvRequest::ProcessLogout(QVClientLogin& oLogin) {
  return Frame(QvMember::kProcessLogout,
               [&] { return Map(QvMember::kProcessLogout, oLogin.Logout(), oLogin); });
}

int32_t TProcessQvRequest::ProcessCardEnquiry(QVClientCardEnquiry& oCardEnquiry,
                                              QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                              const std::string& strCardNumber,
                                              const std::string& strTrackData,
                                              QVCARDENQUIRY_DATAENTRY lDataEntryType) {
  // The card is removed only for keyed data with a card number, or swiped data with track data.
  // The enquiry itself is always sent with the credit card class.
  return Frame(QvMember::kProcessCardEnquiry, [&] {
    // Card data from the till, not the PIN pad: the PIN pad lets go of any
    // card first. Its answer is not looked at.
    if ((!strCardNumber.empty() && lDataEntryType == QVCARDENQUIRY_DE_KEYED) ||
        (!strTrackData.empty() && lDataEntryType == QVCARDENQUIRY_DE_SWIPED))
      QVClientRemoveCard().RemoveCard();
    return Map(QvMember::kProcessCardEnquiry,
               oCardEnquiry.CardEnquiry(lTransactionMode, strCardNumber, strTrackData,
                                        lDataEntryType, QVCARDENQUIRY_CC_CREDIT),
               oCardEnquiry);
  });
}

int32_t TProcessQvRequest::ProcessStartTransaction(
    QVClientStartTransaction& oStartTransaction, const std::string& strCurrencyCode,
    int32_t lSaleAmount, int32_t lCashAmount, int32_t lGratuityAmount,
    QVTRANSINFO_TRANSTYPES lTransactionType, const std::string& strMerchantName,
    const std::string& strMerchantAddress, const std::string& strLanguage,
    const std::string& /*strChipDeviceName*/, bool bKeyedEntry, bool bSwipeEntry, bool bChipEntry,
    bool bTapEntry) {
  return Frame(QvMember::kProcessStartTransaction, [&] {
    // A blank address (empty or only spaces) falls back to the merchant name; for example, "   "
    // sends the name as the address too.
    const std::string& address = IsBlank(strMerchantAddress) ? strMerchantName : strMerchantAddress;
    return Map(QvMember::kProcessStartTransaction,
               oStartTransaction.StartTransaction(strCurrencyCode, lSaleAmount, lCashAmount,
                                                  lGratuityAmount, lTransactionType,
                                                  strMerchantName, address, strLanguage,
                                                  bKeyedEntry, bSwipeEntry, bChipEntry, bTapEntry),
               oStartTransaction);
  });
}

int32_t TProcessQvRequest::ProcessDccEnquiry(QVClientDccEnquiry& oDccEnquiry) {
  return Frame(QvMember::kProcessDccEnquiry, [&] {
    return Map(QvMember::kProcessDccEnquiry, oDccEnquiry.DccEnquiry(), oDccEnquiry);
  });
}

int32_t TProcessQvRequest::ProcessTransaction(QVClientTransaction& oTransaction,
                                              QVClientTransInfo& oTxInfo) {
  return Frame(QvMember::kProcessTransaction, [&] {
    const int32_t result = oTransaction.AuthTransaction(oTxInfo);
    const int32_t status = Map(QvMember::kProcessTransaction, result, oTransaction);
    const AddinSettings& settings = CreditCardCommon::Settings();
    // A PIN-bypass question is answered here only when bAutoDeclinePinBypass is on, and then by
    // declining. Otherwise kPinBypassToDecide goes back to the caller to decide.
    if (status == kPinBypassToDecide)
      return settings.bAutoDeclinePinBypass ? ProcessPinBypass(oTransaction, oTxInfo, false)
                                            : status;
    if (status != kOk) return status;
    // The authorisation finished: the receipt data of the switch where the
    // till prints the receipts from them.
    if (settings.lOperatingMode == kSemiIntegratedReceiptLookup ||
        (settings.lOperatingMode == kSemiIntegratedDccReceiptLookup &&
         oTxInfo.lDccStatus == QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER)) {
      // In these modes the call's result becomes the receipt lookup's status, so a lookup failure
      // is what this call reports.
      QVClientReceiptInfo receipt_info;
      const int32_t reference = oTxInfo.lTransRefNo;
      return ProcessReceiptInfo(receipt_info, oTxInfo, "", reference);
    }
    return kOk;
  });
}

int32_t TProcessQvRequest::ProcessPinBypass(QVClientTransaction& oTransaction,
                                            QVClientTransInfo& oTxInfo, bool bAllowPinBypass) {
  return Frame(QvMember::kProcessPinBypass, [&] {
    // ProcessTransaction passes false here, declining the bypass.
    const QVTRANS_PINBYPASS answer =
        bAllowPinBypass ? QVTRANS_PB_ALLOWPINBYPASS : QVTRANS_PB_DISALLOWPINBYPASS;
    return Map(QvMember::kProcessPinBypass, oTransaction.PinEntryBypass(answer, oTxInfo),
               oTransaction);
  });
}

int32_t TProcessQvRequest::ProcessConfirm(QVClientConfirmTransaction& oConfirm,
                                          QVClientTransInfo& oTxInfo,
                                          const std::string& strClientID, int32_t lTransRefNo,
                                          const std::string& strAuthCode,
                                          QVCONFIRMTRANS_CONFIRMTYPE lConfirmType) {
  return Frame(QvMember::kProcessConfirm, [&] {
    // The confirmation gets a record of its own, and a card class of two.
    QVClientTransInfo record;
    // Petrol cards are confirmed as fuel transactions and every other card class as credit or
    // debit. oTxInfo is read only for this choice.
    const QVCONFIRMTRANS_CARDCLASS card_class = oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL
                                                    ? QVCONFIRMTRANS_CC_FUELTRANSACTION
                                                    : QVCONFIRMTRANS_CC_CREDITDEBIT;
    return Map(QvMember::kProcessConfirm,
               oConfirm.ConfirmTransaction(strClientID, lTransRefNo, lConfirmType, strAuthCode,
                                           true, record, card_class),
               oConfirm);
  });
}

int32_t TProcessQvRequest::ProcessFuelBalanceEnquiry(QVClientFuelCardBalance& oFuelCardBalance,
                                                     const std::string& strCardDetails,
                                                     const std::string& strCurrency) {
  return Frame(QvMember::kProcessFuelBalanceEnquiry, [&] {
    return Map(QvMember::kProcessFuelBalanceEnquiry,
               oFuelCardBalance.FuelCardBalance(strCardDetails, strCurrency), oFuelCardBalance);
  });
}

int32_t TProcessQvRequest::ProcessReceiptInfo(QVClientReceiptInfo& oReceiptInfo,
                                              QVClientTransInfo& oTxInfo,
                                              const std::string& strClientName,
                                              int32_t lTransRefNo) {
  return Frame(QvMember::kProcessReceiptInfo, [&] {
    return Map(QvMember::kProcessReceiptInfo,
               oReceiptInfo.ReceiptInfo(strClientName, lTransRefNo, oTxInfo), oReceiptInfo);
  });
}

int32_t TProcessQvRequest::ProcessCloseBatchRequest(QVClientBatch& oBatch) {
  return Frame(QvMember::kProcessCloseBatchRequest, [&] {
    // The batch mode is set on the object before Batch runs, replacing any earlier value.
    oBatch.lBatchMode = QVBATCH_BM_CLIENTMERCHTRANSACTIONS;
    return Map(QvMember::kProcessCloseBatchRequest, oBatch.Batch(), oBatch);
  });
}

int32_t TProcessQvRequest::ProcessReportRequest(QVClientReport& oReport,
                                                const std::string& strReportFilePath,
                                                const std::string& strReportFileName) {
  return Frame(QvMember::kProcessReportRequest, [&] {
    return Map(QvMember::kProcessReportRequest,
               oReport.GenerateReport(true, strReportFilePath, strReportFileName), oReport);
  });
}

int32_t TProcessQvRequest::ProcessFuelProductEnquiry(QVClientPetrolProductEnquiry& oProductEnquiry,
                                                     const std::string& strCardNumber,
                                                     const std::string& strTrackData,
                                                     QVPETROLPRODUCT_DATAENTRY lDataEntry,
                                                     const std::string& strProductRestriction) {
  return Frame(QvMember::kProcessFuelProductEnquiry, [&] {
    // Each kind of entry fills only its own fields. Keyed sets the number and the restriction.
    // Swiped sets the track data and clears the restriction. Any other value is sent as dipped,
    // with both the number and the track data and no restriction. Fields that a branch does not
    // set keep what the object already held.
    switch (lDataEntry) {
      case QVPETROLPRODUCT_DE_KEYED:
        oProductEnquiry.strCardNumber = strCardNumber;
        oProductEnquiry.lDataEntry = QVPETROLPRODUCT_DE_KEYED;
        oProductEnquiry.strProductRestriction = strProductRestriction;
        break;
      case QVPETROLPRODUCT_DE_SWIPED:
        oProductEnquiry.strTrackData = strTrackData;
        oProductEnquiry.lDataEntry = QVPETROLPRODUCT_DE_SWIPED;
        oProductEnquiry.strProductRestriction.clear();
        break;
      default:
        oProductEnquiry.strCardNumber = strCardNumber;
        oProductEnquiry.strTrackData = strTrackData;
        oProductEnquiry.lDataEntry = QVPETROLPRODUCT_DE_DIPPED;
        oProductEnquiry.strProductRestriction.clear();
        break;
    }
    return Map(QvMember::kProcessFuelProductEnquiry, oProductEnquiry.ProductEnquiry(),
               oProductEnquiry);
  });
}

}  // namespace ccaddin
