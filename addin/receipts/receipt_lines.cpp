/*
 * Builds receipt lines from byte strings for the ReceiptLines module. Padding and cutting go
 * through common::PadExtract, trimming through common::TrimSpaces, and amounts through
 * common::TextBoxFormat. Two checks narrow wide integers and throw common::RuntimeFailure with
 * kRuntimeOverflow when a value does not fit.
 */
#include "addin/receipts/receipt_lines.h"

#include <cstdlib>
#include <limits>

#include "common/failure.h"
#include "common/pad_extract.h"
#include "common/text_box_format.h"
#include "common/trim_spaces.h"

namespace ccaddin::ReceiptLines {
namespace {

// A line, the blank that joins the next word, and that word must add up to fewer than this many
// bytes.
constexpr size_t kWrapLimit = 39;

// Shared by JustifyLine, RightAlign and PrefixCurrency.
std::string PadLeft(std::string_view text, int32_t width) {
  return common::PadExtract().PadString(text, common::PadExtract::kSpacesLeft, width);
}

// FormatCurrencyDown takes a 16-bit exponent, so a wider one throws instead of being truncated.
int16_t Exponent16(int32_t lExponent) {
  if (lExponent < std::numeric_limits<int16_t>::min() ||
      lExponent > std::numeric_limits<int16_t>::max()) {
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  }
  return static_cast<int16_t>(lExponent);
}

}  // namespace

std::string CentreText(std::string_view text, int64_t width) {
  int64_t k = width - static_cast<int64_t>(text.size());
  // Taking 1 from an odd k moves it further from zero when it is negative. A 43-byte text in width
  // 40 gives k = -3, then -4, so 2 blanks go on each side.
  if (k % 2 != 0) k -= 1;
  // With "ABC" and width 40, k = 37 becomes 36, so there are 18 blanks on each side and the result
  // is 39 bytes.
  const std::string half(static_cast<size_t>(std::llabs(k) / 2), ' ');
  return half + std::string(text) + half;
}

std::string JustifyLine(std::string_view left, std::string_view right) {
  // Cutting before trimming keeps left_part at 40 bytes or fewer, so columns never goes negative.
  // "  LEFT  " leaves 36 columns for the right text.
  const std::string left_part = Trim(left.substr(0, kWidth));
  const auto columns = static_cast<int32_t>(kWidth - left_part.size());
  return left_part + PadLeft(right, columns);
}

std::string RightAlign(std::string_view text) {
  return PadLeft(text, kWidth);
}

std::vector<std::string> WrapText(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (true) {
    const size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // find returns npos for the last word; min turns that into the end of the text.
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    at = end;
    // line starts empty, so the first word also gets a leading blank. A first word of 38 bytes
    // gives 38 + 0 + 1 = 39, which fails this test and pushes the empty line.
    if (word.size() + line.size() + 1 < kWrapLimit) {
      line.append(" ").append(word);
    } else {
      lines.push_back(line);
      line = std::string(word);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string FormatCardDate(std::string_view text) {
  if (text.size() == 4) {
    return std::string(text.substr(2, 2)) + "/" + std::string(text.substr(0, 2));
  }
  if (text.size() == 6) {
    return std::string(text.substr(4, 2)) + "/" + std::string(text.substr(2, 2)) + "/" +
           std::string(text.substr(0, 2));
  }
  return std::string(text);
}

std::string FormatAmount(int32_t lAmount, int32_t lExponent) {
  // Only zero takes the fixed texts below; any other amount goes through the currency format.
  if (lAmount != 0) return FormatCurrency(lAmount, lExponent);
  switch (lExponent) {
    case 0:
      return "0";
    case 1:
      return "0.0";
    case 2:
      return "0.00";
    case 3:
      return "0.000";
    default:
      return {};
  }
}

std::string FormatCurrency(int32_t lAmount, int32_t lExponent) {
  return common::TextBoxFormat::FormatCurrencyDown(lAmount, Exponent16(lExponent));
}

void PrefixCurrency(std::string_view strCurrencyCode, std::string& strAmount1,
                    std::string& strAmount2) {
  // "1.00" and "100.00" give 6, so the first becomes "  1.00" before the code is added.
  const auto longer = static_cast<int32_t>(std::max(strAmount1.size(), strAmount2.size()));
  strAmount1 = std::string(strCurrencyCode) + PadLeft(strAmount1, longer);
  strAmount2 = std::string(strCurrencyCode) + PadLeft(strAmount2, longer);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // Compared as unsigned so that bytes 0x80 and above are seen as large values, not negative
    // ones.
    const auto byte = static_cast<unsigned char>(c);
    unsigned char to = byte;
    if (byte >= 'a' && byte <= 'z') {
      to = static_cast<unsigned char>(byte - 0x20);
    } else if (byte == 0x9A || byte == 0x9C || byte == 0x9E) {  // š œ ž
      to = static_cast<unsigned char>(byte - 0x10);
    } else if (byte == 0xFF) {  // ÿ
      to = 0x9F;
    } else if (byte >= 0xE0 && byte != 0xF7) {  // à to þ, but ÷
      to = static_cast<unsigned char>(byte - 0x20);
    }
    c = static_cast<char>(to);
  }
  return upper;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern returns the text unchanged; otherwise find would match at the same place
  // forever.
  if (from.empty()) return std::string(text);
  std::string result;
  size_t at = 0;
  // The search restarts after the replaced piece, so text already replaced is never searched
  // again. "aaa" with "aa" is replaced once.
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    result.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  result.append(text.substr(at));
  return result;
}

std::string Trim(std::string_view text) {
  return std::string(common::TrimSpaces(text));
}

std::string TrimLeft(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

int32_t CheckedLong(int64_t value) {
  // The full 32-bit range is accepted; 2147483648 is the first value that throws.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  }
  return static_cast<int32_t>(value);
}

}  // namespace ccaddin::ReceiptLines
