// The maskers that packets and log lines pass through before they are
// logged. Each keeps the text's length, and no run of 13 or more digits (a
// possible card number) survives any of them.
#include <string>

#include "common/logging.h"
#include "common/qvclient_log.h"
#include "crypto_bridge/libcommon/tapplog.h"
#include "crypto_bridge/libcommon/tstring.h"
#include "fuzz/fuzz_support.h"

namespace {

bool HoldsCardNumber(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 13) return true;
  }
  return false;
}

void CheckMasked(std::string_view original, std::string_view masked, const char* what) {
  fuzz::Expect(masked.size() == original.size(), what);
  fuzz::Expect(!HoldsCardNumber(masked), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  CheckMasked(text, common::ObscureNumericStrings(text), "first six, last four");
  CheckMasked(text, common::ObscureAllButLastFour(text), "last four only");

  // The crypto bridge's log line is a NUL-terminated text.
  const std::string line(text.substr(0, text.find('\0')));
  vanticrypt::TString masked(line.c_str());
  vanticrypt::MaskCardNumbers(masked);
  CheckMasked(line, std::string_view(masked.GetData(), masked.GetLength()),
              "the crypto bridge's log hides card numbers");
  return 0;
}
