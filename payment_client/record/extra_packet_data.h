// The values one request needs beside the caller's transaction record: the
// results of the offline card configuration, values of the PIN-pad
// dialogue, the ids a transaction is stored and uploaded under, and flags of
// particular flows. The operation that starts a request makes a new object,
// hands it along with the record and releases it when the request ends.
#pragma once

#include <cstdint>
#include <string>

namespace qvclient {

class TQVExtraPacketData {
 public:
  TQVExtraPacketData() = default;
  TQVExtraPacketData(const TQVExtraPacketData&) = default;
  TQVExtraPacketData& operator=(const TQVExtraPacketData&) = default;
  // Overwrites the clear card number before its memory is released.
  ~TQVExtraPacketData();

  std::string strMerchantID;
  std::string strClientID;
  int32_t lCardReaderIndex = 0;
  std::string strIsoCurrCodeNumeric;
  int32_t lTrueDataEntry = 0;
  int32_t lFloorLimit = 0;
  int32_t lDataFieldsBitmap = 0;
  int32_t lAllowedTransactionsBitmap = 0;
  std::string strAllowedCurrencies;
  int32_t lLimitRecID = 0;     // 1-based LIMITS record in force; 0 for none
  int32_t lAcquirerRecID = 0;  // 1-based ACQUIRER record in force; 0 for none
  bool bUnderFloorLimit = false;
  bool bAllowPinBypass = false;
  int32_t lStandInFloorLimit = 0;
  int32_t lCashFloorLimit = 0;
  int32_t lStandInCashFloorLimit = 0;
  int32_t lMaxTransactionAmount = 0;
  int32_t lMaxCashAmount = 0;
  std::string strCardClass;
  bool bClearFallback = false;
  int32_t lFallbackResponse = 0;
  std::string strPacketType;
  bool bNoUsingMervascoReader = false;
  bool bQuillseyGiftCardTxn = false;
  bool bFuelTransaction = false;
  // The clear card number under end-to-end encryption; never logged.
  std::string strE2eeClearTextCardNumber;
  // The keyed hash of the clear card number that an offline transaction
  // record carries, so that stored records of one card can be found while
  // the card number itself is stored enciphered; empty for none.
  std::string strStoredPanHash;
};

}  // namespace qvclient
