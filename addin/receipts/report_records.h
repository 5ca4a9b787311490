// The reader of the payment client's report file for the X and Z reports:
// the comma-separated lines that QVClientReport writes for a detail report
// of the columns transaction type, sale amount, cash amount and card scheme,
// after its header line. Counting from 0, a record's field 2 is the type,
// 3 the sale (or refunded) amount, 4 the cash amount and 5 the card scheme;
// fields 0 and 1 (merchant and client) are not read.
//
// The records are added up per card scheme, in the order in which the
// schemes are first met; schemes match exactly, letter case included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ccaddin {

// One card scheme's totals, amounts in minor units.
struct ReportSchemeTotals {
  std::string strScheme;
  // Field 3 of sales and sales with cash.
  int32_t lSaleTotal = 0;
  // Field 4 of sales with cash.
  int32_t lCashbackTotal = 0;
  // Field 3 of refunds.
  int32_t lRefundTotal = 0;
  // The records of the scheme, whatever their type.
  int32_t lCount = 0;
};

namespace ReportRecords {

inline constexpr std::string_view kInvalidFieldCount = "Invalid number of fields in report record";
// The fewest fields a record has.
inline constexpr int16_t kMinFields = 6;

// The transaction types that add amounts, as a code or, with the payment
// client's [REPORTS] ConvertIDsToVerbose on, as its words.
inline constexpr std::string_view kSaleCode = "A";
inline constexpr std::string_view kSaleWords = "Sale";
inline constexpr std::string_view kSaleWithCashCode = "B";
inline constexpr std::string_view kSaleWithCashWords = "Sale With Cash";
inline constexpr std::string_view kRefundCode = "F";
inline constexpr std::string_view kRefundWords = "Refund";

// The lines of a text file: split at LF, a CR before the LF dropped; a
// last line without LF is a line too, and a text that ends in LF has no
// empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text);

// The index of `strScheme` in `totals`, or -1.
int32_t FindCardScheme(const std::vector<ReportSchemeTotals>& totals, std::string_view strScheme);

// Adds the record `line` to `totals`. 0; 1 when it does not split into at
// least kMinFields fields (an empty line, a quote left open included).
// An amount that is not a number counts as 0. A sum outside 32 bits throws
// common::RuntimeFailure (kRuntimeOverflow); `totals` may then hold part of
// the record.
int32_t AddRecord(std::string_view line, std::vector<ReportSchemeTotals>& totals);

// Adds every record of a report file's `text` after its header line. 0;
// 1 with `strErrorMessage` kInvalidFieldCount at the first bad record (the
// records before it stay added); throws as AddRecord does. A text without
// even a header line is one with no records.
int32_t ReadRecords(std::string_view text, std::vector<ReportSchemeTotals>& totals,
                    std::string& strErrorMessage);

}  // namespace ReportRecords
}  // namespace ccaddin
