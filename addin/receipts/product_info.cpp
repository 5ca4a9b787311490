/*
 * Holds one sale's fuel product lines and derives checks, totals and texts from them.
 * AddProductInfo appends lines. ValidateProductInfo checks each line against fixed rules.
 * AreTillProductsAllowed matches the lines to a card's allowed-product list, copying descriptions
 * and marking lines it may exclude. GetTotalAmount, BuildQvPetrolProductInfo and BuildReceiptLines
 * all skip excluded lines, and the tables reflect the descriptions present when BuildReceiptLines
 * runs.
 */
#include "addin/receipts/product_info.h"

#include <algorithm>

#include "addin/receipts/receipt_lines.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/pad_extract.h"
#include "payment_client/qvclient.h"
#include "platform/format.h"

namespace ccaddin {
namespace {

using common::MervascoString::SafeCLng;

constexpr char kFieldSeparator = 28;  // FS
constexpr char kRecordEnd = 30;       // RS

constexpr std::string_view kCodeNotNumeric = "Product code is not numeric ({})";
constexpr std::string_view kCodeNotThreeDigits = "Product code is not 3 digits in length ({})";
constexpr std::string_view kAmountNotNumeric = "Product amount is not numeric ({})";
constexpr std::string_view kAmountNotAboveZero =
    "Product amount is less than or equal to sero ({})";
constexpr std::string_view kAmountHasPoint =
    "Product amount must by in lowest denomination (no decimal point) ({})";
constexpr std::string_view kLitresAndQuantity =
    "Litres value and quantity specified (Litres={}, Quantity={})";
constexpr std::string_view kNeitherLitresNorQuantity =
    "Neither litres value or quantity specified (Litres={}, Quantity={})";
constexpr std::string_view kLitresNotNumeric = "Litres value is not numeric ({})";
constexpr std::string_view kLitresNotAboveZero = "Litres is less than or equal to sero ({})";
constexpr std::string_view kLitresHasPoint =
    "Litres amount must by in lowest denomination (no decimal point) ({})";

constexpr std::string_view kHeading = "CODE DESCRIPTION         LTR/QTY   VALUE";
constexpr std::string_view kBunker = "BUNKER";
constexpr std::string_view kTotal = "TOTAL";
constexpr int32_t kCodeColumn = 5;
constexpr int32_t kDescriptionColumn = 19;
constexpr int32_t kNumberColumn = 8;
constexpr int32_t kTotalColumn = 35;

// One or more digits with at most one "." and nothing else.
bool IsNumeric(std::string_view text) {
  // An empty text and a lone "." leave `digit` false and so are not numeric. A second point, as in
  // "1..", returns false at once.
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool HasPoint(std::string_view text) {
  return text.find('.') != std::string_view::npos;
}

std::string PadRight(std::string_view text, int32_t width) {
  // PadString both pads and cuts to `width`: the tests print the code "0012345" as "00123".
  return common::PadExtract().PadString(text, common::PadExtract::kSpacesRight, width);
}

// Right-aligned in `width` columns; a wider text is kept whole.
std::string AlignRight(std::string_view text, int32_t width) {
  const auto size = static_cast<int32_t>(text.size());
  if (size >= width) return std::string(text);
  return std::string(static_cast<size_t>(width - size), ' ') + std::string(text);
}

std::string QuantityText(const FuelProductEntry& entry) {
  // Litres are hundredths and print with a point ("452" gives "4.52"); a quantity prints as a
  // plain whole number.
  return entry.strLitres.empty() ? std::to_string(entry.lQuantity)
                                 : TProductInfo::FormatHundredths(entry.strLitres);
}

}  // namespace

void TProductInfo::InitProductInfo() {
  products_.clear();
  merchant_lines_.clear();
  customer_lines_.clear();
}

int32_t TProductInfo::AddProductInfo(const std::string& strProductCode,
                                     const std::string& strAmount, const std::string& strLitres,
                                     int32_t lQuantity) {
  int32_t unused_code = 0;
  // Guard answers 1 and writes the class and method name into error_message_ when the body throws.
  // The body itself always answers 0, and lines added by earlier calls remain.
  return common::Guard(kClassName, "AddProductInfo", unused_code, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         FuelProductEntry entry;
                         entry.strProductCode = strProductCode;
                         entry.strAmount = strAmount;
                         entry.strLitres = strLitres;
                         entry.lQuantity = lQuantity;
                         products_.push_back(std::move(entry));
                         return 0;
                       });
}

std::string TProductInfo::FirstFailedRule(const FuelProductEntry& e) {
  using platform::FormatText;
  const std::string& litres = e.strLitres;
  // The rules run in a fixed order and the first failure wins. A code "1.5" passes both code
  // checks, because IsNumeric allows one point and its length is 3.
  if (!IsNumeric(e.strProductCode)) return FormatText(kCodeNotNumeric, e.strProductCode);
  if (e.strProductCode.size() != 3) return FormatText(kCodeNotThreeDigits, e.strProductCode);
  if (!IsNumeric(e.strAmount)) return FormatText(kAmountNotNumeric, e.strAmount);
  // The sign test comes before the point test. So "0.4" is reported as not above zero (its whole
  // value is 0), while "1.5" passes this test and fails on the point.
  if (SafeCLng(e.strAmount) <= 0) return FormatText(kAmountNotAboveZero, e.strAmount);
  if (HasPoint(e.strAmount)) return FormatText(kAmountHasPoint, e.strAmount);
  // Exactly one of litres and a positive quantity must be given. A quantity of 0 or below counts
  // as none, so empty litres with -1 reports neither.
  if (!litres.empty() && e.lQuantity > 0) {
    return FormatText(kLitresAndQuantity, litres, e.lQuantity);
  }
  if (litres.empty() && e.lQuantity <= 0) {
    return FormatText(kNeitherLitresNorQuantity, litres, e.lQuantity);
  }
  if (!litres.empty()) {
    if (!IsNumeric(litres)) return FormatText(kLitresNotNumeric, litres);
    if (SafeCLng(litres) <= 0) return FormatText(kLitresNotAboveZero, litres);
    if (HasPoint(litres)) return FormatText(kLitresHasPoint, litres);
  }
  return {};
}

int32_t TProductInfo::ValidateProductInfo() {
  // Excluded lines are checked too. The loop stops at the first failing line, so messages for
  // later lines are never produced.
  for (const FuelProductEntry& entry : products_) {
    std::string failure = FirstFailedRule(entry);
    if (!failure.empty()) {
      error_message_ = std::move(failure);
      return 1;
    }
  }
  return 0;
}

int32_t TProductInfo::AreTillProductsAllowed(const std::string& strQvProductInfo,
                                             bool bAllowProductExclusion) {
  int32_t unused_code = 0;
  return common::Guard(kClassName, "AreTillProductsAllowed", unused_code, error_message_,
                       int32_t{1}, [&]() -> int32_t {
                         excluded_products_.clear();
                         qvclient::QVClientPetrolProductInfo card;
                         // A list that does not break out answers 1 with the product class's own
                         // message, before any line is touched.
                         if (card.BreakoutProducts(strQvProductInfo, false) != 0) {
                           error_message_ = card.strErrorMessage();
                           return 1;
                         }
                         for (FuelProductEntry& entry : products_) {
                           bool matched = false;
                           // Card products are numbered from 1, and one whose details cannot be
                           // read is skipped. The search stops at the first equal code, so a
                           // duplicate code later in the list never replaces the description.
                           for (int32_t i = 1; i <= card.lProductCount() && !matched; ++i) {
                             if (card.GetProductInfo(i) != 0) continue;
                             if (card.strProductCode() == entry.strProductCode) {
                               entry.strDescription = card.strDescription();
                               matched = true;
                             }
                           }
                           if (matched) continue;
                           // With exclusion off, the first unmatched line answers 1 at once. Lines
                           // before it already hold their descriptions, and no line is marked
                           // excluded.
                           if (!bAllowProductExclusion) return 1;
                           entry.bExcluded = true;
                           // Codes are appended in line order with no separator: "001" then "050"
                           // gives "001050".
                           excluded_products_ += entry.strProductCode;
                         }
                         // Here every line has matched, so only an empty list refuses. With
                         // exclusion on, an empty list also answers 1, since any_of over no lines
                         // is false.
                         if (!bAllowProductExclusion) return products_.empty() ? 1 : 0;
                         const bool any_left = std::any_of(
                             products_.begin(), products_.end(),
                             [](const FuelProductEntry& entry) { return !entry.bExcluded; });
                         return any_left ? 0 : 1;
                       });
}

int32_t TProductInfo::GetTotalAmount() const {
  // The sum is kept in 64 bits, so 2147483647 plus 1 gives 2147483648 rather than wrapping.
  // CheckedLong then refuses that value for int32_t.
  int64_t total = 0;
  for (const FuelProductEntry& entry : products_) {
    if (!entry.bExcluded) total += SafeCLng(entry.strAmount);
  }
  return ReceiptLines::CheckedLong(total);
}

std::string TProductInfo::BuildQvPetrolProductInfo() const {
  std::string text;
  for (const FuelProductEntry& entry : products_) {
    if (entry.bExcluded) continue;
    text += entry.strProductCode;
    text += kFieldSeparator;
    text += entry.strAmount;
    text += kFieldSeparator;
    // Each record is code, amount, litres (or else the quantity) and a constant "0". The entry
    // 001, 250, 185 gives "001" FS "250" FS "185" FS "0" RS.
    text += entry.strLitres.empty() ? std::to_string(entry.lQuantity) : entry.strLitres;
    text += kFieldSeparator;
    text += '0';
    text += kRecordEnd;
  }
  return text;
}

int32_t TProductInfo::BuildReceiptLines() {
  int32_t unused_code = 0;
  // The tables are cleared before the guarded body, and the locals are moved in only at its end.
  // So a throw, such as an overflowing total, leaves both tables empty and lReceiptLines at 0.
  merchant_lines_.clear();
  customer_lines_.clear();
  const int32_t status = common::Guard(
      kClassName, "BuildReceiptLines", unused_code, error_message_, int32_t{1}, [&]() -> int32_t {
        if (products_.empty()) return 0;
        // Only a bunker card whose total may not be printed hides amounts, and then only on the
        // customer copy.
        const bool bunker_rule = bBunkerCard && !bPrintBunkerTotal;
        const std::string rule(ReceiptLines::kWidth, '-');
        std::vector<std::string> merchant = {rule, std::string(kHeading), rule};
        std::vector<std::string> customer = merchant;
        bool bunker_shown = false;
        for (const FuelProductEntry& entry : products_) {
          if (entry.bExcluded) continue;
          // Widths 5 + 19 + 8 + 8 fill the 40 columns. Code 001, description UNLEADED, litres 452
          // and amount 250 give "001  UNLEADED" padded to 24, then "    4.52" and "    2.50".
          const std::string columns = PadRight(entry.strProductCode, kCodeColumn) +
                                      PadRight(entry.strDescription, kDescriptionColumn) +
                                      AlignRight(QuantityText(entry), kNumberColumn);
          merchant.push_back(columns +
                             AlignRight(FormatHundredths(entry.strAmount), kNumberColumn));
          // Only litres lines show BUNKER in place of their value; a quantity line keeps its
          // amount. bunker_shown records whether any line was hidden.
          const bool bunker_line = bunker_rule && !entry.strLitres.empty();
          bunker_shown = bunker_shown || bunker_line;
          const std::string customer_value =
              bunker_line ? std::string(kBunker) : FormatHundredths(entry.strAmount);
          customer.push_back(columns + AlignRight(customer_value, kNumberColumn));
        }
        const int32_t total = GetTotalAmount();
        const std::string total_text = FormatHundredths(std::to_string(total));
        // For a total of 649 in GBP, the line is "TOTAL" followed by "GBP 6.49" right-aligned in
        // 35 columns, 40 in all.
        const std::string total_line =
            std::string(kTotal) + AlignRight(strCurrencyCode + " " + total_text, kTotalColumn);
        merchant.push_back(rule);
        customer.push_back(rule);
        merchant.push_back(total_line);
        // The customer total is hidden only when at least one line was. A bunker card with only
        // quantity lines still shows its sum.
        customer.push_back(bunker_shown ? std::string(kTotal) + AlignRight(strCurrencyCode + " " +
                                                                               std::string(kBunker),
                                                                           kTotalColumn)
                                        : total_line);
        merchant_lines_ = std::move(merchant);
        customer_lines_ = std::move(customer);
        return 0;
      });
  return status;
}

const std::string& TProductInfo::GetReceiptLine(int32_t lIndex, bool bMerchantCopy) const {
  const std::vector<std::string>& lines = bMerchantCopy ? merchant_lines_ : customer_lines_;
  // Indexes run from 0. Negative and too-large values both throw rather than read outside the
  // table.
  if (lIndex < 0 || lIndex >= static_cast<int32_t>(lines.size())) {
    throw common::RuntimeFailure(common::kRuntimeSubscriptOutOfRange);
  }
  return lines[static_cast<size_t>(lIndex)];
}

std::string TProductInfo::FormatHundredths(std::string_view strDigits) {
  std::string sign;
  // This works on the text alone, with no locale, so the point is always ".". A leading "-" is set
  // aside and put back in front: "-5" gives "-0.05".
  if (!strDigits.empty() && strDigits.front() == '-') {
    sign = "-";
    strDigits.remove_prefix(1);
  }
  switch (strDigits.size()) {
    // An empty text, or a lone "-", returns just the sign.
    case 0:
      return sign;
    case 1:
      return sign + "0.0" + std::string(strDigits);
    case 2:
      return sign + "0." + std::string(strDigits);
    default:
      return sign + std::string(strDigits.substr(0, strDigits.size() - 2)) + "." +
             std::string(strDigits.substr(strDigits.size() - 2));
  }
}

}  // namespace ccaddin
