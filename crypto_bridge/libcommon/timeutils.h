// Local date and time texts, parsing of a date or time text by a format of
// letter codes ("yyyyMMdd-HHmmss"), time stamps and a millisecond time
// value. The current time comes from platform::GetClock().
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vanticrypt {

// Seconds since 1970 (UTC) and milliseconds within that second.
struct TTime {
  uint32_t seconds = 0;
  uint32_t milliseconds = 0;

  void Clear() { seconds = milliseconds = 0; }
  bool operator==(const TTime& other) const {
    return this == &other || (seconds == other.seconds && milliseconds == other.milliseconds);
  }
  bool operator!=(const TTime& other) const { return !(*this == other); }
  // 1 when this time is later than `other`, -1 when earlier, else 0.
  int Compare(const TTime& other) const;
  bool operator>(const TTime& other) const { return Compare(other) > 0; }
  bool operator<(const TTime& other) const { return Compare(other) < 0; }

  // Milliseconds from this time to now; 0 (and an error entry) when this
  // time lies in the future.
  int64_t ElapsedMs() const;
  // Milliseconds from this time to `later`, with the same rule.
  int64_t DifferenceMs(const TTime& later) const;
};

// Fills `out` with the local time of `when` in `format` (the default format
// "dddd, dnn MMMM, yyyy" when null or empty). 0, or -1 when the local time
// cannot be computed.
int GetDate(time_t when, const char* format, std::string& out);
// The same into a caller's buffer, which must hold the whole text; also
// knows the code "ttttt" (seconds since 1970).
int GetDate(time_t when, const char* format, char* buffer, int32_t size);
// Parses fixed-position fields of `text` by `format`; 0 when refused. A
// date without a year is the most recent such date.
time_t GetTime(const char* text, const char* format);

// 0 (January) to 11 by the first three letters of `text`; -1 when none.
int GetMonthOfYear(const char* text);
// A day of the year (1-366) to a month index and a day of the month. Day
// 0 is the last day of the month before January (month -1, day 31).
void JulianToMonthDay(int two_digit_year, int julian_day, int& month, int& day);
// "st", "nd", "rd" or "th" for a day of the month.
const char* GetOrdinalSuffix(int day);
// Two-digit years: 60-99 are 1900s, below 60 the 2000s.
int ExpandYear(int year);

void GetNow(TTime& time);
// "yyyyMMdd-HHmmss-mmm" of now.
void GetTimestamp(std::string& out);
// "yyyy/MM/dd,HH:mm:ss.mmm," of now.
void GetCsvTimestamp(std::string& out);
// Local midnight starting the day of `when` (0 means now).
time_t GetStartOfDay(time_t when);
// Seconds since local midnight of `when` (0 means now).
time_t GetSecondsSinceMidnight(time_t when);

}  // namespace vanticrypt
