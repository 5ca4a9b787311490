/*
 * Turns the two-digit years, months and days read from card data into std::chrono calendar values,
 * and reads the local date and time from the process clock. MonthOf and DayOf build on FullYear
 * and let chrono arithmetic carry months and days that run past their range. LocalToday and
 * LocalNow share one conversion of a single clock reading.
 */
#include "payment_client/cards/card_dates.h"

#include <time.h>

#include <string>

#include "common/failure.h"
#include "payment_client/link/strict_number.h"
#include "platform/clock.h"

namespace qvclient::CardDates {
namespace {

constexpr int32_t kLastYearOf1900s = 60;
constexpr std::size_t kPairLength = 2;

}  // namespace

int32_t FullYear(int32_t lTwoDigitYear) {
  return lTwoDigitYear > kLastYearOf1900s ? 1900 + lTwoDigitYear : 2000 + lTwoDigitYear;
}

int32_t ReadPair(std::string_view text, std::size_t offset) {
  return StrictCLng(offset < text.size() ? text.substr(offset, kPairLength) : std::string_view());
}

std::chrono::year_month MonthOf(int32_t lTwoDigitYear, int32_t lMonth) {
  using namespace std::chrono;
  // Adding months to January carries any overflow into the year: year 25, month 13 gives January
  // 2025 plus 12 months, which is January 2026.
  return year_month(year(FullYear(lTwoDigitYear)), January) + months(lMonth - 1);
}

std::chrono::sys_days DayOf(int32_t lTwoDigitYear, int32_t lMonth, int32_t lDay) {
  using namespace std::chrono;
  // Days are added to the first of the month, so day 0 of month 3 in year 24 is 1 March 2024 minus
  // one day, which is 29 February.
  return sys_days(MonthOf(lTwoDigitYear, lMonth) / 1) + days(lDay - 1);
}

namespace {

struct tm LocalTm() {
  const time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) throw common::RuntimeFailure("Invalid date");
  return local;
}

std::chrono::sys_days DayOfTm(const struct tm& local) {
  using namespace std::chrono;
  return sys_days(year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
                  day(static_cast<unsigned>(local.tm_mday)));
}

}  // namespace

std::chrono::sys_days LocalToday() {
  return DayOfTm(LocalTm());
}

std::chrono::local_seconds LocalNow() {
  using namespace std::chrono;
  const struct tm local = LocalTm();
  return local_seconds(DayOfTm(local).time_since_epoch()) + hours(local.tm_hour) +
         minutes(local.tm_min) + seconds(local.tm_sec);
}

}  // namespace qvclient::CardDates
