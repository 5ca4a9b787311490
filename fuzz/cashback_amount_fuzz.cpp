// The cashback amount typed by the cashier: the first byte picks the entry
// type (0 to 2) and the exponent (0 to 4), the second the locale's
// separator; the rest is the box's text. The amount is never negative, and
// a text of a few plain digits reads as those digits scaled exactly, or as
// nothing when that passes the 32-bit range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "addin/window/cashback_amount.h"
#include "platform/number_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t entry = data[0] % 3;
  const int32_t exponent = (data[0] / 3) % 5;
  const platform::ScopedDecimalSeparator separator(std::string(data[1] & 1 ? "," : "."));
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::optional<int32_t> amount = ccaddin::CashbackMinorUnits(text, entry, exponent);
  if (amount && *amount < 0) std::abort();
  const bool plain = !text.empty() && text.size() <= 6 &&
                     text.find_first_not_of("0123456789") == std::string::npos;
  if (plain) {
    int64_t expected = std::strtoll(text.c_str(), nullptr, 10);
    if (entry != 0)
      for (int32_t i = 0; i < exponent; ++i) expected *= 10;
    if (expected > std::numeric_limits<int32_t>::max()) {
      if (amount) std::abort();
    } else if (!amount || *amount != expected) {
      std::abort();
    }
  }
  return 0;
}
