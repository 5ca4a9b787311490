// The two-digit dates of cards (YYMM and YYMMDD, on the stripe and in the
// transaction record) as calendar days.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qvclient::CardDates {

// A two-digit year above 60 is 19xx, any other 20xx: 6012 is December 2060,
// 6112 December 1961.
int32_t FullYear(int32_t lTwoDigitYear);

// The two characters at 0-based `offset` (those there are, near the end)
// read as a number: blanks, a sign and a fraction are allowed. Throws
// common::RuntimeFailure with the type-mismatch text when they are not one.
int32_t ReadPair(std::string_view text, std::size_t offset);

// The first day of the month, normalised as a calendar does: month 13 is
// January of the following year, month 0 December of the year before.
std::chrono::year_month MonthOf(int32_t lTwoDigitYear, int32_t lMonth);

// The day, normalised the same way; day 0 is the last day of the month before.
std::chrono::sys_days DayOf(int32_t lTwoDigitYear, int32_t lMonth, int32_t lDay);

// Today's local date, and the local date and time, from the process clock.
std::chrono::sys_days LocalToday();
std::chrono::local_seconds LocalNow();

}  // namespace qvclient::CardDates
