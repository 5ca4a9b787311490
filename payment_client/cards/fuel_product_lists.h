// The two fuel product list texts and the classes that take them apart and
// build them again:
//   TQvFuelProductInfo      the sold-product list of a sale (4 fields a record)
//   TQvFuelAllowedProducts  the products a fuel card may buy (5 fields)
//
// A list is a run of records and nothing else. Every field but the last of a
// record ends with FS (code 28), the last with RS (code 30); there is no
// count, header or escaping, so no field holds FS or RS. Numbers are decimal
// text.
//
// Use: break out a list, read and replace product codes by entry number
// (from 0), then build the list again and read strProductInfo().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

inline constexpr char kFuelFieldEnd = 28;   // FS
inline constexpr char kFuelRecordEnd = 30;  // RS

// Whether `field` holds FS or RS, which no field of a list can hold.
bool HoldsFuelSeparator(std::string_view field);

// A product list's entries and what both list classes share. `Entry` names
// its class and break-out method, its field count, the shortest list worth
// reading, and how it is made from and written back to its fields.
template <typename Entry>
class FuelProductList {
 public:
  static constexpr int32_t kLengthInvalidCode = 30156;
  static constexpr std::string_view kLengthInvalidText = "Product list length is invalid";
  static constexpr int32_t kRecordInvalidCode = 30260;
  static constexpr std::string_view kRecordInvalidText =
      "Product information string value is invalid";

  // Replaces the product code of entry `lIndex`; no change for an entry that
  // does not exist.
  void SubstituteProductCode(int32_t lIndex, const std::string& strProductCode);
  // The product code of entry `lIndex`; empty for an entry that does not exist.
  std::string GetProductCode(int32_t lIndex) const;
  // Writes the entries into strProductInfo(). 0 success, 1 failure (30260
  // for a field that holds FS or RS).
  int32_t BuildProductInfo();

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  int32_t lProductCount() const { return static_cast<int32_t>(entries_.size()); }
  const std::string& strProductInfo() const { return product_info_; }

 protected:
  // Reads the records of `strList` into the entries. 0 when the text ends
  // just after a complete record; otherwise 1 with the entries read before
  // the broken record kept.
  int32_t BreakOut(const std::string& strList);

  std::vector<Entry> entries_;

 private:
  int32_t Fail(int32_t code, std::string_view text);

  int32_t error_code_ = 0;
  std::string error_message_;
  std::string product_info_;
};

// One sold-product record.
struct FuelSoldProduct {
  static constexpr std::string_view kClassName = "TQvFuelProductInfo";
  static constexpr std::string_view kBreakOutMethod = "BreakoutProductInfo";
  static constexpr std::size_t kFields = 4;
  // A list of this many characters or fewer is refused.
  static constexpr std::size_t kTooShort = 3;

  std::string strProductCode;
  // The line's value in the currency's minor unit.
  std::string strValue;
  // Litres, or the quantity when no litres are given.
  std::string strLitres;
  // "1" when the line's amount is negative, else "0".
  std::string strNegative;

  static FuelSoldProduct FromFields(const std::array<std::string_view, kFields>& f);
  std::array<std::string, kFields> Fields() const;
  std::string& Code() { return strProductCode; }
  const std::string& Code() const { return strProductCode; }
};

// One allowed-product record.
struct FuelAllowedProduct {
  static constexpr std::string_view kClassName = "TQvFuelAllowedProducts";
  static constexpr std::string_view kBreakOutMethod = "BreakOutProducts";
  static constexpr std::size_t kFields = 5;
  static constexpr std::size_t kTooShort = 4;

  std::string strProductCode;
  std::string strDescription;
  std::string strPriceLookup;
  // What must be entered for the product: 1 litres, 2 quantity, 4 value.
  int32_t lDataFields = 0;
  std::string strTolerance;  // percent

  static FuelAllowedProduct FromFields(const std::array<std::string_view, kFields>& f);
  std::array<std::string, kFields> Fields() const;
  std::string& Code() { return strProductCode; }
  const std::string& Code() const { return strProductCode; }
};

extern template class FuelProductList<FuelSoldProduct>;
extern template class FuelProductList<FuelAllowedProduct>;

class TQvFuelProductInfo : public FuelProductList<FuelSoldProduct> {
 public:
  int32_t BreakoutProductInfo(const std::string& strProductInfo) {
    return BreakOut(strProductInfo);
  }
  // The sum of the lines' values, a negative line taken off; a value that is
  // not a number counts 0. 0 when the total does not fit 32 bits.
  int32_t GetTotalValue() const;
};

class TQvFuelAllowedProducts : public FuelProductList<FuelAllowedProduct> {
 public:
  int32_t BreakoutProducts(const std::string& strProductList) { return BreakOut(strProductList); }
};

}  // namespace qvclient
