// TQVOfflineTransaction: updates of a stored offline transaction (cancel,
// confirm, referral). Each update replaces the stored record by the one
// rebuilt from the updated transaction in one locked rewrite of the file,
// so the transaction is never missing from it.
#include <string_view>

#include "common/mervasco_string.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/offline/transaction_file.h"

namespace qvclient {

namespace {

// Packet type under which offline records are built and parsed; ForEachRecord and Rewrite must use
// the same value, and the test builds its raw record with 4 as well.
constexpr int32_t kOfflineRecord = 4;
// Name of the last property CopyTransactionDetails copies; properties after it in Properties()
// order keep the target's values.
constexpr std::string_view kLastCopied = "strEmvIssuerScriptData";

}  // namespace

// Copies properties one by one in declared order and stops after the issuer script data; if no
// property has that name, every property is copied. Any exception ends the copy quietly, so the
// properties set before it stay set and the rest keep their old values.
void TQVOfflineTransaction::CopyTransactionDetails(const QVClientTransInfo& oSource,
                                                   QVClientTransInfo& oTarget) {
  try {
    for (const TransInfoProperty& p : QVClientTransInfo::Properties()) {
      p.set(oTarget, p.get(oSource));
      if (p.name == kLastCopied) break;
    }
  } catch (...) {
  }
}

// Reads each record of the transaction file in order, decrypting when the file is encrypted, and
// parses it as an offline record. Only records of the current merchant and the given till are
// passed to visit. A visit returning false stops the walk and the result is still 0; a failure to
// open, read or parse copies that object's error and returns 1.
int32_t TQVOfflineTransaction::ForEachRecord(const std::string& client_id, const Visit& visit) {
  const QVClientParms& parms = offline_module::Parms();
  const std::string merchant = offline_module::Control().GetCurrentMerchantID();
  TQVTransactionFile file;
  int32_t count = 0;
  if (file.OpenTransactionFile(parms.strOfflineTransFileLocation, true, count) != 0) {
    SetError(file.lErrorCode(), file.strErrorMessage());
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string line;
    if (file.GetNextRecord(line, parms.bOfflineEncryptTransFile) != 0) {
      SetError(file.lErrorCode(), file.strErrorMessage());
      return 1;
    }
    QVClientTransInfo record;
    record.InitFields();
    TQVExtraPacketData extra;
    TQVPayLoadPacket payload;
    // A fresh record and extra block are made for each line, so no field of an earlier record
    // carries into the next.
    if (payload.BreakOutPacket(kOfflineRecord, record, line, &extra) != 0) {
      SetError(payload.lErrorCode(), payload.strErrorMessage());
      return 1;
    }
    if (extra.strMerchantID != merchant || extra.strClientID != client_id) continue;
    if (!visit(record, extra)) break;
  }
  return 0;
}

// Builds the record from the updated transaction and swaps it for the stored one with the same
// merchant, till and reference in one ReplaceTransaction call, passing whether a backup location
// is set. The merchant is taken from oExtraInfo, so callers set it to the current merchant first.
// A call that completes without matching a record is reported as not found.
int32_t TQVOfflineTransaction::Rewrite(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo,
                                       const std::string& client_id, int32_t reference) {
  const QVClientParms& parms = offline_module::Parms();
  TQVPayLoadPacket payload;
  std::string record;
  if (payload.BuildPacket(kOfflineRecord, oTxInfo, record, &oExtraInfo) != 0) {
    SetError(payload.lErrorCode(), payload.strErrorMessage());
    return 1;
  }
  TQVTransactionFile file;
  bool found = false;
  if (file.ReplaceTransaction(
          parms.strOfflineTransFileLocation, !parms.strOfflineBackupTransFileLocation.empty(),
          parms.strOfflineBackupTransFileLocation, parms.bOfflineEncryptTransFile,
          offline_module::SameIdentity(oExtraInfo.strMerchantID, client_id, reference), record,
          &found) != 0) {
    SetError(file.lErrorCode(), file.strErrorMessage());
    return 1;
  }
  if (!found) {
    SetError(kNotFound, kNotFoundText);
    return 1;
  }
  return 0;
}

namespace {

// The search of cancel and confirm: the stored transaction of the current
// merchant, `client_id` and `reference`, parsed into the request's record
// (which holds the last record of that merchant and client read when none
// matches). 0 found, 2 not found, 1 error.
template <typename ForEach>
int32_t FindByReference(ForEach&& for_each, const std::string& client_id, int32_t reference,
                        QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo) {
  bool found = false;
  if (for_each(client_id, [&](QVClientTransInfo& record, TQVExtraPacketData& extra) {
        oTxInfo = record;
        const std::string hash = extra.strStoredPanHash;
        oExtraInfo.strMerchantID = extra.strMerchantID;
        oExtraInfo.strClientID = extra.strClientID;
        oExtraInfo.strStoredPanHash = hash;
        // Stopping on the first match means that, with duplicate records, the earliest in file
        // order is the one used.
        found = record.lTransRefNo == reference;
        return !found;
      }) != 0) {
    return 1;
  }
  return found ? 0 : 2;
}

}  // namespace

// A till without a store is answered at once with no file access. Otherwise the stored record
// found by the extra block's till and the request's reference replaces the request. After the
// already-cancelled check, it is rewritten as cancelled and authorised.
int32_t TQVOfflineTransaction::CancelTransaction(QVClientTransInfo& oTxInfo,
                                                 TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "CancelTransaction", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const TQVConnectionControl& control = offline_module::Control();
        if (IsNoStoreClient(control.GetCurrentClientID())) {
          oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
          oTxInfo.bTransactionCancelled = true;
          oTxInfo.strMessage = std::string(kCancelledMessage);
          return 0;
        }
        // Reference and till are taken before the search, because FindByReference overwrites both
        // the request and the extra block.
        const int32_t reference = oTxInfo.lTransRefNo;
        const std::string client = oExtraInfo.strClientID;
        TQVTransactionFile file;
        if (!file.DoesTransactionFileExist(offline_module::Parms().strOfflineTransFileLocation)) {
          SetError(kFileNotFound, kFileNotFoundText);
          return 1;
        }
        const int32_t found = FindByReference(
            [this](const std::string& c, const Visit& v) { return ForEachRecord(c, v); }, client,
            reference, oTxInfo, oExtraInfo);
        if (found == 1) return 1;
        if (found == 2) {
          SetError(kNotFound, kNotFoundText);
          return 1;
        }
        if (oTxInfo.bTransactionCancelled) {
          SetError(kAlreadyCancelled, kAlreadyCancelledText);
          return 1;
        }
        oTxInfo.strMessage = std::string(kCancelledMessage);
        oTxInfo.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
        oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
        oTxInfo.bTransactionCancelled = true;
        // Rewrite matches on this merchant; it is the current one, which the search also filtered
        // on.
        oExtraInfo.strMerchantID = control.GetCurrentMerchantID();
        return Rewrite(oTxInfo, oExtraInfo, client, reference);
      });
}

// Applies a decision to a stored transaction found the same way as cancel. The decision, auth code
// and till are captured first, since the search overwrites the request.
int32_t TQVOfflineTransaction::ConfirmTransaction(QVClientTransInfo& oTxInfo,
                                                  TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "ConfirmTransaction", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const TQVConnectionControl& control = offline_module::Control();
        const int32_t reference = oTxInfo.lTransRefNo;
        const std::string auth_code = oTxInfo.strAuthCode;
        const QVTRANSINFO_RESPONSECODE decision = oTxInfo.lResponseCode;
        const std::string client = oExtraInfo.strClientID;
        TQVTransactionFile file;
        if (!file.DoesTransactionFileExist(offline_module::Parms().strOfflineTransFileLocation)) {
          SetError(kFileNotFound, kFileNotFoundText);
          return 1;
        }
        const int32_t found = FindByReference(
            [this](const std::string& c, const Visit& v) { return ForEachRecord(c, v); }, client,
            reference, oTxInfo, oExtraInfo);
        if (found == 1) return 1;
        if (found == 2) {
          SetError(kNotFound, kNotFoundText);
          return 1;
        }
        // The checks run on the stored state. A referral can only be authorised with a code (else
        // 30170 in the test), and an authorised record cannot be declined (30171).
        const QVTRANSINFO_RESPONSECODE stored = oTxInfo.lResponseCode;
        const bool authorise = decision == QVTRANSINFO_RC_AUTHORISED;
        if (authorise && auth_code.empty() && stored == QVTRANSINFO_RC_REFERRED) {
          SetError(kAuthCodeEmpty, kAuthCodeEmptyText);
          return 1;
        }
        if (!authorise && stored == QVTRANSINFO_RC_AUTHORISED) {
          SetError(kCannotDecline, kCannotDeclineText);
          return 1;
        }
        // A coded authorisation of a referral becomes a voice authorisation whose message is the
        // prefix plus the code. Authorising an authorised or unconfirmed record sets authorised,
        // and declining a referred, declined or unconfirmed record sets declined. Any other pair,
        // such as a declined record asked to authorise, falls through and is rewritten with its
        // stored state.
        if (!auth_code.empty() && stored == QVTRANSINFO_RC_REFERRED && authorise) {
          oTxInfo.strAuthCode = auth_code;
          oTxInfo.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
          oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEVOICE;
          oTxInfo.strMessage = std::string(kAuthCodeMessage) + auth_code;
        } else if ((stored == QVTRANSINFO_RC_AUTHORISED || stored == QVTRANSINFO_RC_UNCONFIRMED) &&
                   authorise) {
          oTxInfo.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
        } else if ((stored == QVTRANSINFO_RC_REFERRED || stored == QVTRANSINFO_RC_DECLINED ||
                    stored == QVTRANSINFO_RC_UNCONFIRMED) &&
                   decision == QVTRANSINFO_RC_DECLINED) {
          oTxInfo.lResponseCode = QVTRANSINFO_RC_DECLINED;
        }
        oExtraInfo.strMerchantID = control.GetCurrentMerchantID();
        return Rewrite(oTxInfo, oExtraInfo, client, reference);
      });
}

// Finds a referred record of the current till that matches the re-presented transaction and turns
// it into a voice authorisation carrying the given code. Returns 2 without setting an error when
// none matches.
int32_t TQVOfflineTransaction::FindAndUpdateReferredTransaction(const std::string& strAuthCode,
                                                                QVClientTransInfo& oTxInfo,
                                                                TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "FindAndUpdateReferredTransaction", lErrorCode_, strErrorMessage_,
      int32_t{1}, [&]() -> int32_t {
        using common::MervascoString::SafeCLng;
        // The caller may pass the record's own code, which the copy of the
        // stored referral below overwrites.
        const std::string auth_code = strAuthCode;
        const TQVConnectionControl& control = offline_module::Control();
        TQVTransactionFile file;
        if (!file.DoesTransactionFileExist(offline_module::Parms().strOfflineTransFileLocation)) {
          SetError(kFileNotFound, kFileNotFoundText);
          return 1;
        }
        const std::string client = control.GetCurrentClientID();
        // The card is compared by its hash; an empty hash matches no record, so a card or record
        // without one is never found.
        const std::string hash = HashOf(oTxInfo.strPAN);
        QVClientTransInfo referral;
        std::string referral_hash;
        bool found = false;
        if (ForEachRecord(client, [&](QVClientTransInfo& t, TQVExtraPacketData& extra) {
              oExtraInfo.strMerchantID = extra.strMerchantID;
              oExtraInfo.strClientID = extra.strClientID;
              if (t.lResponseCode != QVTRANSINFO_RC_REFERRED) return true;
              // Amounts are compared as numbers through SafeCLng; the other fields must be equal
              // as stored.
              if (SafeCLng(t.strCashAmount) != SafeCLng(oTxInfo.strCashAmount) ||
                  SafeCLng(t.strSaleAmount) != SafeCLng(oTxInfo.strSaleAmount) ||
                  t.strIssueNo != oTxInfo.strIssueNo || t.strStartDate != oTxInfo.strStartDate ||
                  t.strExpiryDate != oTxInfo.strExpiryDate || hash.empty() ||
                  extra.strStoredPanHash != hash || t.lDataEntry != oTxInfo.lDataEntry ||
                  t.lTransactionType != oTxInfo.lTransactionType) {
                return true;
              }
              referral = t;
              referral_hash = extra.strStoredPanHash;
              found = true;
              return false;
            }) != 0) {
          return 1;
        }
        if (!found) return 2;
        // The stored referral's fields up to the issuer script data replace the request's,
        // including its reference and gratuity.
        CopyTransactionDetails(referral, oTxInfo);
        oTxInfo.strAuthCode = auth_code;
        oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEVOICE;
        oTxInfo.strMessage = std::string(kAuthorisedMessage);
        oTxInfo.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
        oExtraInfo.strMerchantID = control.GetCurrentMerchantID();
        oExtraInfo.strClientID = client;
        oExtraInfo.strStoredPanHash = referral_hash;
        // The stored reference is passed explicitly, since the request may have come with another
        // one, such as 0 in the test.
        return Rewrite(oTxInfo, oExtraInfo, client, referral.lTransRefNo);
      });
}

}  // namespace qvclient
