// TProductInfo: the fuel products of one sale on a fuel card, one line per
// product as the till hands them over. The transaction window checks the
// lines, compares their total with the sale amount, tests them against the
// products the card may buy, builds the product text for the payment
// client and the product table of the receipt; the result mapping reads the
// bunker flags.
//
// The receipt table is 40 columns: code (5), description (19), litres or
// quantity (8) and value (8), the last two right-aligned and never cut, so
// a value wider than its column makes the line longer instead of wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ccaddin {

// One product line of the till.
struct FuelProductEntry {
  std::string strProductCode;
  // The line's value in minor units.
  std::string strAmount;
  // The volume in hundredths of a litre, or empty.
  std::string strLitres;
  // A piece count, used when strLitres is empty.
  int32_t lQuantity = 0;
  // The card product's description, copied by AreTillProductsAllowed.
  std::string strDescription;
  // The card may not buy this product and exclusion is allowed.
  bool bExcluded = false;
};

class TProductInfo {
 public:
  static constexpr std::string_view kClassName = "TProductInfo";

  // The card is a bunker card (set from the card checks).
  bool bBunkerCard = false;
  // A bunker card's amounts may be printed on the customer copy.
  bool bPrintBunkerTotal = false;
  // The currency code of the table's total line.
  std::string strCurrencyCode;

  // Empties the list and the receipt tables (lReceiptLines 0).
  void InitProductInfo();

  // Appends a line, not excluded, with an empty description. 0; 1 with
  // "TProductInfo.AddProductInfo() Failed - ..." on an unexpected failure,
  // the lines added before kept.
  int32_t AddProductInfo(const std::string& strProductCode, const std::string& strAmount,
                         const std::string& strLitres, int32_t lQuantity);

  // Checks every line in list order (excluded ones too) and stops at the
  // first rule that fails: 0 when all pass, else 1 with strErrorMessage.
  // A numeric text is one or more digits with at most one "." and nothing
  // else; whole numbers are taken with MervascoString::SafeCLng.
  int32_t ValidateProductInfo();

  // Checks the lines against the card's allowed-product list (records ended
  // by RS, fields separated by FS, as the payment client's fuel product
  // enquiry returns it). Each line takes the description of the first card
  // product with the same code. A line without one ends the check with 1
  // when `bAllowProductExclusion` is off; with it on the line is marked
  // excluded, its code appended to strExcludedProducts, and the answer is 0
  // while at least one line stays. An empty list answers 1. A list that
  // does not break out answers 1 with the product class's message; an
  // unexpected failure with "TProductInfo.AreTillProductsAllowed() Failed -
  // ...".
  int32_t AreTillProductsAllowed(const std::string& strQvProductInfo, bool bAllowProductExclusion);

  // The sum of the amounts (MervascoString::SafeCLng) of the lines not
  // excluded. A sum outside 32 bits throws common::RuntimeFailure
  // (kRuntimeOverflow) for the caller's error handling.
  int32_t GetTotalAmount() const;

  // The product text for the payment client: for each line not excluded,
  // code, amount, litres (or the quantity when there are none) and "0",
  // separated by FS and each record ended by RS. Empty for no lines.
  std::string BuildQvPetrolProductInfo() const;

  // Builds the merchant and the customer receipt table and sets
  // lReceiptLines (0 and no table for an empty list). 0; 1 with
  // "TProductInfo.BuildReceiptLines() Failed - ..." on an unexpected
  // failure (a total outside 32 bits), the tables then empty.
  int32_t BuildReceiptLines();

  // Line `lIndex` (from 0) of the merchant table, or of the customer table.
  // An index outside 0 to lReceiptLines - 1 throws common::RuntimeFailure
  // (kRuntimeSubscriptOutOfRange).
  const std::string& GetReceiptLine(int32_t lIndex, bool bMerchantCopy) const;

  // A text of digits with two decimals and always a point: "5" gives
  // "0.05", "45" "0.45", "123" "1.23". A leading "-" stays in front.
  static std::string FormatHundredths(std::string_view strDigits);

  int32_t lProductCount() const { return static_cast<int32_t>(products_.size()); }
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lReceiptLines() const { return static_cast<int32_t>(merchant_lines_.size()); }
  const std::string& strExcludedProducts() const { return excluded_products_; }
  // The lines in the order added.
  const std::vector<FuelProductEntry>& Products() const { return products_; }

 private:
  // The first rule that `entry` fails, as its message; empty when none.
  static std::string FirstFailedRule(const FuelProductEntry& entry);

  std::vector<FuelProductEntry> products_;
  std::vector<std::string> merchant_lines_;
  std::vector<std::string> customer_lines_;
  std::string excluded_products_;
  std::string error_message_;
};

}  // namespace ccaddin
