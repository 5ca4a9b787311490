/*
 * Formats local times by replacing letter codes in a format string, parses fixed-position date and
 * time fields back into time_t, and builds time stamps from the platform wall clock. Format does
 * the code replacement for both GetDate overloads. GetTime reads each field at the offset its code
 * has in the format, starting from today's local midnight. GetStartOfDay round-trips through both,
 * formatting the day and parsing it with a zero time. Errors are logged through VC_LOG and
 * reported as -1 or 0.
 */
#include "crypto_bridge/libcommon/timeutils.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/textutils.h"
#include "platform/clock.h"

namespace vanticrypt {

namespace {

constexpr const char* kDefaultFormat = "dddd, dnn MMMM, yyyy";
constexpr const char* kTimestampFormat = "yyyyMMdd-HHmmss";
constexpr const char* kTimestampMillis = "-%03d";
constexpr const char* kCsvTimestampFormat = "yyyy/MM/dd,HH:mm:ss";
constexpr const char* kCsvTimestampMillis = ".%03d,";
constexpr const char* kDayFormat = "yyyyMMdd";
constexpr const char* kMidnight = "000000";
constexpr const char* kDayAndTimeFormat = "yyyyMMddHHmmss";

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr int kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Length of a short day or month name, and also the number of characters a month name field takes
// when parsing.
constexpr std::size_t kAbbreviation = 3;
// GetTime reads at most this many characters of the format.
constexpr std::size_t kMaxParseFormat = 127;

// Placeholders that keep the names out of the code replacement.
constexpr const char* kDayPlaceholder = "%1%";
// None of the placeholders holds a code letter, so the number replacements that follow leave them
// alone.
constexpr const char* kShortDayPlaceholder = "%S1%";
constexpr const char* kMonthPlaceholder = "%2%";
constexpr const char* kShortMonthPlaceholder = "%S2%";

// Log texts.
constexpr const char* kLocaltimeFailed = "localtime(%d) failed.";
constexpr const char* kBufferTooSmall = "buffer of %d not big enough, should be at least %d.";
constexpr const char* kInvalidYear = "JulianToMonthDay: Invalid twoDigitYear.";
constexpr const char* kInvalidDay = "JulianToMonthDay: Invalid julianDay.";
constexpr const char* kInTheFuture = "Time compared against is in the future.";
constexpr const char* kTextTooShort = "Text '%s' too short for format '%s'.";

bool Empty(const char* text) {
  return text == nullptr || *text == '\0';
}

std::string Number(const char* format, long value) {
  char text[32];
  // 32 characters hold any long in decimal, so snprintf does not truncate here.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Replace(std::string& text, std::string_view code, std::string_view value) {
  // text changes only when ReplaceString returns a value.
  if (text.find(code) == std::string::npos) return;
  if (auto replaced = ReplaceString(text, code, value)) text = std::move(*replaced);
}

bool LocalTime(time_t when, std::tm& out) {
  // localtime_r fills the caller's tm instead of a shared static one; a failure is logged with the
  // NoDate flag.
  if (localtime_r(&when, &out) != nullptr) return true;
  VC_LOG(LOG_ERROR, NoDate, kLocaltimeFailed, static_cast<int>(when));
  return false;
}

time_t NowSeconds() {
  TTime now;
  GetNow(now);
  return static_cast<time_t>(now.seconds);
}

// Every code replaced in turn, longer codes before the shorter ones they
// contain; names go in last through placeholders.
std::string Format(const std::tm& t, time_t when, const char* format, bool seconds_code) {
  // A null or empty format falls back to kDefaultFormat.
  std::string out = Empty(format) ? kDefaultFormat : format;
  // 12-hour clock: hour 0 shows as 12 and hour 13 as 1.
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  if (seconds_code) Replace(out, "ttttt", Number("%ld", static_cast<long>(when)));
  Replace(out, "jjj", Number("%03ld", t.tm_yday + 1));
  // Two-letter codes go before one-letter ones: replacing "h" first would turn "hh" at 13:00 into
  // " 1 1".
  Replace(out, "hh", Number("%02ld", hour12));
  Replace(out, "h", Number("%2ld", hour12));
  Replace(out, "HH", Number("%02ld", t.tm_hour));
  Replace(out, "H", Number("%2ld", t.tm_hour));
  Replace(out, "mm", Number("%02ld", t.tm_min));
  Replace(out, "m", Number("%2ld", t.tm_min));
  Replace(out, "ss", Number("%02ld", t.tm_sec));
  Replace(out, "s", Number("%2ld", t.tm_sec));
  // Names go in as placeholders now and are filled in last, because a name put in directly would
  // lose letters to later codes: the "d" of "Saturday" to the day number, or the "M" of "May" to
  // the month number.
  Replace(out, "dddd", kDayPlaceholder);
  Replace(out, "ddd", kShortDayPlaceholder);
  Replace(out, "dd", Number("%02ld", t.tm_mday));
  Replace(out, "d", Number("%2ld", t.tm_mday));
  Replace(out, "MMMM", kMonthPlaceholder);
  Replace(out, "MMM", kShortMonthPlaceholder);
  Replace(out, "MM", Number("%02ld", t.tm_mon + 1));
  Replace(out, "M", Number("%2ld", t.tm_mon + 1));
  Replace(out, "yyyy", Number("%04ld", t.tm_year + 1900));
  Replace(out, "yy", Number("%02ld", (t.tm_year + 1900) % 100));
  // am and pm go in after the minute codes, so their "m" is never taken for minutes.
  Replace(out, "ap", t.tm_hour >= 12 ? "pm" : "am");
  Replace(out, "AP", t.tm_hour >= 12 ? "PM" : "AM");
  // "nn" gives the suffix of the day of the month, so "dnn" on day 1 is " 1st".
  Replace(out, "nn", GetOrdinalSuffix(t.tm_mday));
  const std::string_view month = kMonthNames[t.tm_mon];
  const std::string_view day = kDayNames[t.tm_wday];
  Replace(out, kMonthPlaceholder, month);
  Replace(out, kShortMonthPlaceholder, month.substr(0, kAbbreviation));
  Replace(out, kDayPlaceholder, day);
  Replace(out, kShortDayPlaceholder, day.substr(0, kAbbreviation));
  return out;
}

void Stamp(const char* format, const char* millis_format, std::string& out) {
  TTime now;
  GetNow(now);
  GetDate(static_cast<time_t>(now.seconds), format, out);
  char millis[16];
  // now.milliseconds is below 1000, so three digits suffice: 123 ms gives "-123" or ".123,".
  std::snprintf(millis, sizeof millis, millis_format, static_cast<int>(now.milliseconds));
  out += millis;
}

}  // namespace

// ---- TTime --------------------------------------------------------------------

int TTime::Compare(const TTime& other) const {
  // Equal times give 0 at once; otherwise seconds decide, and milliseconds only within the same
  // second.
  if (*this == other) return 0;
  if (seconds != other.seconds) return seconds > other.seconds ? 1 : -1;
  return milliseconds > other.milliseconds ? 1 : -1;
}

int64_t TTime::ElapsedMs() const {
  TTime now;
  GetNow(now);
  return DifferenceMs(now);
}

int64_t TTime::DifferenceMs(const TTime& later) const {
  const int order = Compare(later);
  if (order == 0) return 0;
  // A start later than `later` is logged and counted as 0 rather than as a negative span.
  if (order > 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kInTheFuture);
    return 0;
  }
  // Both parts are widened to int64_t before subtracting, so a smaller millisecond part cannot
  // wrap the unsigned fields: 53.123 to 55.100 gives 2 * 1000 + 100 - 123 = 1977.
  return (static_cast<int64_t>(later.seconds) - seconds) * 1000 +
         static_cast<int64_t>(later.milliseconds) - milliseconds;
}

// ---- formatting -------------------------------------------------------------

int GetDate(time_t when, const char* format, std::string& out) {
  std::tm t{};
  if (!LocalTime(when, t)) return -1;
  // Format is called without the seconds code here, so "ttttt" stays in the text as typed.
  out = Format(t, when, format, false);
  return 0;
}

int GetDate(time_t when, const char* format, char* buffer, int32_t size) {
  if (when < 0 || buffer == nullptr || size <= 0) {
    VC_LOG_NULL_ARGS("GetDate");
    return -1;
  }
  // The buffer is emptied before the later refusals, so a caller sees empty text when -1 comes
  // back after this point.
  buffer[0] = '\0';
  const char* used = Empty(format) ? kDefaultFormat : format;
  const auto format_length = static_cast<int32_t>(std::strlen(used));
  // A first, cheap check before any conversion: the buffer must exceed the format's own length.
  // With "yyyyMMdd" and size 8 it is refused, and the log asks for 8, the format length.
  if (size <= format_length) {
    VC_LOG(LOG_ERROR, NoDate, kBufferTooSmall, size, format_length);
    return -1;
  }
  std::tm t{};
  if (!LocalTime(when, t)) return -1;
  const std::string text = Format(t, when, used, true);
  // Names and numbers can make the text longer than its format.
  if (text.size() >= static_cast<std::size_t>(size)) {
    // The log then asks for the text length plus its terminator, 9 for "Saturday".
    VC_LOG(LOG_ERROR, NoDate, kBufferTooSmall, size, static_cast<int32_t>(text.size() + 1));
    return -1;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// ---- parsing ------------------------------------------------------------------

time_t GetTime(const char* text, const char* format) {
  if (Empty(text) || Empty(format)) {
    VC_LOG_NULL_ARGS("GetTime");
    return 0;
  }
  const time_t now = NowSeconds();
  std::tm t{};
  if (!LocalTime(now, t)) return 0;
  // Fields the format leaves out keep today's date and midnight; tm_isdst -1 lets mktime decide on
  // daylight saving time.
  t.tm_sec = t.tm_min = t.tm_hour = 0;
  t.tm_isdst = -1;

  // work is a private copy so that find can blank out the codes it has read.
  std::string work(format, strnlen(format, kMaxParseFormat));
  const std::size_t text_length = std::strlen(text);
  bool too_short = false;
  // Finds `code` in the work copy, blanks it out so that a shorter code
  // cannot match inside it, and gives the field's place in `text`.
  auto find = [&](std::string_view code, std::size_t width, const char*& field) {
    const std::size_t at = work.find(code);
    if (at == std::string::npos) return false;
    work.replace(at, code.size(), code.size(), ' ');
    // A field that would run past the end of text marks the whole parse as refused, though the
    // other fields are still read; the refusal is reported after them all.
    if (at + width > text_length) {
      too_short = true;
      return false;
    }
    // Fields sit at fixed positions: a field starts where its code starts in the format, so
    // "ddMMMMyyyy" reads the year from offsets 6 to 9 of "12Dec 2026", although "Dec" is shorter
    // than "MMMM".
    field = text + at;
    return true;
  };
  const char* field = nullptr;
  bool year_given = false;
  bool date_given = false;
  if (find("yyyy", 4, field)) {
    t.tm_year = antoi(field, 4) - 1900;
    year_given = true;
  }
  // Only a "yy" that is not part of "yyyy" is found here, since "yyyy" was blanked; the two digits
  // go through ExpandYear.
  if (find("yy", 2, field)) {
    t.tm_year = ExpandYear(antoi(field, 2)) - 1900;
    year_given = true;
  }
  // The day of the year is read after the year fields, so the leap-year rule uses the year just
  // parsed; an invalid day leaves today's month and day. Day 0 gives month -1, which mktime
  // normalises to December of the year before.
  if (find("jjj", 3, field)) {
    int month = t.tm_mon, day = t.tm_mday;
    JulianToMonthDay((t.tm_year + 1900) % 100, antoi(field, 3), month, day);
    t.tm_mon = month;
    t.tm_mday = day;
    date_given = true;
  }
  for (const char* code : {"MMMM", "MMM"}) {
    // Both name codes read the first three letters; once "MMMM" is blanked, "MMM" cannot match
    // inside it.
    if (find(code, kAbbreviation, field)) {
      t.tm_mon = GetMonthOfYear(field);
      date_given = true;
    }
  }
  if (find("MM", 2, field)) {
    t.tm_mon = antoi(field, 2) - 1;
    date_given = true;
  }
  if (find("dd", 2, field)) {
    t.tm_mday = antoi(field, 2);
    date_given = true;
  }
  // The search is case-sensitive, so "mm" (minutes) and "MM" (months) are separate codes.
  if (find("HH", 2, field)) t.tm_hour = antoi(field, 2);
  if (find("mm", 2, field)) t.tm_min = antoi(field, 2);
  if (find("ss", 2, field)) t.tm_sec = antoi(field, 2);
  if (too_short) {
    VC_LOG(LOG_ERROR, 0, kTextTooShort, text, format);
    return 0;
  }

  time_t result = std::mktime(&t);
  // A date without a year is the most recent such date.
  if (date_given && !year_given && result > now) {
    // Example: on 1 December 2026, "1212" with "MMdd" gives 12 December 2026, which lies in the
    // future, so 12 December 2025 is returned; a date at today's midnight is not later than now
    // and is kept.
    t.tm_year -= 1;
    t.tm_isdst = -1;
    result = std::mktime(&t);
  }
  return result;
}

int GetMonthOfYear(const char* text) {
  if (Empty(text)) {
    VC_LOG_NULL_ARGS("GetMonthOfYear");
    return -1;
  }
  for (int month = 0; month < 12; ++month) {
    // strncmp is case-sensitive and stops at the end of a shorter text, so "dec" and "De" match no
    // month while "Decimal" gives 11.
    if (std::strncmp(text, kMonthNames[month], kAbbreviation) == 0) return month;
  }
  return -1;
}

void JulianToMonthDay(int two_digit_year, int julian_day, int& month, int& day) {
  if (two_digit_year < 0 || two_digit_year > 99) {
    VC_LOG(LOG_ERROR, 0, "%s", kInvalidYear);
    return;
  }
  if (julian_day < 0 || julian_day > 366) {
    VC_LOG(LOG_ERROR, 0, "%s", kInvalidDay);
    return;
  }
  // Every two-digit year divisible by 4 counts as a leap year, 00 included.
  const bool leap = two_digit_year % 4 == 0;
  auto length = [leap](int m) { return (m == 1 && leap) ? 29 : kMonthLengths[m]; };
  int passed = 0;
  int remaining = julian_day;
  while (passed < 12 && remaining >= length(passed)) remaining -= length(passed++);
  if (remaining > 0) {
    // Day 366 of a non-leap year passes all 12 months with 1 left over, giving month 12, one past
    // December.
    month = passed;
    day = remaining;
  } else if (passed > 0) {
    month = passed - 1;
    day = length(passed - 1);
  } else {
    // Day 0: the last day of the December before.
    month = -1;
    day = kMonthLengths[11];
  }
}

const char* GetOrdinalSuffix(int day) {
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3.
  if (day == 11 || day == 12 || day == 13) return "th";
  switch (day % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

int ExpandYear(int year) {
  // Values of 100 and above are taken as full years already.
  if (year >= 100) return year;
  return year >= 60 ? 1900 + year : 2000 + year;
}

// ---- time stamps --------------------------------------------------------------

void GetNow(TTime& time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      platform::GetClock().WallNow().time_since_epoch())
                      .count();
  // Seconds and the millisecond remainder both come from one reading of the clock, so they cannot
  // disagree.
  time.seconds = static_cast<uint32_t>(ms / 1000);
  time.milliseconds = static_cast<uint32_t>(ms % 1000);
}

void GetTimestamp(std::string& out) {
  Stamp(kTimestampFormat, kTimestampMillis, out);
}

void GetCsvTimestamp(std::string& out) {
  Stamp(kCsvTimestampFormat, kCsvTimestampMillis, out);
}

time_t GetStartOfDay(time_t when) {
  if (when == 0) when = NowSeconds();
  std::string day;
  if (GetDate(when, kDayFormat, day) != 0) return 0;
  // The "yyyyMMdd" day text with "000000" added is parsed as local time, which gives midnight of
  // that day; the result is 0 when the date cannot be formatted.
  day += kMidnight;
  return GetTime(day.c_str(), kDayAndTimeFormat);
}

time_t GetSecondsSinceMidnight(time_t when) {
  if (when == 0) when = NowSeconds();
  // when is resolved before GetStartOfDay is called, so a 0 argument uses the same second for both
  // the day start and the difference.
  return when - GetStartOfDay(when);
}

}  // namespace vanticrypt
