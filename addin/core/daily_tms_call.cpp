#include "addin/core/daily_tms_call.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "addin/core/addin_log.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/tms_call.h"
#include "common/mervasco_string.h"
#include "platform/clock.h"

namespace ccaddin::CreditCardCommon {

namespace {

constexpr size_t kDateLength = 8;

// Today's local date as the number YYYYMMDD.
int32_t Today() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

}  // namespace

void CheckDailyTmsCall() {
  try {
    const AddinSettings& settings = Settings();
    if (!settings.bDailyTmsCall) return;
    const std::string& last = settings.strLastTmsCallDate;
    if (!last.empty() && common::MervascoString::SafeCLng(last.substr(0, kDateLength)) >= Today())
      return;
    // A reason the script did not start goes to the add-in log, opened for
    // that line alone.
    const std::string folder = settings.strConfigFileLocation;
    TTmsCall call(TTmsCall::Variant::kAddin, [&folder](const std::string& error) {
      TAddinLog log;
      log.StartLog(folder, true);
      log.LogError(error);
      log.EndLog(true);
    });
    if (call.DoTmsCall(folder)) TCcAddinRegistry().SaveLastTmsCallDate();
  } catch (...) {
  }
}

}  // namespace ccaddin::CreditCardCommon
