/*
 * Adds up a payment client report file's records per card scheme. ReadRecords splits the text with
 * SplitLines, skips the header line and hands every other line to AddRecord. AddRecord breaks the
 * line into CSV fields, finds or appends the scheme's entry through FindCardScheme, and adds the
 * amounts that the record's type calls for. The caller's totals vector carries over between calls
 * and only grows. A bad line stops the reading at that line.
 */
#include "addin/receipts/report_records.h"

#include "addin/receipts/receipt_lines.h"
#include "common/csv_record.h"
#include "common/mervasco_string.h"

namespace ccaddin::ReportRecords {
namespace {

using common::MervascoString::SafeCLng;
using ReceiptLines::CheckedLong;

constexpr size_t kTypeField = 2;
constexpr size_t kSaleField = 3;
constexpr size_t kCashField = 4;
constexpr size_t kSchemeField = 5;

bool IsType(std::string_view type, std::string_view code, std::string_view words) {
  return type == code || type == words;
}

// The sum is taken in 64 bits so that CheckedLong sees a total past 32 bits instead of a wrapped
// one; for example 2147483600 plus 100 gives 2147483700, which is over the int32_t maximum.
void Add(int32_t& total, std::string_view amount) {
  total = CheckedLong(int64_t{total} + SafeCLng(amount));
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  // The loop stops once `at` reaches the end, so a text ending in LF adds no empty line; for
  // example "h\r\nA\n" gives "h" and "A".
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

int32_t FindCardScheme(const std::vector<ReportSchemeTotals>& totals, std::string_view strScheme) {
  for (size_t i = 0; i < totals.size(); ++i) {
    if (totals[i].strScheme == strScheme) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t AddRecord(std::string_view line, std::vector<ReportSchemeTotals>& totals) {
  std::vector<std::string> fields;
  int16_t count = 0;
  common::CSVRecord csv;
  // The field count is checked before any field is read, so fields 2 to 5 exist from here on.
  if (csv.BreakOutFields(fields, count, line) != 0 || count < kMinFields) return 1;

  const std::string& scheme = fields[kSchemeField];
  int32_t index = FindCardScheme(totals, scheme);
  // A new scheme goes to the end, which keeps the schemes in the order they first appear.
  if (index < 0) {
    totals.push_back(ReportSchemeTotals{.strScheme = scheme});
    index = static_cast<int32_t>(totals.size() - 1);
  }
  ReportSchemeTotals& t = totals[static_cast<size_t>(index)];
  const std::string& type = fields[kTypeField];
  // A type that matches none of the three still gets its scheme's entry and is still counted.
  if (IsType(type, kSaleCode, kSaleWords)) {
    Add(t.lSaleTotal, fields[kSaleField]);
  } else if (IsType(type, kSaleWithCashCode, kSaleWithCashWords)) {
    Add(t.lCashbackTotal, fields[kCashField]);
    Add(t.lSaleTotal, fields[kSaleField]);
  } else if (IsType(type, kRefundCode, kRefundWords)) {
    Add(t.lRefundTotal, fields[kSaleField]);
  }
  t.lCount = CheckedLong(int64_t{t.lCount} + 1);
  return 0;
}

int32_t ReadRecords(std::string_view text, std::vector<ReportSchemeTotals>& totals,
                    std::string& strErrorMessage) {
  const std::vector<std::string_view> lines = SplitLines(text);
  // Starting at 1 skips the header line. An empty text gives no lines, and a header alone gives no
  // records.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (AddRecord(lines[i], totals) != 0) {
      strErrorMessage = std::string(kInvalidFieldCount);
      return 1;
    }
  }
  return 0;
}

}  // namespace ccaddin::ReportRecords
