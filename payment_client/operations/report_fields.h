// The columns of a detail report, as data: for each selectable column its
// value in QVREPORT_REPORTFIELDS, the bitmap and bit that select it, its
// name in the header line and how a line's text in it is converted. A
// detail line holds "Merchant ID" and "Client ID", then the selected columns
// in the order of this table. Selecting columns, building the header line
// and finding the converted columns of a line all read this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qvclient::ReportFields {

// The two bitmaps of the report request.
enum class Bitmap { First, Second };

// The converted columns of a detail line, in the order they are converted;
// also the slots of a line's column positions.
enum class Tracked : int8_t {
  None = -1,
  TransactionTime,
  SettlementTime,
  TransactionType,
  DataEntry,
  TransactionMode,
  AuthSource,
  ResponseCode,
};
inline constexpr std::size_t kTrackedCount = 7;

struct Column {
  int32_t value;  // QVREPORT_REPORTFIELDS
  Bitmap bitmap;
  int32_t bit;
  std::string_view name;
  Tracked tracked;
  // The kind of TQVPayLoadPacket::ConvertFieldIdToVerbose for a coded
  // column; none for the two date columns and the columns never converted.
  std::optional<int32_t> verbose_kind;
};

// The leading columns of every detail line.
inline constexpr std::string_view kMerchantIdColumn = "Merchant ID";
inline constexpr std::string_view kClientIdColumn = "Client ID";
inline constexpr int32_t kLeadingColumns = 2;

// Every selectable column in line order.
std::span<const Column> Columns();

// The column of `value`, or null for a value no column has.
const Column* ColumnOf(int32_t value);

// The bit of `column` as a mask of its bitmap.
int32_t Mask(const Column& column);

// True when `column` is selected by the two bitmaps.
bool Selected(const Column& column, int32_t lReportFields, int32_t lReportFields2);

}  // namespace qvclient::ReportFields
