/*
 * Builds and reads the text fields of switch payload records. It fills fixed positions of a field
 * vector from a transaction record, puts the local date and time in place of empty ones, and turns
 * the switch's "none" values into empty text. Whole records are joined and split through
 * common::CSVRecord. Every reading of the current time goes through LocalNow, which converts the
 * platform wall clock to local broken-down time and throws when that conversion fails.
 */
#include "payment_client/record/payload/payload_fields.h"

#include "payment_client/record/payload/payload_failure.h"

#include <time.h>

#include <cstdio>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/record/code_tables.h"
#include "platform/clock.h"

namespace qvclient::PayloadFields {
namespace {

constexpr char kNoStartDate[] = "0000";
constexpr char kNoOfflineSpend[] = "-1";
constexpr char kProtectedMark = ':';

// localtime_r fills `local` in place; a null return means the time could not be converted, and the
// throw keeps callers from formatting the zero-initialised struct.
struct tm LocalNow() {
  const time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) throw common::RuntimeFailure("Invalid date");
  return local;
}

// snprintf writes at most 39 characters plus the terminator, so an oversized value is cut short
// rather than overrunning `text`.
std::string Digits(const char* format, int a, int b, int c) {
  char text[40];  // room for three ints at their widest
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

std::string DateOrToday(const std::string& strDate) {
  if (!strDate.empty()) return strDate;
  const struct tm now = LocalNow();
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  return Digits("%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

std::string TimeOrNow(const std::string& strTime) {
  if (!strTime.empty()) return strTime;
  const struct tm now = LocalNow();
  return Digits("%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

// Taking date and time from one LocalNow call keeps them from straddling midnight, which separate
// DateOrToday and TimeOrNow calls could do.
std::string LocalDateTimeNow() {
  const struct tm now = LocalNow();
  return Digits("%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday) +
         Digits("%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

// Writes by index without resizing, so `f` must already hold at least 7 elements.
void FillTransactionHead(const QVClientTransInfo& t, std::vector<std::string>& f) {
  f[0] = DateOrToday(t.strTransactionDate);
  f[1] = TimeOrNow(t.strTransactionTime);
  f[2] = CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled);
  f[3] = CodeTables::GetDataEntryStr(t.lDataEntry);
  f[4] = CodeTables::GetTransModeStr(t.lTransactionMode);
  f[5] = CodeTables::GetForceOnlineStr(t.lForceOnline);
  f[6] = t.strISOCode;
}

// Writes by index without resizing, so `f` must already hold at least 14 elements; the amounts are
// copied as text unchanged.
void FillAmounts(const QVClientTransInfo& t, std::vector<std::string>& f) {
  f[7] = t.strDccCurrCode;
  f[8] = t.strExchangeRate;
  f[9] = t.strSaleAmount;
  f[10] = t.strCashAmount;
  f[11] = t.strGratuity;
  f[12] = t.strDccAmount;
  f[13] = CodeTables::GetDccStatusStr(t.lDccStatus);
}

bool IsProtectedCardNumber(const std::string& strPAN) {
  return strPAN.find(kProtectedMark) != std::string::npos;
}

std::string DecimalText(int32_t lValue) {
  return std::to_string(lValue);
}

// Only an exact match of the whole field counts as none; other text is returned unchanged.
std::string StartDateFromSwitch(const std::string& strField) {
  return strField == kNoStartDate ? std::string() : strField;
}

std::string OfflineSpendFromSwitch(const std::string& strField) {
  return strField == kNoOfflineSpend ? std::string() : strField;
}

// The record is built into a local string and moved in only when BuildPacket returns 0, which is
// how `strPacket` stays untouched on failure.
bool JoinRecord(std::vector<std::string>& fields, std::string& strPacket, std::string* why) {
  common::CSVRecord csv;
  std::string joined;
  if (csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), joined) != 0) {
    if (why) *why = csv.strErrorMessage();
    return false;
  }
  strPacket = std::move(joined);
  return true;
}

int32_t NumberFromSwitch(std::string_view strField) {
  return common::MervascoString::SafeCLng(strField);
}

// SafeCLng turns each amount to a number, and __builtin_add_overflow checks each of the three
// additions for wrap. For example, cash "250", sale "1000" and gratuity "abc" give 1250.
std::optional<int32_t> TotalAmount(const QVClientTransInfo& t) {
  int32_t total = 0;
  for (const std::string* amount : {&t.strCashAmount, &t.strSaleAmount, &t.strGratuity}) {
    if (__builtin_add_overflow(total, common::MervascoString::SafeCLng(*amount), &total))
      return std::nullopt;
  }
  return total;
}

const std::string* FieldIfPresent(const std::vector<std::string>& fields, size_t index) {
  return index < fields.size() ? &fields[index] : nullptr;
}

}  // namespace qvclient::PayloadFields

namespace qvclient {

// BreakOutFields fills both `fields` and `count`, and a nonzero return means the split failed. For
// example, with min_fields 5 the record "a,b,c" gives count 3 and returns `too_few`, with the
// three fields left in `fields`.
std::optional<PayloadFailure> SplitPayload(const std::string& strPacket, int16_t min_fields,
                                           PayloadFailure split_failed, PayloadFailure too_few,
                                           std::vector<std::string>& fields) {
  common::CSVRecord csv;
  int16_t count = 0;
  if (csv.BreakOutFields(fields, count, strPacket) != 0) return split_failed;
  if (count < min_fields) return too_few;
  return std::nullopt;
}

}  // namespace qvclient
