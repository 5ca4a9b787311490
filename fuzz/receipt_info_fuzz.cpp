// Receipt print options from the switch or the card configuration: any text
// parses without failing, and the text built from it is stable (parsing and
// building it again gives the same text).
//
// The merchant and customer blocks are read alike and apart: the merchant
// block is what the text before its first "=" gives on its own, the
// customer block what the text after it gives as a merchant block; a text
// without "=" prints no customer receipt and leaves the customer block as
// it was. A card-number length is -1 (the whole number) or not negative.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/receipt_info.h"

namespace {

using qvclient::TQVClientReceiptInfo;

auto MerchantBlock(const TQVClientReceiptInfo& r) {
  return std::tie(r.bMerchPan, r.lMerchPanLength, r.bMerchPanLeft, r.bMerchIssueNo,
                  r.bMerchExpiryDate, r.bMerchStartDate, r.bMerchGratuity, r.bMerchSignature,
                  r.bMerchCustName, r.bMerchAuthSource);
}

auto CustomerBlock(const TQVClientReceiptInfo& r) {
  return std::tie(r.bCustPan, r.lCustPanLength, r.bCustPanLeft, r.bCustIssueNo, r.bCustExpiryDate,
                  r.bCustStartDate, r.bCustGratuity, r.bCustSignature, r.bCustCustName,
                  r.bCustAuthSource);
}

void Blocks(const std::string& text) {
  if (text.empty()) return;
  TQVClientReceiptInfo whole;
  // A customer block that the text does not replace keeps these.
  whole.bCustIssueNo = true;
  whole.lCustPanLength = 7;
  whole.BreakOutReceiptInfo(text);
  fuzz::Expect(whole.bMerchantReceipt, "a text prints a merchant receipt");
  fuzz::Expect(whole.lMerchPanLength >= -1 && whole.lCustPanLength >= -1,
               "a card-number length is -1 or more");
  const size_t split = text.find('=');
  TQVClientReceiptInfo merchant;
  merchant.BreakOutReceiptInfo(text.substr(0, split));
  fuzz::Expect(MerchantBlock(whole) == MerchantBlock(merchant),
               "the merchant block is the text before its first \"=\"");
  if (split == std::string::npos) {
    fuzz::Expect(!whole.bCustomerReceipt && whole.bCustIssueNo && whole.lCustPanLength == 7,
                 "without \"=\" the customer block is left alone");
    return;
  }
  fuzz::Expect(whole.bCustomerReceipt, "\"=\" prints a customer receipt");
  const std::string customer_text = text.substr(split + 1);
  TQVClientReceiptInfo customer;
  customer.BreakOutReceiptInfo("=" + customer_text);
  fuzz::Expect(CustomerBlock(whole) == CustomerBlock(customer),
               "the customer block is the text after the first \"=\" alone");
  if (customer_text.find('=') != std::string::npos) return;
  TQVClientReceiptInfo alike;
  alike.BreakOutReceiptInfo(customer_text);
  fuzz::Expect(CustomerBlock(whole) == MerchantBlock(alike),
               "the customer block reads as a merchant block would");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvclient::TQVClientReceiptInfo first;
  first.BreakOutReceiptInfo(text);
  std::string built;
  first.BuildReceiptInfo(built);

  qvclient::TQVClientReceiptInfo second;
  second.BreakOutReceiptInfo(built);
  std::string rebuilt;
  second.BuildReceiptInfo(rebuilt);
  if (rebuilt != built) std::abort();
  Blocks(text);
  return 0;
}
