// TQVOfflineTransaction: the payment client's own processing of card
// transactions while the switch cannot be reached. Its sources are split by
// area (offline_transaction_*.cpp); this part keeps the local authorisation
// code, the storing of decided transactions in the offline transaction file,
// the cumulative offline amounts of a card, and the updates of a stored
// transaction (cancel, confirm, referral).
//
// Stored records are found by identity: the merchant id and client id of the
// record's prefix and its transaction reference. Stored card numbers are
// enciphered, so a card's records are found through the keyed hash the
// record carries (pan_hash.h); a record without it never matches a card.
//
// Methods with a result return 0 on success (or their own codes) and 1 on
// failure with lErrorCode and strErrorMessage set; nothing is thrown to the
// caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {

class TQVOfflineTransaction {
 public:
  static constexpr int32_t kFileNotFound = 30194;
  static constexpr std::string_view kFileNotFoundText = "Offline transaction file not found";
  static constexpr int32_t kNotFound = 30195;
  static constexpr std::string_view kNotFoundText =
      "Offline transaction not found in offline transaction file";
  static constexpr int32_t kAlreadyCancelled = 7000;
  static constexpr std::string_view kAlreadyCancelledText =
      "This transaction has already been cancelled";
  static constexpr int32_t kAuthCodeEmpty = 30170;
  static constexpr std::string_view kAuthCodeEmptyText = "Authorisation code is empty";
  static constexpr int32_t kCannotDecline = 30171;
  static constexpr std::string_view kCannotDeclineText =
      "Cannot decline an already authorised transaction";
  static constexpr std::string_view kCancelledMessage = "TRANSACTION CANCELLED";
  static constexpr std::string_view kAuthCodeMessage = "AUTH CODE: ";
  static constexpr std::string_view kAuthorisedMessage = "AUTHORISED";
  // A till of this kind keeps no offline store.
  static constexpr std::string_view kNoStoreClientSuffix = "-TM";

  // Five digits from the amounts and the reference, the last a Luhn check
  // digit. Throws common::RuntimeFailure when the sum overflows 32 bits or
  // is negative; the caller's boundary reports it.
  static std::string GenerateLocalAuthCode(const QVClientTransInfo& oTxInfo);
  // Clamps the offline sequence number of the configuration folder; errors
  // are ignored.
  void InitialiseOfflineSeqNo();

  // Stores a decided transaction (response code 1, 2 or 3) in the offline
  // transaction file, or with bStoreOfflineTxsOnPed in the PIN entry
  // device's own store. Refuses a reference already stored in the file for
  // this merchant and client (30290).
  int32_t SaveTransactionToFile(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  // What the card `strPAN` spent in device-approved offline sales and cash
  // since its last approval of another kind in the file.
  int32_t GetCumulativeOfflineAmount(const std::string& strPAN, int32_t& lSaleTotal,
                                     int32_t& lCashTotal);

  int32_t CancelTransaction(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  int32_t ConfirmTransaction(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  // 0 a stored referral was found and updated, 2 none, 1 error.
  int32_t FindAndUpdateReferredTransaction(const std::string& strAuthCode,
                                           QVClientTransInfo& oTxInfo,
                                           TQVExtraPacketData& oExtraInfo);
  // Copies the properties from lDataEntry through strEmvIssuerScriptData.
  static void CopyTransactionDetails(const QVClientTransInfo& oSource, QVClientTransInfo& oTarget);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  // Called for each stored record of the current merchant and of
  // `client_id`, parsed; returns false to stop the pass.
  using Visit = std::function<bool(QVClientTransInfo& record, TQVExtraPacketData& extra)>;
  // One read pass over the file. 0 done, 1 error (set).
  int32_t ForEachRecord(const std::string& client_id, const Visit& visit);
  // Replaces the stored record of (merchant, client, reference) by the one
  // built from `oTxInfo` and `oExtraInfo`. 0 done; 1 error (set), 30195 when
  // it is no longer stored.
  int32_t Rewrite(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo,
                  const std::string& client_id, int32_t reference);
  // Hands the stored form of a save request (payload type 24) straight to
  // the PIN entry device's own store, packet type 49. 0 stored, `oTxInfo`
  // then holding what the device's save response carried; 1 error (set).
  int32_t SaveTransactionToDevice(const std::string& strPayload, QVClientTransInfo& oTxInfo);
  // The hash of a card number for stored records; throws on a secret that
  // cannot be used.
  std::string HashOf(const std::string& pan);
  void SetError(int32_t code, std::string_view message);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

// True when `client_id` names a till that keeps no offline store.
bool IsNoStoreClient(const std::string& client_id);

}  // namespace qvclient
