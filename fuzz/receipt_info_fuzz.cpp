// Receipt print options from the switch or the card configuration: any text
// parses without failing, and the text built from it is stable (parsing and
// building it again gives the same text).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/cards/receipt_info.h"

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
  return 0;
}
