/*
 * Holds the one column table of detail reports and the lookups over it. Columns hands out the
 * whole table in line order, and ColumnOf finds a column by its QVREPORT_REPORTFIELDS value. Mask
 * and Selected turn a column's bit into a test against the first or second bitmap of a report
 * request. The table is constexpr with static storage, so the returned span and pointers stay
 * valid for the whole program.
 */
#include "payment_client/operations/report_fields.h"

#include <array>

namespace qvclient::ReportFields {
namespace {

constexpr Bitmap kFirst = Bitmap::First;
constexpr Bitmap kSecond = Bitmap::Second;
// Fills verbose_kind for every column that is never converted, including the two tracked date
// columns.
constexpr std::nullopt_t kNoWords = std::nullopt;

// Conversion kinds of the coded columns.
constexpr int32_t kTransactionTypeWords = 0;
// Each coded column has its own kind, passed on as the column's verbose_kind.
constexpr int32_t kDataEntryWords = 1;
constexpr int32_t kTransactionModeWords = 2;
constexpr int32_t kAuthSourceWords = 3;
constexpr int32_t kResponseWords = 4;

// The bits follow neither the column order nor the values: the second
// bitmap holds the transaction name and the shift number, reference texts 3
// and 4 take bits 30 and 31, the batch number (value 3) bit 29, and bit 3
// of the first bitmap belongs to no column.
constexpr std::array<Column, 33> kColumns = {{
    {0, kFirst, 0, "Transaction Time", Tracked::TransactionTime, kNoWords},
    {1, kFirst, 1, "Settlement Time", Tracked::SettlementTime, kNoWords},
    {2, kFirst, 2, "Settled", Tracked::None, kNoWords},
    {4, kFirst, 4, "Transaction Type", Tracked::TransactionType, kTransactionTypeWords},
    {5, kSecond, 1, "Transaction Name", Tracked::None, kNoWords},
    {6, kFirst, 5, "Data Entry", Tracked::DataEntry, kDataEntryWords},
    {7, kFirst, 6, "Transaction Mode", Tracked::TransactionMode, kTransactionModeWords},
    {8, kFirst, 7, "Currency Code", Tracked::None, kNoWords},
    {9, kFirst, 8, "DCC Currency Code", Tracked::None, kNoWords},
    {10, kFirst, 9, "Exchange Rate", Tracked::None, kNoWords},
    {11, kFirst, 10, "Sale Amount", Tracked::None, kNoWords},
    {12, kFirst, 11, "Cash Amount", Tracked::None, kNoWords},
    {13, kFirst, 12, "Gratuity Amount", Tracked::None, kNoWords},
    {14, kFirst, 13, "DCC Amount", Tracked::None, kNoWords},
    {15, kFirst, 14, "Card Number", Tracked::None, kNoWords},
    {16, kFirst, 15, "Start Date", Tracked::None, kNoWords},
    {17, kFirst, 16, "Expiry Date", Tracked::None, kNoWords},
    {18, kFirst, 17, "Issue Number", Tracked::None, kNoWords},
    {19, kFirst, 18, "Post Code", Tracked::None, kNoWords},
    {20, kFirst, 19, "Reference Text 1", Tracked::None, kNoWords},
    {21, kFirst, 20, "Reference Text 2", Tracked::None, kNoWords},
    {22, kFirst, 30, "Reference Text 3", Tracked::None, kNoWords},
    {23, kFirst, 31, "Reference Text 4", Tracked::None, kNoWords},
    {24, kFirst, 21, "Auth Code", Tracked::None, kNoWords},
    {25, kFirst, 22, "Auth Message", Tracked::None, kNoWords},
    {26, kFirst, 23, "Auth Source", Tracked::AuthSource, kAuthSourceWords},
    {27, kFirst, 24, "Response Code", Tracked::ResponseCode, kResponseWords},
    {28, kFirst, 25, "Reference No", Tracked::None, kNoWords},
    {29, kFirst, 26, "Merchant No", Tracked::None, kNoWords},
    {30, kFirst, 27, "Terminal ID", Tracked::None, kNoWords},
    {31, kFirst, 28, "Card Scheme", Tracked::None, kNoWords},
    {3, kFirst, 29, "Batch Number", Tracked::None, kNoWords},
    {32, kSecond, 0, "Shift Number", Tracked::None, kNoWords},
}};

}  // namespace

// All 33 entries in array order, which is line order and not value order: Batch Number (value 3)
// comes second to last.
std::span<const Column> Columns() {
  return kColumns;
}

// Linear search over the 33 entries; every value appears once, so the first match is the only one.
// A value no entry holds, such as 33 or -1, gives null.
const Column* ColumnOf(int32_t value) {
  for (const Column& c : kColumns)
    if (c.value == value) return &c;
  return nullptr;
}

// Shifting an unsigned 1 keeps bit 31 defined. For example, Reference Text 4 gives 0x80000000,
// which becomes INT32_MIN as int32_t, while Shift Number (bit 0) gives 1.
int32_t Mask(const Column& column) {
  return static_cast<int32_t>(uint32_t{1} << column.bit);
}

// For example, Transaction Name (second bitmap, bit 1) is selected whenever lReportFields2 & 2 is
// non-zero, whatever the first bitmap holds. Bit 3 of the first bitmap selects nothing, since no
// column uses it.
bool Selected(const Column& column, int32_t lReportFields, int32_t lReportFields2) {
  const int32_t bitmap = column.bitmap == Bitmap::First ? lReportFields : lReportFields2;
  return (bitmap & Mask(column)) != 0;
}

}  // namespace qvclient::ReportFields
