// TQVOfflineTransaction: the completion of a transaction decided offline:
// its merchant number, terminal id, reference, receipt options and outcome,
// and its store.
#include <string>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {

namespace {

using common::MervascoString::SafeCLng;

// Only the payment type matches here; refunds are recognised separately through
// offline_module::IsRefund, and every other type falls to the floor-limit, referral or decline
// rules.
bool IsPayment(int32_t lTransactionType) {
  return lTransactionType == QVTRANSINFO_TT_PAYMENT;
}

// The scheme allows voice referrals.
bool ReferralsAllowed(TQVCardConfiguration& config) {
  // Reads the first record of the scheme rules table, so one setting covers the whole scheme; any
  // nonzero value counts as allowed.
  return SafeCLng(config.GetFieldValue(CARDCFG_TBL_SCHEMERULES, CARDCFG_FLD_REFERRALS, 0)) != 0;
}

// Signature for a customer who is present.
QVTRANSINFO_CUSTOMERVERIFICATION VerificationByMode(const QVClientTransInfo& t) {
  // Any other transaction mode gets no customer verification at all.
  return t.lTransactionMode == QVTRANSINFO_TM_CUSTPRESENT ? QVTRANSINFO_CV_SIGNATURE
                                                          : QVTRANSINFO_CV_NONE;
}

// Sets only the response code and message; lAuthSource is left as it was, which is why the chip
// path sets it to device-generated right after each call.
void Decline(QVClientTransInfo& t) {
  t.lResponseCode = QVTRANSINFO_RC_DECLINED;
  t.strMessage = std::string(TQVOfflineTransaction::kDeclinedMessage);
}

// Reads the stored offline sequence number without advancing it, so calling it twice before
// StoreCompleted gives the same reference both times.
int32_t CurrentSequenceNumber() {
  return TQVClientOfflineSeqNo().GetOfflineSequenceNumber(
      offline_module::Parms().strConfigFileLocation);
}

}  // namespace

// Loads the receipt rules for the current merchant and client into strReceiptRules, then copies
// the acquirer's merchant number and terminal id into the transaction; a lookup failure copies the
// configuration error and returns 1, while a bad acquirer record throws.
int32_t TQVOfflineTransaction::BeginCompletion(QVClientTransInfo& oTxInfo,
                                               const TQVExtraPacketData& oExtraInfo,
                                               std::string& strReceiptRules) {
  const TQVConnectionControl& control = offline_module::Control();
  TQVCardConfiguration& config = CardConfig();
  if (config.GetReceiptInfo(offline_module::Parms().strOfflineConfigFileLocation,
                            control.GetCurrentMerchantID(), control.GetCurrentClientID(),
                            strReceiptRules) != 0) {
    SetError(config.lErrorCode(), config.strErrorMessage());
    return 1;
  }
  // lAcquirerRecID is 1-based: with three acquirer records, ids 1 to 3 map to records 0 to 2, and
  // an id of 0 or 4 gives -1 or 3 and throws.
  const int32_t record = oExtraInfo.lAcquirerRecID - 1;
  if (record < 0 || record >= config.GetRecordCount(CARDCFG_TBL_ACQUIRER))
    throw common::RuntimeFailure(common::kRuntimeSubscriptOutOfRange);
  oTxInfo.strMerchantNo =
      config.GetFieldValue(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_MERCHANTNO, record);
  oTxInfo.strTerminalID =
      config.GetFieldValue(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_TERMINALID, record);
  return 0;
}

// Every local approval is marked authorised and device-generated, with a code made from the
// transaction itself; a refund shows the fixed refund text, anything else shows the given prefix
// followed by that code.
void TQVOfflineTransaction::ApproveLocally(QVClientTransInfo& oTxInfo, bool bRefund,
                                           std::string_view strCodeMessage) {
  oTxInfo.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
  oTxInfo.strAuthCode = GenerateLocalAuthCode(oTxInfo);
  oTxInfo.strMessage = bRefund ? std::string(kRefundAcceptedMessage)
                               : std::string(strCodeMessage) + oTxInfo.strAuthCode;
}

// Uses the same 1-based acquirer record as BeginCompletion, which both callers run first, so the
// range has already been checked; no auth code is set here.
void TQVOfflineTransaction::Refer(QVClientTransInfo& oTxInfo,
                                  const TQVExtraPacketData& oExtraInfo) {
  TQVCardConfiguration& config = CardConfig();
  const int32_t record = oExtraInfo.lAcquirerRecID - 1;
  oTxInfo.lResponseCode = QVTRANSINFO_RC_REFERRED;
  oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
  oTxInfo.strRefTelNo =
      config.GetFieldValue(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_REFERRALTELNO, record);
  oTxInfo.strMessage =
      config.GetFieldValue(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_REFERRALMESSAGE, record);
}

int32_t TQVOfflineTransaction::StoreCompleted(QVClientTransInfo& oTxInfo,
                                              TQVExtraPacketData& oExtraInfo) {
  // A failed save returns 1 before the counter moves, so a retry reuses the same reference number.
  if (SaveTransactionToFile(oTxInfo, oExtraInfo) != 0) return 1;
  // Only a stored transaction uses up its reference.
  TQVClientOfflineSeqNo().IncrementOfflineSequenceNumber(
      offline_module::Parms().strConfigFileLocation);
  return 0;
}

int32_t TQVOfflineTransaction::CompleteNonChippedTransaction(int32_t lRequestType,
                                                             QVClientTransInfo& oTxInfo,
                                                             TQVExtraPacketData& oExtraInfo) {
  // The body runs inside common::Guard, which is given this object's error fields and 1 as its
  // failure result.
  return common::Guard(offline_module::kClass, "CompleteNonChippedTransaction", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         std::string rules;
                         if (BeginCompletion(oTxInfo, oExtraInfo, rules) != 0) return 1;
                         TQVPayLoadPacket printing;
                         const int32_t type = oTxInfo.lTransactionType;
                         if (lRequestType == kAuthorisation) {
                           // The reference is set before SetPrintingInfo so the receipt data
                           // carries it.
                           oTxInfo.lTransRefNo = CurrentSequenceNumber();
                           printing.SetPrintingInfo(oTxInfo, rules);
                           // Rules are tried in order and the first that applies wins: refund,
                           // payment, under floor limit (not SWC and not a fallback to magstripe),
                           // referral, then decline; for example a purchase under the floor limit
                           // that fell back to magstripe skips the third rule and is referred if
                           // the scheme allows it and the card is neither petrol nor tapped.
                           if (offline_module::IsRefund(type)) {
                             ApproveLocally(oTxInfo, true, kAuthCodeMessage);
                           } else if (IsPayment(type)) {
                             ApproveLocally(oTxInfo, false, kAuthCodeMessage);
                           } else if (type != QVTRANSINFO_TT_SWC && oExtraInfo.bUnderFloorLimit &&
                                      oTxInfo.lForceOnline != QVTRANSINFO_FO_FALLBACKTOMAGSTRIPE) {
                             ApproveLocally(oTxInfo, false, kAuthCodeShortMessage);
                           } else if (ReferralsAllowed(CardConfig()) &&
                                      oTxInfo.lCardClass != QVTRANSINFO_CC_PETROL &&
                                      oTxInfo.lDataEntry != QVTRANSINFO_DE_TAPPED) {
                             Refer(oTxInfo, oExtraInfo);
                             // A referral carries no local approval, so any auth code already on
                             // the transaction is removed.
                             oTxInfo.strAuthCode.clear();
                           } else {
                             Decline(oTxInfo);
                           }
                         } else if (lRequestType == kSave) {
                           // 0 ends with success without storing again, 1 ends with failure, 2
                           // means a new voice authorisation; any other value falls through and is
                           // stored as it is.
                           const int32_t found = FindAndUpdateReferredTransaction(
                               oTxInfo.strAuthCode, oTxInfo, oExtraInfo);
                           if (found == 2) {
                             // Not referred offline before: stored as a voice authorisation
                             // of its own.
                             oTxInfo.lTransRefNo = CurrentSequenceNumber();
                             oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEVOICE;
                           }
                           // Printing info is taken after the lookup so it reflects the updated or
                           // newly referenced transaction.
                           printing.SetPrintingInfo(oTxInfo, rules);
                           if (found == 0) return 0;
                           if (found == 1) return 1;
                         }
                         // Reached for authorisations, for saves that returned 2 or another
                         // unlisted value, and for any other request type, which stores the
                         // transaction with no decision made here; verification is set from the
                         // mode, replacing any earlier value.
                         oTxInfo.lCustomerVerification = VerificationByMode(oTxInfo);
                         return StoreCompleted(oTxInfo, oExtraInfo);
                       });
}

int32_t TQVOfflineTransaction::CompleteChippedTransaction(int32_t lRequestType,
                                                          QVClientTransInfo& oTxInfo,
                                                          TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "CompleteChippedTransaction", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        std::string rules;
        if (BeginCompletion(oTxInfo, oExtraInfo, rules) != 0) return 1;
        TQVPayLoadPacket().SetPrintingInfo(oTxInfo, rules);
        oTxInfo.lTransRefNo = CurrentSequenceNumber();
        const int32_t type = oTxInfo.lTransactionType;
        const bool refund = offline_module::IsRefund(type);
        // Only a dipped refund or payment with no verification yet gets one from its mode; a
        // verification the PIN pad already set is kept.
        const bool dipped = oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED;
        if (dipped && (refund || IsPayment(type)) &&
            oTxInfo.lCustomerVerification == QVTRANSINFO_CV_NONE) {
          oTxInfo.lCustomerVerification = VerificationByMode(oTxInfo);
        }
        // YYMMDD from the chip is kept as YYMM.
        if (oTxInfo.strExpiryDate.size() == 6) oTxInfo.strExpiryDate.resize(4);

        // A save stores the transaction with the outcome it already carries and never reaches the
        // decision rules below.
        if (lRequestType == kSave) {
          const int32_t found =
              FindAndUpdateReferredTransaction(oTxInfo.strAuthCode, oTxInfo, oExtraInfo);
          if (found == 0) return 0;
          if (found == 1) return 1;
          if (found == 2) {
            oTxInfo.lTransRefNo = CurrentSequenceNumber();
            oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEVOICE;
          }
          return StoreCompleted(oTxInfo, oExtraInfo);
        }

        // The PIN pad's decision, with the first row that applies.
        const QVTRANSINFO_RESPONSECODE decided = oTxInfo.lResponseCode;
        const bool petrol = oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL;
        const bool over_floor = oTxInfo.lForceOnline == QVTRANSINFO_FO_OVERFLOORLIMIT;
        // A tapped card follows the PIN pad's decision alone: authorised is approved locally,
        // anything else is declined.
        if (oTxInfo.lDataEntry == QVTRANSINFO_DE_TAPPED) {
          if (decided == QVTRANSINFO_RC_AUTHORISED) {
            ApproveLocally(oTxInfo, refund, kAuthCodeShortMessage);
          } else {
            Decline(oTxInfo);
            oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
          }
        } else if (refund || IsPayment(type)) {
          ApproveLocally(oTxInfo, refund, kAuthCodeShortMessage);
        } else if (decided == QVTRANSINFO_RC_AUTHORISED ||
                   (decided == QVTRANSINFO_RC_REFERRED && petrol &&
                    oTxInfo.lCustomerVerification == QVTRANSINFO_CV_SIGNATURE && !over_floor)) {
          ApproveLocally(oTxInfo, false, kAuthCodeShortMessage);
        } else if (((decided == QVTRANSINFO_RC_REFERRED && !petrol) ||
                    (over_floor && decided == QVTRANSINFO_RC_DECLINED && !petrol)) &&
                   ReferralsAllowed(CardConfig())) {
          Refer(oTxInfo, oExtraInfo);
        } else {
          Decline(oTxInfo);
          oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
        }
        // Every outcome of the decision rules is stored, declines included.
        return StoreCompleted(oTxInfo, oExtraInfo);
      });
}

}  // namespace qvclient
