// TQVOfflineStatus: the running totals since the client went offline,
// "offlinestatus.ini" in the offline card configuration folder, section
// "GENERAL": Value (sale plus cash, minor units), NumTransactions and
// StartTime ("YYYYMMDD" of the first offline transaction, or empty), and the
// check of one more offline transaction against the card configuration's
// limits. Reads and writes report nothing (a read gives 0, a lost write
// changes nothing); every write is one locked read-change-publish of the
// file, so the keys change together or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientTransInfo;

class TQVOfflineStatus {
 public:
  static constexpr std::string_view kFileName = "offlinestatus.ini";
  static constexpr std::string_view kSection = "GENERAL";

  static constexpr int32_t kLimitReached = 30236;
  static constexpr std::string_view kLimitReachedText =
      "Maximum offline transaction processing reached";
  static constexpr std::string_view kMaxValueLine = "Max offline value exceeded";
  static constexpr std::string_view kMaxTransactionsLine =
      "Max number of offline transactions reached";
  static constexpr std::string_view kMaxDaysLine = "Max number of days in offline mode reached";

  void GetCurrentSettings(const std::string& strConfigFileLocation);
  // Writes Value and NumTransactions, and StartTime when `strStartTime` is
  // not empty. False when nothing could be written.
  bool SetSettings(const std::string& strConfigFileLocation, int32_t lValue,
                   int32_t lNoTransactions, const std::string& strStartTime = "");
  // Value 0, NumTransactions 0, StartTime empty.
  bool ResetSettings(const std::string& strConfigFileLocation);
  // Adds one transaction of `lAmount` to the totals in one locked step, and
  // sets StartTime to `strToday` when none is stored. False (nothing
  // written) when the file cannot be written or a total would overflow.
  bool AddTransaction(const std::string& strConfigFileLocation, int32_t lAmount,
                      const std::string& strToday);
  // 0 when one more offline transaction of `lTxnValue` stays within the
  // limits; 1 when it is refused (30236) or a limit cannot be read (its code
  // and text), with one error line in the client log.
  int32_t IsOfflineTransactionAllowed(const std::string& strConfigFileLocation, int32_t lTxnValue);

  // Today's local date as "YYYYMMDD", from the process's clock.
  static std::string Today();

  int32_t lValue() const { return lValue_; }
  int32_t lNumTransactions() const { return lNumTransactions_; }
  const std::string& strStartTime() const { return strStartTime_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  // The members for late binding, in interface order: the four methods,
  // then the read-only properties.
  static const platform::automation::MemberTable<TQVOfflineStatus>& Members();

 private:
  void Refuse(int32_t code, const std::string& message, std::string_view line);

  int32_t lValue_ = 0;
  int32_t lNumTransactions_ = 0;
  std::string strStartTime_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

// The running totals after an authorisation that ended with a response
// code: in offline mode one more transaction of the record's sale plus cash
// amount, with today as the start date when none is stored; online the
// totals start again from nothing. Each is one locked step on the file in
// `strOfflineConfigFileLocation`. Failures are silent, as the totals' own
// writes are: false when nothing was written (the file could not be written,
// or a total would overflow).
bool UpdateRunningTotalsAfterAuthorisation(const std::string& strOfflineConfigFileLocation,
                                           const QVClientTransInfo& oTxInfo, bool bInOfflineMode);

}  // namespace qvclient
