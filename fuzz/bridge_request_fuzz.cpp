// The till's request text as the bridge reads it: the text is cut at its
// first NUL and after 999 bytes, every field is a piece of it without a
// separator, numbers fit 32 bits, and a sale's and a report's arguments
// keep their rules.
// Input: the message's bytes.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "till_bridge/addin_names.h"
#include "till_bridge/bridge_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = halcyra::RequestText(bytes);
  fuzz::Expect(text.size() <= halcyra::kMaxRequestText, "at most 999 bytes");
  fuzz::Expect(text.find('\0') == std::string::npos, "the text ends at its first NUL");
  fuzz::Expect(bytes.substr(0, text.size()) == text, "the text is the message's start");

  size_t fields = 0;
  for (int n = 0; n < 1000; ++n) {
    const std::string field = halcyra::GetRequestField(text, n);
    if (field.empty()) break;
    ++fields;
    fuzz::Expect(field.find('|') == std::string::npos, "a field holds no separator");
    fuzz::Expect(text.find(field) != std::string::npos, "a field is a piece of the text");
  }
  fuzz::Expect(fields <= text.size() / 2 + 1, "no more fields than the text can hold");
  fuzz::Expect(halcyra::GetRequestField(text, static_cast<int>(fields)).empty(),
               "past the last field is empty");

  const halcyra::SaleArguments sale = halcyra::ReadSaleRequest(text);
  fuzz::Expect(sale.amount >= 0, "the amount is absolute");
  fuzz::Expect(!sale.refund || sale.amount > 0, "a refund has an amount");
  const int32_t report = halcyra::ReadReportRequest(text);
  fuzz::Expect(report == halcyra::REPORTHOOK_RT_XREPORT || report == halcyra::REPORTHOOK_RT_ZREPORT,
               "X or Z");
  const std::string result = halcyra::ResultText(sale.refund ? 1 : 0, sale.amount, 0);
  fuzz::Expect(halcyra::GetRequestNumber(result, 1) == sale.amount,
               "the answer carries the amount");
  return 0;
}
