// Fixed-width fields: padding a text to a width, extracting a text up to a
// terminating character, and stripping padding again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

class PadExtract {
 public:
  // Pad types: the pad character and the side the padding goes on.
  static constexpr int32_t kZerosRight = 0;
  static constexpr int32_t kSpacesRight = 1;
  static constexpr int32_t kZerosLeft = 2;
  static constexpr int32_t kSpacesLeft = 3;

  // How StripPadding(kZerosLeft, ...) treats a text made only of "0": the
  // current form gives the empty text, the download client's older form
  // keeps the last "0".
  enum class AllZeros { kEmpty, kKeepLastZero };

  explicit PadExtract(AllZeros all_zeros = AllZeros::kEmpty) : all_zeros_(all_zeros) {}

  // Pads `strBuf` to `lMaxLen` characters ("0" for types 0 and 2, a space for
  // 1 and 3; after the text for 0 and 1, before it otherwise). A text of at
  // least that width is cut to its first `lMaxLen` characters; a width of 0
  // or less gives the empty text.
  std::string PadString(std::string_view strBuf, int32_t iPad, int32_t lMaxLen) const;

  // From position `lStart` (counted from 1), the characters up to the one
  // whose code is `iCh` or up to `lMaxLen` characters. Empty when the text
  // ends first.
  std::string ExtractData(std::string_view strPacket, int32_t lStart, int16_t iCh,
                          int32_t lMaxLen) const;

  // Undoes PadString of the same type: trailing "0"s (type 0; a text of only
  // "0"s keeps one), leading "0"s (type 2), trailing spaces (type 1), leading
  // spaces (type 3). Any other type gives the empty text.
  std::string StripPadding(int32_t iPad, std::string_view strBuf) const;

 private:
  AllZeros all_zeros_;
};

}  // namespace common
