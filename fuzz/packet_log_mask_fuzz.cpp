// The maskers that packets and log lines pass through before they are
// logged. Each keeps the text's length; in every number of 13 or more
// digits (a possible card number), unbroken or in groups as a card number
// is written (fuzz::NumbersIn), each digit but the first `keep_first` and
// the last four becomes '*', and nothing else changes.
#include <string>

#include "common/logging.h"
#include "common/qvclient_log.h"
#include "crypto_bridge/libcommon/tapplog.h"
#include "crypto_bridge/libcommon/tstring.h"
#include "fuzz/fuzz_support.h"

namespace {

void CheckMasked(std::string_view original, std::string_view masked, size_t keep_first,
                 const char* what) {
  fuzz::Expect(masked.size() == original.size(), what);
  std::string expected(original);
  for (const fuzz::NumberSpan& number : fuzz::NumbersIn(original)) {
    if (number.digits.size() < 13) continue;
    size_t seen = 0;
    for (size_t at = number.begin; at < number.end; ++at) {
      if (original[at] < '0' || original[at] > '9') continue;
      if (seen >= keep_first && seen + 4 < number.digits.size()) expected[at] = '*';
      ++seen;
    }
  }
  fuzz::Expect(masked == expected, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  CheckMasked(text, common::ObscureNumericStrings(text), 6, "first six, last four");
  CheckMasked(text, common::ObscureAllButLastFour(text), 0, "last four only");

  // The crypto bridge's log line is a NUL-terminated text.
  const std::string line(text.substr(0, text.find('\0')));
  vanticrypt::TString masked(line.c_str());
  vanticrypt::MaskCardNumbers(masked);
  CheckMasked(line, std::string_view(masked.GetData(), masked.GetLength()), 0,
              "the crypto bridge's log hides card numbers");
  return 0;
}
