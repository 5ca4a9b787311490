/*
 * Maps each setting of TCcAddinRegistry to a row of a constant table built from the
 * CCADDIN_REGISTRY_SETTINGS list. Each row carries the setting's number, its value name, whether
 * it is secret, and two function pointers: one applies the read rule to a stored text, the other
 * encodes the property back to text. ReadRegistry walks the whole table, while the two
 * WriteRegistry overloads look rows up by number and store through a TRegistry made for that call.
 * The date bookkeeping formats local time from the platform clock and writes the three date
 * settings through the same row lookup. DeleteReceipts compares the stored date with today as day
 * numbers.
 */
#include "addin/settings/cc_addin_registry.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <vector>

#include "addin/settings/registry_access.h"
#include "addin/settings/text_operations.h"
#include "common/file_system.h"
#include "common/mervasco_string.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace ccaddin {
namespace {

using common::MervascoString::SafeCDbl;
using common::MervascoString::SafeCInt;
using common::MervascoString::SafeCLng;

// ---- read rules ------------------------------------------------------------
// Each rule is a type of its own, so a row whose rule does not fit its
// property's type does not compile.

struct AsTextRule {};
struct AsFolderRule {};
struct AsSecretRule {};
// A rule that carries a default holds it as a member, so a row passes TextOr("3B") as a value and
// the matching Apply overload reads the default back from it.
struct TextOr {
  constexpr explicit TextOr(std::string_view default_text) : text(default_text) {}
  std::string_view text;
};
struct AsNumberRule {};
struct NumberOr {
  constexpr explicit NumberOr(int32_t default_number) : number(default_number) {}
  int32_t number;
};
struct AsDecimalRule {};
struct OnIfOneRule {};
struct OnUnlessEmptyOrZeroRule {};
struct OnIfEmptyOrOneRule {};
struct OnIfEmptyOrOneOffIfZeroRule {};
struct ThreeWayRule {};

// One constexpr instance of each empty rule lets a table row name its rule the same way as
// TextOr(x) or NumberOr(n): as a value handed to Apply, which picks the overload by the rule's
// type.
constexpr AsTextRule AsText;
constexpr AsFolderRule AsFolder;
constexpr AsSecretRule AsSecret;
constexpr AsNumberRule AsNumber;
constexpr AsDecimalRule AsDecimal;
constexpr OnIfOneRule OnIfOne;
constexpr OnUnlessEmptyOrZeroRule OnUnlessEmptyOrZero;
constexpr OnIfEmptyOrOneRule OnIfEmptyOrOne;
constexpr OnIfEmptyOrOneOffIfZeroRule OnIfEmptyOrOneOffIfZero;
constexpr ThreeWayRule ThreeWay;

void Apply(AsTextRule, std::string& p, std::string_view v) {
  p = v;
}
void Apply(AsSecretRule, std::string& p, std::string_view v) {
  p = v;
}
void Apply(AsFolderRule, std::string& p, std::string_view v) {
  p = platform::AddTrailingSeparator(v);
}
// Only an empty text takes the default; " 1" or "ab" is kept exactly as it stands.
void Apply(TextOr rule, std::string& p, std::string_view v) {
  p = v.empty() ? rule.text : v;
}
void Apply(AsNumberRule, int32_t& p, std::string_view v) {
  p = SafeCLng(v);
}
// An empty text gives the default, for example 10 for WindowsFontSize; any other text goes through
// SafeCLng, so non-numeric text gives SafeCLng's result rather than the default.
void Apply(NumberOr rule, int32_t& p, std::string_view v) {
  p = v.empty() ? rule.number : SafeCLng(v);
}
void Apply(ThreeWayRule, int32_t& p, std::string_view v) {
  // Example: "" and "0" give 0, "1" gives 1, and " 1" or "2" give 2, because every comparison is
  // exact.
  p = v.empty() || v == "0" ? 0 : v == "1" ? 1 : 2;
}
void Apply(AsDecimalRule, double& p, std::string_view v) {
  p = SafeCDbl(v);
}
void Apply(OnIfOneRule, bool& p, std::string_view v) {
  p = v == "1";
}
void Apply(OnUnlessEmptyOrZeroRule, bool& p, std::string_view v) {
  p = !(v.empty() || v == "0");
}
void Apply(OnIfEmptyOrOneRule, bool& p, std::string_view v) {
  p = v.empty() || v == "1";
}
// Two separate ifs rather than one assignment: any text other than "", "1" and "0" leaves p
// unchanged, so an object that is read again keeps its earlier value.
void Apply(OnIfEmptyOrOneOffIfZeroRule, bool& p, std::string_view v) {
  if (v.empty() || v == "1") p = true;
  if (v == "0") p = false;
}

// Decides at compile time, for each row, whether the setting goes to the secret store; only
// AsSecret rows give true.
template <typename Rule>
constexpr bool IsSecret(Rule) {
  return std::is_same_v<Rule, AsSecretRule>;
}

// ---- encodings -------------------------------------------------------------

std::string Encode(const std::string& v) {
  return v;
}
std::string Encode(int32_t v) {
  return std::to_string(v);
}
std::string Encode(bool v) {
  return v ? "1" : "0";
}
// The shortest decimal text that reads back as the same number, always with
// a point: SafeCDbl reads it back whatever the locale.
std::string Encode(double v) {
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : "0";
}

// ---- the table -------------------------------------------------------------

struct Setting {
  int32_t number;
  std::string_view value_name;
  bool secret;
  void (*read)(TCcAddinRegistry&, std::string_view);
  std::string (*write)(const TCcAddinRegistry&);
};

// The row names the property in both lambdas, so a row reads and writes only that member; type is
// not used here, it only declares the member in the header.
#define CCADDIN_REGISTRY_ROW(number, value_name, type, name, rule)                 \
  Setting{number, value_name, IsSecret(rule),                                      \
          [](TCcAddinRegistry& r, std::string_view v) { Apply(rule, r.name, v); }, \
          [](const TCcAddinRegistry& r) { return Encode(r.name); }},

constexpr Setting kSettings[] = {CCADDIN_REGISTRY_SETTINGS(CCADDIN_REGISTRY_ROW)};

#undef CCADDIN_REGISTRY_ROW

// Keeps the table and the header's count in step: 89 rows numbered 0 to 88, the rows -1 and -2,
// and row 90 make 92.
static_assert(std::size(kSettings) == TCcAddinRegistry::kSettingCount);

// Numbered rejects anything above this or below 0 before it searches, so the rows -1 and -2 are
// read but never found for writing.
constexpr int32_t kLastNumber = 90;
// The settings that the date bookkeeping writes.
constexpr int32_t kLastReceiptDeleteDate = 9;
constexpr int32_t kLastZReportDate = 10;
constexpr int32_t kLastTmsCallDate = 55;

// Linear search over the table; it returns null for 89, which no row carries.
const Setting* Numbered(int32_t number) {
  if (number < 0 || number > kLastNumber) return nullptr;
  for (const Setting& s : kSettings)
    if (s.number == number) return &s;
  return nullptr;
}

// The configurator's range check also fails for -1 and -2, so in that edition ReadRegistry skips
// DumpEmvBitmap and CardWaitTimeout as well as 90.
bool Knows(TCcAddinRegistry::Edition edition, int32_t number) {
  return edition == TCcAddinRegistry::Edition::Addin ||
         (number >= 0 && number <= TCcAddinRegistry::kConfiguratorLastNumber);
}

// Writes `text` as the value of the setting numbered `number`.
void Store(int32_t number, std::string_view text) {
  const Setting* setting = Numbered(number);
  // An unknown number writes nothing. The store's return code is not looked at, so a caller of
  // Store learns nothing about the outcome.
  if (setting == nullptr) return;
  TRegistry registry;
  if (setting->secret)
    registry.SaveSecretValue(kCcAddinRegistryKey, setting->value_name, text);
  else
    registry.SaveRegistryValue(kCcAddinRegistryKey, setting->value_name, text);
}

// ---- dates -----------------------------------------------------------------

std::tm LocalNow() {
  // Time comes from the platform clock, so whatever that clock is set to decides every date this
  // file stores or compares.
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

std::string Format(const std::tm& tm, const char* format) {
  char text[32];
  // strftime returns 0 when the text does not fit; 32 bytes hold the 14 digits of kDateTimeFormat
  // with room to spare.
  const size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

constexpr const char* kDateFormat = "%Y%m%d";
constexpr const char* kDateTimeFormat = "%Y%m%d%H%M%S";

// Days since 1970-01-01 of a proleptic Gregorian date whose month and day
// may lie outside their ranges: they carry into the neighbouring months
// and years, as calendar arithmetic does.
int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  // Months are folded into years first. For 2024 month 13 the total is 2024*12+12, which gives
  // year 2025, month 1; month 0 of 2024 gives December 2023.
  const int64_t months = year * 12 + (month - 1);
  // Subtracting 11 before dividing turns truncating division into floor division for negative
  // month totals, so m always lands in 1 to 12.
  int64_t y = (months >= 0 ? months : months - 11) / 12;
  const int64_t m = months - y * 12 + 1;  // 1 to 12
  // Days from civil (March-based years).
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Check for 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0. The
  // day is added last, so day 0 means the last day of the month before.
  return era * 146097 + doe - 719468 + (day - 1);
}

// Characters `from` (1-based) to `from + count - 1` of `text`, as far as it goes.
std::string_view Mid(std::string_view text, size_t from, size_t count) {
  // from - 1 wraps to the largest size_t when from is 0, which also yields an empty view. A start
  // past the end gives an empty view, and substr trims count to what is left.
  return from - 1 < text.size() ? text.substr(from - 1, count) : std::string_view{};
}

// A transaction record of the non-GUI hook that awaits its confirmation:
// "<10 digits>_<8 digits>_<4 digits>.rcpt".
bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsUnconfirmedRecord(std::string_view name) {
  // 29 characters: 10 digits, '_', 8 digits, '_', 4 digits (24 in all) plus the 5 of ".rcpt",
  // whose case is ignored. "123456789_20241201_0930.rcpt" has 28 and is not a record.
  return name.size() == 29 && AllDigits(name.substr(0, 10)) && name[10] == '_' &&
         AllDigits(name.substr(11, 8)) && name[19] == '_' && AllDigits(name.substr(20, 4)) &&
         platform::EqualsNoCase(name.substr(24), ".rcpt");
}

constexpr std::string_view kReceiptFiles = "*.rcpt";
constexpr std::string_view kConfirmedRecords = "*.rcpt.done";

}  // namespace

// Plain values come from one enumeration of the key; only the secret row asks the store again, by
// name. The same text buffer is handed to each lookup in turn.
int32_t TCcAddinRegistry::ReadRegistry() {
  try {
    TRegistry registry;
    std::vector<platform::NamedRegValue> values;
    registry.GetRegistryValues(kCcAddinRegistryKey, values);
    std::string text;
    for (const Setting& setting : kSettings) {
      if (!Knows(edition_, setting.number)) continue;
      if (setting.secret)
        registry.GetSecretValue(kCcAddinRegistryKey, setting.value_name, text);
      else
        TRegistry::TextOf(values, setting.value_name, text);
      setting.read(*this, text);
    }
  } catch (...) {
    // Ends the reading early; the remaining properties stay as they were.
  }
  // Returns 0 whether or not the reading was cut short.
  return 0;
}

void TCcAddinRegistry::WriteRegistry(int32_t lSetting) {
  try {
    const Setting* setting = Numbered(lSetting);
    // Both checks come before the encoder runs, so an unknown number or one outside the edition
    // never reaches a property.
    if (setting == nullptr || !Knows(edition_, lSetting)) return;
    Store(lSetting, setting->write(*this));
  } catch (...) {
    // Not reported.
  }
}

int32_t TCcAddinRegistry::WriteRegistry(const std::vector<int32_t>& lSettings,
                                        std::string& strErrorMessage) {
  try {
    std::vector<std::pair<std::string, std::string>> values;
    for (const int32_t number : lSettings) {
      const Setting* setting = Numbered(number);
      if (setting == nullptr || !Knows(edition_, number)) continue;
      // Secret settings are stored at once, each in its own call, before any plain value. A
      // failure there returns 1 with no plain value written.
      if (!setting->secret) {
        values.emplace_back(setting->value_name, setting->write(*this));
        continue;
      }
      TRegistry registry;
      if (registry.SaveSecretValue(kCcAddinRegistryKey, setting->value_name,
                                   setting->write(*this)) != 0) {
        strErrorMessage = registry.strErrorMessage();
        return 1;
      }
    }
    // An empty list, or one whose numbers were all skipped or secret, ends here without another
    // store access.
    if (values.empty()) return 0;
    TRegistry registry;
    // All plain values go in one SaveRegistryValues call, which the header describes as one
    // rewrite that stores all or none.
    if (registry.SaveRegistryValues(kCcAddinRegistryKey, values) == 0) return 0;
    strErrorMessage = registry.strErrorMessage();
  } catch (...) {
    // An exception leaves this fixed message instead of the store's own text.
    strErrorMessage = TRegistry::kUpdateFailed;
  }
  return 1;
}

void RemoveLeftOverReceiptTemporaries(std::string_view strReceiptFolder) {
  if (strReceiptFolder.empty()) return;
  // Applies to files matching "*.rcpt". For each target name, the callback answers whether it ends
  // in ".rcpt", which is the pattern without its leading '*'.
  platform::RemoveLeftOverTemporariesOnce(
      platform::ResolvePath(strReceiptFolder), kReceiptFiles,
      [](std::string_view target) { return target.ends_with(kReceiptFiles.substr(1)); });
}

void TCcAddinRegistry::DeleteReceipts(int32_t lDays, const std::string& strLastDeleteDate,
                                      const std::string& strReceiptFolder) {
  try {
    // Runs before the day checks, so leftover temporaries are removed even when lDays is 0 or the
    // clean-up already ran today.
    RemoveLeftOverReceiptTemporaries(strReceiptFolder);
    if (lDays <= 0) return;
    const std::tm now = LocalNow();
    const std::string today = Format(now, kDateFormat);
    // A first run only records today, so the first deletion happens on a later day.
    if (strLastDeleteDate.empty()) {
      Store(kLastReceiptDeleteDate, today);
      return;
    }
    // Reads fixed positions YYYYMMDD. Out-of-range parts carry through DayNumber, so "20241300"
    // reads as 2024-12-31 and "20241515" as 2025-03-15.
    const int64_t last =
        DayNumber(SafeCInt(Mid(strLastDeleteDate, 1, 4)), SafeCInt(Mid(strLastDeleteDate, 5, 2)),
                  SafeCInt(Mid(strLastDeleteDate, 7, 2)));
    // A stored date of today or later counts as done, so a date in the future stops every clean-up
    // until that day has passed.
    if (last >= DayNumber(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday)) return;
    // The file operation takes the days as a 16-bit number: more is a
    // failure, and the date is not stored.
    if (lDays > INT16_MAX) return;
    const std::string folder = CreditCardCommon::AddTrailingBackslash(strReceiptFolder);
    common::FileSystem files;
    const auto days = static_cast<int16_t>(lDays);
    // IsUnconfirmedRecord is passed to the "*.rcpt" pass only. The tests show that records it
    // accepts are kept while other aged .rcpt files are deleted.
    files.DeleteFilesInFolderByDay(folder, std::string(kReceiptFiles), days, IsUnconfirmedRecord);
    files.DeleteFilesInFolderByDay(folder, std::string(kConfirmedRecords), days);
    // Today is stored only after both deletions return; an exception from either one skips this
    // line.
    Store(kLastReceiptDeleteDate, today);
  } catch (...) {
    // Silent; the next call tries again.
  }
}

void TCcAddinRegistry::SaveZReportDate() {
  try {
    // Writes the setting directly; strLastZReportDate on this object keeps its old value.
    Store(kLastZReportDate, Format(LocalNow(), kDateTimeFormat));
  } catch (...) {
  }
}

void TCcAddinRegistry::SaveLastTmsCallDate() {
  try {
    Store(kLastTmsCallDate, Format(LocalNow(), kDateTimeFormat));
  } catch (...) {
  }
}

}  // namespace ccaddin
