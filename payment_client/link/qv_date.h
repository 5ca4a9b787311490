// A calendar date (the Date values of the key file and the login's GMT date).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qvclient {

struct QvDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31

  bool operator==(const QvDate&) const = default;
  auto operator<=>(const QvDate&) const = default;

  // Eight digits YYYYMMDD that name a day of the calendar. False (and `out`
  // untouched) for any other text: a length other than 8, a sign, blanks,
  // month 13 or day 40 alike.
  static bool FromDigits(std::string_view digits, QvDate& out);
  static QvDate FromDays(std::chrono::sys_days days);

  std::chrono::sys_days Days() const;
  QvDate AddDays(int days) const;
  // "YYYYMMDD".
  std::string Format() const;
};

}  // namespace qvclient
