/*
 * Converts QvDate to and from eight-digit text and std::chrono day counts; AddDays goes through
 * sys_days, so month and year ends roll over.
 */
#include "payment_client/link/qv_date.h"

#include <cstdio>

namespace qvclient {

bool QvDate::FromDigits(std::string_view digits, QvDate& out) {
  if (digits.size() != 8) return false;
  // Digits only, so a sign or blank fails here before any number is built.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  auto number = [&](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from; i < from + count; ++i) n = n * 10 + (digits[i] - '0');
    return n;
  };
  // The chrono date checks the calendar: 20271301 has month 13 and 20230229 day 29 of a non-leap
  // February, so ok() is false and `out` stays untouched.
  const std::chrono::year_month_day ymd{std::chrono::year(number(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(6, 2)))};
  if (!ymd.ok()) return false;
  out = QvDate{number(0, 4), number(4, 2), number(6, 2)};
  return true;
}

QvDate QvDate::FromDays(std::chrono::sys_days days) {
  const std::chrono::year_month_day ymd{days};
  return QvDate{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::chrono::sys_days QvDate::Days() const {
  return std::chrono::sys_days{std::chrono::year(year) /
                               std::chrono::month(static_cast<unsigned>(month)) /
                               std::chrono::day(static_cast<unsigned>(day))};
}

// 20271231 plus 1 gives 20280101; a negative count goes back.
QvDate QvDate::AddDays(int days) const {
  return FromDays(Days() + std::chrono::days(days));
}

std::string QvDate::Format() const {
  char text[40];
  // Each part is zero-padded, so year 5, month 3, day 7 gives "00050307"; three ints always fit
  // the 40 bytes.
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

}  // namespace qvclient
