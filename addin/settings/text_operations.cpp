/*
 * Small string helpers for receipts: asterisk padding, card and range masking, grouping in fours,
 * folder separators, the receipt line end and hex-to-bytes decoding. Bad arguments are thrown as
 * common::RuntimeFailure. GetLineEnd reads the shared settings record, so its result follows
 * whatever was last loaded or set there.
 */
#include "addin/settings/text_operations.h"

#include <vector>

#include "addin/settings/settings_copies.h"
#include "common/failure.h"
#include "common/hex.h"
#include "platform/path.h"

namespace ccaddin::CreditCardCommon {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

std::string AddTrailingBackslash(std::string_view strPath) {
  if (strPath.empty()) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
  return platform::AddTrailingSeparator(strPath);
}

std::string MakeAsterisks(int32_t lCount) {
  return lCount > 0 ? std::string(static_cast<size_t>(lCount), '*') : std::string();
}

std::string MaskCardNumber(std::string_view strCardNumber) {
  if (strCardNumber.size() <= 4) return MakeAsterisks(4);
  return MakeAsterisks(static_cast<int32_t>(strCardNumber.size() - 4)) +
         std::string(strCardNumber.substr(strCardNumber.size() - 4));
}

std::string MaskTextRange(std::string_view strText, int16_t iKeepFirst, int16_t iKeepLast) {
  // The sum is taken in 32 bits so that 30000 + 30000 = 60000 can be seen to exceed INT16_MAX
  // instead of wrapping.
  const int32_t keep = int32_t{iKeepFirst} + iKeepLast;
  if (strText.size() > INT16_MAX || keep > INT16_MAX || keep < INT16_MIN)
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  const auto n = static_cast<int32_t>(strText.size());
  // This is checked before the negativity test, so a text no longer than the sum gives asterisks
  // even with one negative count, e.g. "ab" keeping -1 and 10 gives "**".
  if (n <= keep) return MakeAsterisks(n);
  if (iKeepFirst < 0 || iKeepLast < 0) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
  return std::string(strText.substr(0, static_cast<size_t>(iKeepFirst))) + MakeAsterisks(n - keep) +
         std::string(strText.substr(static_cast<size_t>(n - iKeepLast)));
}

std::string GroupInFours(std::string_view strText) {
  std::string grouped;
  grouped.reserve(strText.size() + strText.size() / 4);
  for (size_t i = 0; i < strText.size(); ++i) {
    grouped += strText[i];
    // A blank follows indexes 3, 7, 11 and so on. A length that is a multiple of four leaves a
    // trailing blank, which the trim below removes.
    if (i % 4 == 3) grouped += ' ';
  }
  const size_t first = grouped.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return grouped.substr(first, grouped.find_last_not_of(' ') - first + 1);
}

std::string GetLineEnd() {
  return Settings().bAppendLineFeed ? std::string{kLf, kCr} : std::string{kCr};
}

std::string HexToCharString(std::string_view hex) {
  if (hex.size() <= 1) return {};
  common::THex converter;
  std::vector<uint8_t> bytes;
  if (converter.ConvertHexStringToByteArray(hex, bytes) != 0) return {};
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace ccaddin::CreditCardCommon
