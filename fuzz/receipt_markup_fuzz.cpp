// The till's receipt text markup on arbitrary text: every line is non-empty,
// bold or normal, free of line breaks and marker codes, and no longer in
// all than the text; a cashback line changes no line count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "addin/receipts/receipt_data_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  ccaddin::TReceiptDataInterpreter interpreter;
  if (interpreter.ParseReceiptData(in, "NO CASHBACK", "CASHBACK") != 0) std::abort();
  const int32_t count = interpreter.lReceiptLineCount();
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string line = interpreter.GetText(i);
    const int32_t type = interpreter.GetControlType(i);
    if (line.empty() || (type != 0 && type != 1)) std::abort();
    if (line.find_first_of(std::string("\r\n\x02\x03", 4)) != std::string::npos) std::abort();
    total += line.size();
  }
  if (total > in.size()) std::abort();
  if (!interpreter.GetText(count).empty() || interpreter.GetControlType(-1) != 0) std::abort();
  interpreter.SetCashback("10.00");
  if (interpreter.lReceiptLineCount() != count) std::abort();
  interpreter.ClearCashback();
  return 0;
}
