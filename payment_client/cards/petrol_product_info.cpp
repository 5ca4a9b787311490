/*
 * Parses fuel product lists into products_ and copies one product, chosen by a 1-based index, into
 * selected_, which the property getters read. A list is a run of records, each made of fields
 * closed by kFuelFieldEnd, with the last field closed by kFuelRecordEnd. A successful break-out
 * replaces products_ but leaves selected_ as it was until GetProductInfo is called. Invalid
 * lengths and indexes set error_code_ and error_message_. AddProductInfo appends records to
 * product_info_ in the same sold layout that BreakoutProducts reads.
 */
#include "payment_client/cards/petrol_product_info.h"

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/fuel_product_lists.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCLng;

// The field at `pos` up to `end` (consumed) or the end of the text.
std::string NextField(const std::string& text, std::size_t& pos, char end) {
  // With no delimiter, the field runs to the end of the text and pos moves to the end. Later calls
  // in the same record then give empty fields, which is how a cut-off last record still becomes a
  // product.
  const std::size_t at = text.find(end, pos);
  const std::size_t stop = at == std::string::npos ? text.size() : at;
  std::string field = text.substr(pos, stop - pos);
  pos = at == std::string::npos ? text.size() : at + 1;
  return field;
}

}  // namespace

int32_t QVClientPetrolProductInfo::BreakoutProducts(const std::string& strProductList,
                                                    bool bSoldProducts) {
  return common::Guard(
      kClassName, "BreakOutProducts", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Refusing here returns before products_ is touched, so the earlier products stay
        // readable.
        if (strProductList.size() < kShortestList) {
          error_code_ = kLengthInvalidCode;
          error_message_ = std::string(kLengthInvalidText);
          return 1;
        }
        // Each record fills a fresh Product, so a sold break-out leaves description, price lookup,
        // tolerance and data fields at their defaults.
        std::vector<Product> products;
        std::size_t pos = 0;
        // Each field read moves pos forward by at least one character while text remains, so the
        // loop ends.
        while (pos < strProductList.size()) {
          Product p;
          p.code = NextField(strProductList, pos, kFuelFieldEnd);
          if (bSoldProducts) {
            // Amount and litres pass through SafeCLng. Per the tests, a non-numeric value such as
            // "x" gives 0.
            p.amount = SafeCLng(NextField(strProductList, pos, kFuelFieldEnd));
            p.litres = SafeCLng(NextField(strProductList, pos, kFuelFieldEnd));
            // The negative flag closes a sold record and is read only to skip it.
            NextField(strProductList, pos, kFuelRecordEnd);  // the negative flag
          } else {
            p.description = NextField(strProductList, pos, kFuelFieldEnd);
            p.price_lookup = NextField(strProductList, pos, kFuelFieldEnd);
            p.data_fields = SafeCLng(NextField(strProductList, pos, kFuelFieldEnd));
            // The tolerance is the last of the five fields of an allowed-product record.
            p.tolerance = NextField(strProductList, pos, kFuelRecordEnd);
          }
          products.push_back(std::move(p));
        }
        products_ = std::move(products);
        return 0;
      });
}

bool QVClientPetrolProductInfo::ValidIndex(int32_t lProductIndex) {
  if (lProductIndex >= 1 && lProductIndex <= lProductCount()) return true;
  error_code_ = kIndexInvalidCode;
  error_message_ = std::string(kIndexInvalidText);
  return false;
}

int32_t QVClientPetrolProductInfo::GetProductInfo(int32_t lProductIndex) {
  return common::Guard(kClassName, "GetProductInfo", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         if (!ValidIndex(lProductIndex)) return 1;
                         // The index is 1-based, so product 1 is products_[0]. ValidIndex has
                         // already ruled out 0 and any index above the count.
                         selected_ = products_[static_cast<std::size_t>(lProductIndex - 1)];
                         return 0;
                       });
}

bool QVClientPetrolProductInfo::DataFieldRequirement(QVPETROLPRODUCTINFO_DATAFIELDS lDataField,
                                                     int32_t lProductIndex) {
  if (!ValidIndex(lProductIndex)) return false;
  const int32_t flags = products_[static_cast<std::size_t>(lProductIndex - 1)].data_fields;
  // data_fields is a bit set: 1 for litres, 2 for quantity, 4 for value. For example, 5 (binary
  // 101) requires litres and value but not quantity, and 6 requires quantity and value.
  switch (lDataField) {
    case QVPETROLPRODUCTINFO_DF_LITRES:
      return (flags & 1) != 0;
    case QVPETROLPRODUCTINFO_DF_QUANTITY:
      return (flags & 2) != 0;
    case QVPETROLPRODUCTINFO_DF_VALUE:
      return (flags & 4) != 0;
  }
  // Reached by a data-field value outside the three enum members.
  return false;
}

void QVClientPetrolProductInfo::AddProductInfo(const std::string& strProductCode,
                                               const std::string& strAmount,
                                               const std::string& strLitres, int32_t lQuantity,
                                               bool bNegativeAmount) {
  std::string& out = product_info_;
  out += strProductCode;
  out += kFuelFieldEnd;
  out += strAmount;
  out += kFuelFieldEnd;
  // An empty strLitres puts the quantity in its place. For example, ("12", "1500", "", 3, false)
  // appends the fields 12, 1500, 3 and 0.
  out += strLitres.empty() ? std::to_string(lQuantity) : strLitres;
  out += kFuelFieldEnd;
  out += bNegativeAmount ? "1" : "0";
  out += kFuelRecordEnd;
}

const platform::automation::MemberTable<QVClientPetrolProductInfo>&
QVClientPetrolProductInfo::Members() {
  using C = QVClientPetrolProductInfo;
  using platform::automation::Method;
  using platform::automation::ReadOnly;
  // Built once on the first call and shared by every later caller.
  static const platform::automation::MemberTable<C> table = {
      Method<&C::BreakoutProducts>("BreakoutProducts", 1),
      Method<&C::GetProductInfo>("GetProductInfo"),
      Method<&C::DataFieldRequirement>("DataFieldRequirement"),
      Method<&C::InitProductInfo>("InitProductInfo"),
      Method<&C::AddProductInfo>("AddProductInfo"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strProductCode>("strProductCode"),
      ReadOnly<&C::strDescription>("strDescription"),
      ReadOnly<&C::strPriceLookupValue>("strPriceLookupValue"),
      ReadOnly<&C::strPercentTolerance>("strPercentTolerance"),
      ReadOnly<&C::lLitres>("lLitres"),
      ReadOnly<&C::lQuantity>("lQuantity"),
      ReadOnly<&C::lAmount>("lAmount"),
      ReadOnly<&C::lProductCount>("lProductCount"),
      ReadOnly<&C::strProductInfo>("strProductInfo"),
  };
  return table;
}

}  // namespace qvclient
