#include "payment_client/link/strict_number.h"

#include <optional>
#include <string>

#include "common/failure.h"
#include "common/mervasco_string.h"

namespace qvclient {

int32_t StrictCLng(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  std::string_view number =
      first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first + 1);
  size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) ++digits;
  if (i < number.size() && number[i] == '.')
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) ++digits;
  if (digits == 0 || i != number.size()) throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
  // The text is a well-formed number now, so the only refusal left is its
  // size; the rounding works on the digits, never through a double.
  const std::optional<int32_t> value = common::MervascoString::CheckedCLng(number);
  if (!value) throw common::RuntimeFailure(common::kRuntimeOverflow);
  return *value;
}

}  // namespace qvclient
