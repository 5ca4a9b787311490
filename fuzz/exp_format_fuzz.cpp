// The amount box's KeyPress step: any box text with any key, exponent and
// maximum is formatted without fault, and digits and backspaces typed into
// an empty box give digits with at most one separator.
//
// Input: the separator (0 ".", 1 ",", 2 unavailable), then the key, the
// exponent and the maximum length as 16-bit little-endian numbers, then the
// box's text. The text's bytes are also typed, as digits and backspaces,
// into an empty box with the exponent's low four bits.
#include <optional>
#include <string>

#include "common/text_box_format.h"
#include "fuzz/fuzz_support.h"
#include "platform/number_locale.h"

namespace {

constexpr size_t kHeader = 7;

int16_t Int16At(const uint8_t* data) {
  return static_cast<int16_t>(data[0] | (data[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static const std::optional<std::string> kSeparators[] = {".", ",", std::nullopt};
  const std::optional<std::string>& separator = kSeparators[data[0] % 3];
  platform::ScopedDecimalSeparator pinned(separator);
  const int16_t key = Int16At(data + 1);
  const int16_t exponent = Int16At(data + 3);
  const int16_t max_length = Int16At(data + 5);
  const std::string_view text = fuzz::AsText(data + kHeader, size - kHeader);

  common::TextBoxFormat::ExpFormat(exponent, text, key, max_length);

  std::string box;
  const auto small_exponent = static_cast<int16_t>(exponent & 0x0F);
  for (unsigned char b : text) {
    const int16_t typed =
        b % 11 == 10 ? common::TextBoxFormat::kBackspace : static_cast<int16_t>('0' + b % 11);
    box = common::TextBoxFormat::ExpFormat(small_exponent, box, typed, max_length);
    size_t separators = 0;
    for (char c : box) {
      if (separator && c == (*separator)[0]) {
        ++separators;
      } else {
        fuzz::Expect(c >= '0' && c <= '9', "a typed amount holds digits and its separator only");
      }
    }
    fuzz::Expect(separators <= 1, "a typed amount holds one separator at most");
  }
  return 0;
}
