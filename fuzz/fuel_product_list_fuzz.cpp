// The till's fuel product lines and a card's allowed-product list: any
// lines are checked, tested against any list and built into the product
// text, the receipt tables and a fuel card's receipt without failing
// unexpectedly, and what passed the checks builds as the checks promise.
// Input: till lines (one per "\n", fields code|amount|litres|quantity),
// NUL, the card's list, NUL, a flags byte (exclusion, bunker card, bunker
// total, merchant copy).
#include <memory>
#include <string>
#include <vector>

#include "addin/receipts/product_info.h"
#include "addin/receipts/receipt.h"
#include "common/mervasco_string.h"
#include "fuzz/fuzz_support.h"
#include "platform/number_locale.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t end = text.find(separator, at);
    // An empty text gives one empty part, and adjacent or trailing separators give empty parts:
    // "a||" splits into "a", "", "".
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The three parts are the till lines, the card's list and the flags; any part that is missing is
  // empty.
  const auto parts = fuzz::SplitInput(data, size, 3);
  // Only the first byte of the third part counts; an empty part means no flags.
  const uint8_t flags = parts[2].empty() ? 0 : static_cast<uint8_t>(parts[2][0]);
  auto products = std::make_shared<ccaddin::TProductInfo>();
  products->bBunkerCard = (flags & 2) != 0;
  products->bPrintBunkerTotal = (flags & 4) != 0;
  products->strCurrencyCode = "GBP";
  // Without this guard, empty input would add one product with every field empty.
  if (!parts[0].empty()) {
    for (const std::string& line : Split(parts[0], '\n')) {
      std::vector<std::string> f = Split(line, '|');
      // Missing fields become empty and fields past the fourth are dropped: "A|1" becomes "A",
      // "1", "", "".
      f.resize(4);
      fuzz::Expect(
          products->AddProductInfo(f[0], f[1], f[2], common::MervascoString::SafeCLng(f[3])) == 0,
          "a line is always added");
    }
  }

  const int32_t valid = products->ValidateProductInfo();
  fuzz::Expect(valid == 0 || (valid == 1 && !products->strErrorMessage().empty()),
               "a refusal says why");
  const int32_t allowed = products->AreTillProductsAllowed(parts[1], (flags & 1) != 0);
  fuzz::Expect(allowed == 0 || allowed == 1, "the check answers 0 or 1");
  std::string excluded;
  int32_t kept = 0;
  // Counted after AreTillProductsAllowed has marked the exclusions, so kept and excluded reflect
  // the card's list.
  for (const ccaddin::FuelProductEntry& entry : products->Products()) {
    if (entry.bExcluded) excluded += entry.strProductCode;
    if (!entry.bExcluded) ++kept;
  }
  fuzz::Expect(products->strExcludedProducts() == excluded,
               "the excluded codes are those of the excluded lines");

  const std::string text = products->BuildQvPetrolProductInfo();
  // The one-record-per-kept-line promise, with each record ended by '\x1E', holds only for lines
  // that passed validation.
  if (valid == 0) {
    int32_t records = 0;
    for (char c : text) records += c == '\x1E' ? 1 : 0;
    fuzz::Expect(records == kept, "one record for each line kept");
  }

  if (products->BuildReceiptLines() == 0) {
    // With two kept lines the table has 2 + 5 = 7 lines; a build with no products has none.
    fuzz::Expect(products->lReceiptLines() == (products->lProductCount() == 0 ? 0 : kept + 5),
                 "headings, a line for each line kept, the rule and the total");
    for (int32_t i = 0; i < products->lReceiptLines(); ++i) {
      for (const bool merchant : {true, false}) {
        fuzz::Expect(products->GetReceiptLine(i, merchant).size() >= 40,
                     "no table line is shorter than the receipt");
      }
    }
  } else {
    fuzz::Expect(products->lReceiptLines() == 0, "a failed build leaves no table");
  }

  // Amounts are written with a point while `point` lives, whatever the system's number settings
  // are.
  platform::ScopedDecimalSeparator point(".");
  qvclient::QVClientTransInfo record;
  record.lCardClass = qvclient::QVTRANSINFO_CC_PETROL;
  record.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
  record.strPAN = "7077000000000001";
  ccaddin::TReceipt receipt;
  // The receipt shares `products`, so the table checked above is the one it prints.
  receipt.oProductInfo = products;
  receipt.bMileageRequired = receipt.bRegNoRequired = receipt.bSuppIdRequired = true;
  fuzz::Expect(receipt.WriteReceiptFile(record, {}, "", (flags & 8) != 0, false, "", true) == 0,
               "a fuel receipt builds from any product lines");
  for (int32_t i = 0; i < products->lReceiptLines(); ++i) {
    // Flag 8 picks the merchant copy, both for writing the receipt and for the table lines that
    // are looked up in it.
    fuzz::Expect(receipt.strReceipt().find(products->GetReceiptLine(i, (flags & 8) != 0)) !=
                     std::string::npos,
                 "the receipt holds the table of its copy");
  }
  return 0;
}
