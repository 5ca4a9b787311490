/*
 * Implements the list template for both record types. BreakOut splits a list on FS and RS into
 * records with a fixed field count, and BuildProductInfo writes the entries back with the same
 * separators. The product code accessors check the entry number before use. The Entry type
 * supplies the field count, the length at or below which a list is refused, the names used in
 * failure text, and the FromFields and Fields conversions. Both instantiations are compiled here
 * for the header's extern declarations, and GetTotalValue adds up sold lines.
 */
#include "payment_client/cards/fuel_product_lists.h"

#include <limits>

#include "common/failure.h"
#include "common/mervasco_string.h"

namespace qvclient {

namespace {

constexpr std::string_view kBuildMethod = "BuildProductInfo";
constexpr std::string_view kNegativeLine = "1";
constexpr char kSeparatorChars[] = {kFuelFieldEnd, kFuelRecordEnd};
// The array has no terminating NUL, so the view is given its length of 2.
constexpr std::string_view kSeparators(kSeparatorChars, 2);

// The field that starts at `pos` and ends with `end`, which is consumed.
// False when the text ends first, or when the field ends with the other
// delimiter (a record with too few or too many fields).
bool ReadField(std::string_view text, std::size_t& pos, char end, std::string_view& field) {
  // Finds the next separator of either kind and requires it to be the expected one. In "1|10|1;"
  // the third field of a sold record ends with RS where FS is due; in "1|10|1|0|9;" the fourth
  // field ends with FS where RS is due.
  const std::size_t at = text.find_first_of(kSeparators, pos);
  if (at == std::string_view::npos || text[at] != end) return false;
  field = text.substr(pos, at - pos);
  pos = at + 1;
  return true;
}

}  // namespace

bool HoldsFuelSeparator(std::string_view field) {
  return field.find_first_of(kSeparators) != std::string_view::npos;
}

template <typename Entry>
int32_t FuelProductList<Entry>::Fail(int32_t code, std::string_view text) {
  // Returns 1 so that a caller can return Fail's result as its failure status.
  error_code_ = code;
  error_message_ = text;
  return 1;
}

template <typename Entry>
int32_t FuelProductList<Entry>::BreakOut(const std::string& strList) {
  return common::Guard(Entry::kClassName, Entry::kBreakOutMethod, error_code_, error_message_,
                       int32_t{1}, [&]() -> int32_t {
                         // This check runs before the entries are cleared, so a list of kTooShort
                         // characters or fewer (3 for sold, 4 for allowed) keeps the earlier
                         // entries. An allowed list "12345" passes here and fails later as a
                         // record.
                         if (strList.size() <= Entry::kTooShort) {
                           return Fail(kLengthInvalidCode, kLengthInvalidText);
                         }
                         entries_.clear();
                         const std::string_view text = strList;
                         std::size_t pos = 0;
                         // Each pass reads one whole record. A text that ends inside a record, or
                         // has characters after the last RS, fails with the complete records
                         // before it kept.
                         while (pos < text.size()) {
                           std::array<std::string_view, Entry::kFields> fields;
                           for (std::size_t i = 0; i < Entry::kFields; ++i) {
                             const char end =
                                 i + 1 < Entry::kFields ? kFuelFieldEnd : kFuelRecordEnd;
                             if (!ReadField(text, pos, end, fields[i])) {
                               return Fail(kRecordInvalidCode, kRecordInvalidText);
                             }
                           }
                           // Only a record whose fields were all read is appended.
                           entries_.push_back(Entry::FromFields(fields));
                         }
                         // Success leaves error_code_ and error_message_ as any earlier failure
                         // set them.
                         return 0;
                       });
}

template <typename Entry>
int32_t FuelProductList<Entry>::BuildProductInfo() {
  return common::Guard(Entry::kClassName, kBuildMethod, error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         std::string text;
                         for (const Entry& entry : entries_) {
                           // All fields of an entry are checked before any of them is appended.
                           const auto fields = entry.Fields();
                           for (const std::string& field : fields)
                             if (HoldsFuelSeparator(field))
                               return Fail(kRecordInvalidCode, kRecordInvalidText);
                           for (std::size_t i = 0; i < fields.size(); ++i) {
                             text += fields[i];
                             text += i + 1 < fields.size() ? kFuelFieldEnd : kFuelRecordEnd;
                           }
                         }
                         // Assigned only when every entry passes, so a failure keeps the previous
                         // text; no entries give an empty text.
                         product_info_ = std::move(text);
                         return 0;
                       });
}

template <typename Entry>
void FuelProductList<Entry>::SubstituteProductCode(int32_t lIndex,
                                                   const std::string& strProductCode) {
  // Negative entry numbers, and numbers at or past lProductCount, change nothing.
  if (lIndex < 0 || lIndex >= lProductCount()) return;
  entries_[static_cast<std::size_t>(lIndex)].Code() = strProductCode;
}

template <typename Entry>
std::string FuelProductList<Entry>::GetProductCode(int32_t lIndex) const {
  if (lIndex < 0 || lIndex >= lProductCount()) return std::string();
  return entries_[static_cast<std::size_t>(lIndex)].Code();
}

template class FuelProductList<FuelSoldProduct>;
template class FuelProductList<FuelAllowedProduct>;

FuelSoldProduct FuelSoldProduct::FromFields(const std::array<std::string_view, kFields>& f) {
  return {std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3])};
}

std::array<std::string, FuelSoldProduct::kFields> FuelSoldProduct::Fields() const {
  return {strProductCode, strValue, strLitres, strNegative};
}

FuelAllowedProduct FuelAllowedProduct::FromFields(const std::array<std::string_view, kFields>& f) {
  // SafeCLng reads "05" as 5 and "x" as 0, as the tests show, so the rebuilt field may differ from
  // the text that was read.
  return {std::string(f[0]), std::string(f[1]), std::string(f[2]),
          common::MervascoString::SafeCLng(f[3]), std::string(f[4])};
}

std::array<std::string, FuelAllowedProduct::kFields> FuelAllowedProduct::Fields() const {
  return {strProductCode, strDescription, strPriceLookup, std::to_string(lDataFields),
          strTolerance};
}

int32_t TQvFuelProductInfo::GetTotalValue() const {
  // Summed in 64 bits so that only the final total is range-checked: 2147483647 + 1 gives 0, but a
  // further negative line of 1 brings it back to 2147483647.
  int64_t total = 0;
  for (const FuelSoldProduct& line : entries_) {
    const int64_t value = common::MervascoString::SafeCLng(line.strValue);
    // Only the exact text "1" negates a line; "-1" and "0" both count the value as positive.
    total += line.strNegative == kNegativeLine ? -value : value;
  }
  if (total < std::numeric_limits<int32_t>::min() || total > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(total);
}

}  // namespace qvclient
