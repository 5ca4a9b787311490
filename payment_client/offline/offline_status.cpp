/*
 * Keeps the running totals of offline transactions in an INI file in the offline folder, and
 * decides whether one more offline transaction fits the card configuration's limits. Every method
 * calls StatusFilePath first. When it returns empty, reads give zeros and writes return false, and
 * neither touches the disk. Reads take a snapshot of the file. Each write is one
 * platform::UpdateProfile call whose callback reads the current keys and stages changes, so a
 * false callback or a refused publish leaves the file as it was. IsOfflineTransactionAllowed reads
 * the limits, then the totals through GetCurrentSettings, then checks value, count and days in
 * that order, and each refusal goes through Refuse.
 */
#include "payment_client/offline/offline_status.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/record/trans_info.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace qvclient {

namespace {

// Buffer size given to every GetString read of the status file.
constexpr int64_t kBuffer = 10000;
// Class name handed to common::Guard, which puts it into the error text, as in
// "TQVOfflineStatus.IsOfflineTransactionAllowed() Failed - Overflow".
constexpr char kClass[] = "TQVOfflineStatus";
constexpr char kNoObject[] = "Object variable or With block variable not set";

// The status file in `folder`, resolved once; empty when the folder is
// missing in every letter case, where nothing can be read or written: the
// answer is then taken without a lock, and while the folder stays missing
// without resolving or scanning again (every sale resets the totals).
std::string StatusFilePath(const std::string& folder) {
  static std::mutex mutex;
  // Allocated once and never deleted, so the memo is never destroyed at exit; the mutex above
  // serialises every use of it.
  static auto* missing = new platform::MissingFolderMemo();
  if (folder.empty()) return {};
  const std::lock_guard lock(mutex);
  // A folder already remembered as missing answers at once, without a stat call.
  if (missing->Missing(folder)) return {};
  std::string path = OfflineFilePath(folder, TQVOfflineStatus::kFileName);
  const std::string dir = platform::DirName(path);
  struct stat st {};
  // An existing directory gives the path; something that exists but is not a directory gives empty
  // and is not remembered.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? path : std::string();
  // Only ENOENT is remembered; any other stat failure gives empty this time and is tried again on
  // the next call.
  if (errno == ENOENT) missing->Remember(folder, dir);
  return {};
}

int32_t ReadNumber(const platform::IniSnapshot& ini, std::string_view key) {
  return common::MervascoString::SafeCLng(
      ini.GetString(TQVOfflineStatus::kSection, key, "", kBuffer));
}

// Days since 1970-01-01 of a date whose month and day may lie outside their
// ranges: they carry over into the next month or year, as the date builder
// of the runtime did.
int64_t SerialDays(int64_t year, int64_t month, int64_t day) {
  // Carries whole years out of month: month 14 of 2015 gives year 2016, and month 0 of 2015 gives
  // (12 - 0) / 12 = 1 year back, 2014; the next line folds these to 2 and 12.
  year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
  month = ((month - 1) % 12 + 12) % 12 + 1;
  const std::chrono::sys_days first{std::chrono::year{static_cast<int>(year)} /
                                    std::chrono::month{static_cast<unsigned>(month)} /
                                    std::chrono::day{1}};
  // The day is an offset from the first of the month, so day 33 of February 2015 is 1 February
  // plus 32 days, that is 5 March.
  return first.time_since_epoch().count() + day - 1;
}

// Empty text gives 0; any character other than a digit throws the type mismatch that common::Guard
// turns into a refusal.
int64_t DigitsOf(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
    value = value * 10 + (c - '0');
  }
  return value;
}

std::tm LocalNow() {
  // Time comes from platform::GetClock, so a fixed clock also fixes Today and the days check;
  // localtime_r converts it in the process's time zone.
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string TQVOfflineStatus::Today() {
  const std::tm local = LocalNow();
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

void TQVOfflineStatus::GetCurrentSettings(const std::string& strConfigFileLocation) {
  const std::string path = StatusFilePath(strConfigFileLocation);
  // Any exception is swallowed, so a failed read can leave the fields partly from this read and
  // partly from before.
  try {
    // What dead writers left goes when the lock is free at once: a writer
    // holding it removes them itself.
    if (!path.empty()) platform::RemoveLeftOverTemporaries(path, platform::Millis(0));
    // With no path the snapshot is empty, so the fields read as 0, 0 and empty.
    const platform::IniSnapshot ini =
        path.empty() ? platform::IniSnapshot() : platform::IniSnapshot::Read(path);
    lValue_ = ReadNumber(ini, "Value");
    lNumTransactions_ = ReadNumber(ini, "NumTransactions");
    strStartTime_ = ini.GetString(kSection, "StartTime", "", kBuffer);
  } catch (...) {
  }
}

bool TQVOfflineStatus::SetSettings(const std::string& strConfigFileLocation, int32_t lValue,
                                   int32_t lNoTransactions, const std::string& strStartTime) {
  const std::string path = StatusFilePath(strConfigFileLocation);
  if (path.empty()) return false;
  try {
    // The result is ok only when the callback returned true and the file was published; otherwise
    // every key stays as it was.
    return platform::UpdateProfile(
               path,
               [&](const platform::IniSnapshot&, platform::IniChanges& changes) {
                 // The && chain stops at the first failed Set and makes the callback false; an
                 // empty strStartTime keeps whatever StartTime is stored.
                 return changes.Set(kSection, "Value", std::to_string(lValue)) &&
                        changes.Set(kSection, "NumTransactions", std::to_string(lNoTransactions)) &&
                        (strStartTime.empty() || changes.Set(kSection, "StartTime", strStartTime));
               })
        .ok();
  } catch (...) {
    return false;
  }
}

bool TQVOfflineStatus::ResetSettings(const std::string& strConfigFileLocation) {
  const std::string path = StatusFilePath(strConfigFileLocation);
  if (path.empty()) return false;
  try {
    return platform::UpdateProfile(path,
                                   [](const platform::IniSnapshot&, platform::IniChanges& changes) {
                                     return changes.Set(kSection, "Value", "0") &&
                                            changes.Set(kSection, "NumTransactions", "0") &&
                                            changes.Set(kSection, "StartTime", "");
                                   })
        .ok();
  } catch (...) {
    return false;
  }
}

bool TQVOfflineStatus::AddTransaction(const std::string& strConfigFileLocation, int32_t lAmount,
                                      const std::string& strToday) {
  const std::string path = StatusFilePath(strConfigFileLocation);
  if (path.empty()) return false;
  try {
    return platform::UpdateProfile(
               path,
               [&](const platform::IniSnapshot& ini, platform::IniChanges& changes) {
                 // Sums are taken in 64 bits so the range check sees the true result: 2147483000
                 // plus 1000 is above the int32 maximum, and the callback returns false.
                 const int64_t value = int64_t{ReadNumber(ini, "Value")} + lAmount;
                 const int64_t count = int64_t{ReadNumber(ini, "NumTransactions")} + 1;
                 if (value > std::numeric_limits<int32_t>::max() ||
                     value < std::numeric_limits<int32_t>::min() ||
                     count > std::numeric_limits<int32_t>::max()) {
                   return false;
                 }
                 // StartTime is written only when none is stored, so the first offline day stays
                 // however many transactions follow.
                 const bool no_start = ini.GetString(kSection, "StartTime", "", kBuffer).empty();
                 return changes.Set(kSection, "Value", std::to_string(value)) &&
                        changes.Set(kSection, "NumTransactions", std::to_string(count)) &&
                        (!no_start || changes.Set(kSection, "StartTime", strToday));
               })
        .ok();
  } catch (...) {
    return false;
  }
}

void TQVOfflineStatus::Refuse(int32_t code, const std::string& message, std::string_view line) {
  lErrorCode_ = code;
  strErrorMessage_ = message;
  auto& log = QVClient::State().oLog;
  if (log) log->Logit(std::string(line), true);
}

int32_t TQVOfflineStatus::IsOfflineTransactionAllowed(const std::string& strConfigFileLocation,
                                                      int32_t lTxnValue) {
  // On an exception Guard returns 1 and fills lErrorCode_ and strErrorMessage_, the text reading
  // like "TQVOfflineStatus.IsOfflineTransactionAllowed() Failed - Type mismatch".
  return common::Guard(
      kClass, "IsOfflineTransactionAllowed", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const auto& control = QVClient::State().oConnectionControl;
        if (!control) throw common::RuntimeFailure(kNoObject);
        int32_t max_value = 0;
        int32_t max_transactions = 0;
        int32_t max_days = 0;
        TQVCardConfiguration config;
        // A nonzero return means the limits could not be read; its code and text are passed on,
        // 30137 when there is no limits file.
        if (config.GetMaxOfflineLimits(strConfigFileLocation, control->GetCurrentMerchantID(),
                                       control->GetCurrentClientID(), max_value, max_transactions,
                                       max_days) != 0) {
          // A limit that cannot be read refuses: the till must not run on
          // without the limits it was given.
          Refuse(config.lErrorCode(), config.strErrorMessage(), config.strErrorMessage());
          return 1;
        }
        GetCurrentSettings(strConfigFileLocation);
        // Widened before adding; a sum outside int32 throws Overflow, which Guard turns into a
        // refusal.
        const int64_t value = int64_t{lValue_} + lTxnValue;
        if (value > std::numeric_limits<int32_t>::max() ||
            value < std::numeric_limits<int32_t>::min()) {
          throw common::RuntimeFailure(common::kRuntimeOverflow);
        }
        // A limit of 0 or below means no limit; reaching it exactly is allowed: 9000 + 1000
        // against 10000 passes, 9000 + 1001 is refused.
        if (max_value > 0 && value > max_value) {
          Refuse(kLimitReached, std::string(kLimitReachedText), kMaxValueLine);
          return 1;
        }
        if (lNumTransactions_ == std::numeric_limits<int32_t>::max()) {
          throw common::RuntimeFailure(common::kRuntimeOverflow);
        }
        // With a limit of 5, a stored count of 4 allows one more and a count of 5 refuses.
        if (max_transactions > 0 && lNumTransactions_ + 1 > max_transactions) {
          Refuse(kLimitReached, std::string(kLimitReachedText), kMaxTransactionsLine);
          return 1;
        }
        // A start date of any length but eight, empty included, skips the days check; eight
        // characters with a non-digit throw through DigitsOf.
        if (strStartTime_.size() == 8 && max_days > 0) {
          const std::string_view start = strStartTime_;
          const int64_t start_days =
              SerialDays(DigitsOf(start.substr(0, 4)), DigitsOf(start.substr(4, 2)),
                         DigitsOf(start.substr(6, 2)));
          const std::tm local = LocalNow();
          const int64_t today = SerialDays(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
          // Refused only when more than max_days have passed: with 3 and today 5 March 2015, a
          // start of 2 March gives 3 and passes, 1 March gives 4.
          if (today - start_days > max_days) {
            Refuse(kLimitReached, std::string(kLimitReachedText), kMaxDaysLine);
            return 1;
          }
        }
        return 0;
      });
}

bool UpdateRunningTotalsAfterAuthorisation(const std::string& strOfflineConfigFileLocation,
                                           const QVClientTransInfo& oTxInfo, bool bInOfflineMode) {
  TQVOfflineStatus status;
  if (!bInOfflineMode) return status.ResetSettings(strOfflineConfigFileLocation);
  // Sale and cash are summed in 64 bits, and text SafeCLng cannot read counts as 0, so a sale of
  // 500 with cash "x" adds 500.
  const int64_t amount = int64_t{common::MervascoString::SafeCLng(oTxInfo.strSaleAmount)} +
                         common::MervascoString::SafeCLng(oTxInfo.strCashAmount);
  // Out of int32 range returns false before AddTransaction runs, so the file does not change.
  if (amount > std::numeric_limits<int32_t>::max() ||
      amount < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  return status.AddTransaction(strOfflineConfigFileLocation, static_cast<int32_t>(amount),
                               TQVOfflineStatus::Today());
}

const platform::automation::MemberTable<TQVOfflineStatus>& TQVOfflineStatus::Members() {
  using namespace platform::automation;
  using C = TQVOfflineStatus;
  // Built once on first call; AddTransaction and Today are not listed, so late-bound callers
  // cannot reach them.
  static const MemberTable<C> table = {
      Method<&C::GetCurrentSettings>("GetCurrentSettings"),
      Method<&C::SetSettings>("SetSettings", 1),  // strStartTime may be left out
      Method<&C::ResetSettings>("ResetSettings"),
      Method<&C::IsOfflineTransactionAllowed>("IsOfflineTransactionAllowed"),
      ReadOnly<&C::lValue>("lValue"),
      ReadOnly<&C::lNumTransactions>("lNumTransactions"),
      ReadOnly<&C::strStartTime>("strStartTime"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

}  // namespace qvclient
