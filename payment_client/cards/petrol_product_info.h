// QVClientPetrolProductInfo: the till's view of fuel product lists. It
// builds the sold-product list of a sale (InitProductInfo, then one
// AddProductInfo per line) and breaks out a sold-product or allowed-product
// list so the products can be read one at a time, numbered from 1.
//
// The break-out is lenient: a field ends at its delimiter or at the end of
// the text, so a cut-off last record still gives a product.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/member_table.h"

namespace qvclient {

enum QVPETROLPRODUCTINFO_DATAFIELDS : int32_t {
  QVPETROLPRODUCTINFO_DF_LITRES = 0,
  QVPETROLPRODUCTINFO_DF_QUANTITY = 1,
  QVPETROLPRODUCTINFO_DF_VALUE = 2,
};

class QVClientPetrolProductInfo {
 public:
  static constexpr std::string_view kClassName = "QVClientPetrolProductInfo";
  static constexpr int32_t kLengthInvalidCode = 30156;
  static constexpr std::string_view kLengthInvalidText = "Product list length is invalid";
  static constexpr int32_t kIndexInvalidCode = 30157;
  static constexpr std::string_view kIndexInvalidText = "Product index value is invalid";
  // Lists shorter than this are refused.
  static constexpr std::size_t kShortestList = 5;

  // Reads an allowed-product list, or with `bSoldProducts` a sold-product
  // list, in place of the products broken out before. 0; 1 with 30156 for a
  // list of fewer than 5 characters, the earlier products kept.
  int32_t BreakoutProducts(const std::string& strProductList, bool bSoldProducts = false);
  // Selects product `lProductIndex` (from 1) into the properties. 0, or 1
  // with 30157 for an index outside 1 to lProductCount().
  int32_t GetProductInfo(int32_t lProductIndex);
  // Whether product `lProductIndex` needs `lDataField` entered; false with
  // 30157 for an index outside 1 to lProductCount().
  bool DataFieldRequirement(QVPETROLPRODUCTINFO_DATAFIELDS lDataField, int32_t lProductIndex);
  // Starts a new sold-product list.
  void InitProductInfo() { product_info_.clear(); }
  // Appends a sold-product line: the litres, or the quantity when no litres
  // are given. Nothing is checked.
  void AddProductInfo(const std::string& strProductCode, const std::string& strAmount,
                      const std::string& strLitres, int32_t lQuantity, bool bNegativeAmount);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  // The selected product.
  const std::string& strProductCode() const { return selected_.code; }
  const std::string& strDescription() const { return selected_.description; }
  const std::string& strPriceLookupValue() const { return selected_.price_lookup; }
  const std::string& strPercentTolerance() const { return selected_.tolerance; }
  int32_t lLitres() const { return selected_.litres; }
  // Nothing sets it.
  int32_t lQuantity() const { return 0; }
  int32_t lAmount() const { return selected_.amount; }
  int32_t lProductCount() const { return static_cast<int32_t>(products_.size()); }
  // The sold-product list built by InitProductInfo and AddProductInfo.
  const std::string& strProductInfo() const { return product_info_; }

  // The members for late binding, in type-library order.
  static const platform::automation::MemberTable<QVClientPetrolProductInfo>& Members();

 private:
  struct Product {
    std::string code, description, price_lookup;
    int32_t data_fields = 0;
    std::string tolerance;
    int32_t amount = 0;
    int32_t litres = 0;
  };
  bool ValidIndex(int32_t lProductIndex);

  std::vector<Product> products_;
  Product selected_;
  std::string product_info_;
  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace qvclient
