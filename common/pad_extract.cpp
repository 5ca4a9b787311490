/*
 * Pads, cuts and strips fixed-width text fields, and reads a field up to a terminating character.
 * Of these, only StripPadding's all-zero case depends on the all_zeros_ setting chosen at
 * construction.
 */
#include "common/pad_extract.h"

namespace common {

std::string PadExtract::PadString(std::string_view strBuf, int32_t iPad, int32_t lMaxLen) const {
  if (lMaxLen <= 0) return {};
  const auto width = static_cast<std::size_t>(lMaxLen);
  if (strBuf.size() >= width) return std::string(strBuf.substr(0, width));
  // Types 1 and 3 pad with spaces and any other value, unknown ones included, pads with '0'. Only
  // 0 and 1 put the padding on the right, so type 7 turns "123" at width 6 into "000123".
  const char pad = (iPad == kSpacesRight || iPad == kSpacesLeft) ? ' ' : '0';
  std::string padding(width - strBuf.size(), pad);
  if (iPad == kZerosRight || iPad == kSpacesRight) return std::string(strBuf) + padding;
  return padding.append(strBuf);
}

std::string PadExtract::ExtractData(std::string_view strPacket, int32_t lStart, int16_t iCh,
                                    int32_t lMaxLen) const {
  // A position before the text or a code that is no character is a failure.
  if (lStart < 1 || iCh < 0 || iCh > 255) return {};
  const char terminator = static_cast<char>(static_cast<unsigned char>(iCh));
  std::string collected;
  for (std::size_t i = static_cast<std::size_t>(lStart) - 1;; ++i) {
    // The maximum is checked before the end of the text. So start 5 with maximum 3 in "ABC;DEF"
    // returns "DEF" even though the text ends there, and a maximum of 0 or less returns the empty
    // text at once.
    if (static_cast<int64_t>(collected.size()) >= lMaxLen) return collected;
    if (i >= strPacket.size()) return {};
    if (strPacket[i] == terminator) return collected;
    collected += strPacket[i];
  }
}

std::string PadExtract::StripPadding(int32_t iPad, std::string_view strBuf) const {
  switch (iPad) {
    case kZerosRight: {
      std::size_t end = strBuf.find_last_not_of('0');
      // "000" keeps one "0"; the empty text stays empty.
      if (end == std::string_view::npos) return strBuf.empty() ? "" : "0";
      return std::string(strBuf.substr(0, end + 1));
    }
    case kZerosLeft: {
      std::size_t start = strBuf.find_first_not_of('0');
      if (start == std::string_view::npos)
        return (all_zeros_ == AllZeros::kKeepLastZero && !strBuf.empty()) ? "0" : "";
      return std::string(strBuf.substr(start));
    }
    case kSpacesRight: {
      std::size_t end = strBuf.find_last_not_of(' ');
      return end == std::string_view::npos ? "" : std::string(strBuf.substr(0, end + 1));
    }
    case kSpacesLeft: {
      std::size_t start = strBuf.find_first_not_of(' ');
      return start == std::string_view::npos ? "" : std::string(strBuf.substr(start));
    }
    default:
      return {};
  }
}

}  // namespace common
