// The add-in's small text operations (module CreditCardCommon): card-number
// masking, asterisks, grouping in fours, the trailing separator of a folder,
// the line end of receipt text and the control characters of a hexadecimal
// setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ccaddin::CreditCardCommon {

// `strPath` followed by "/", unless it already ends in "/" or "\". Throws
// common::RuntimeFailure (kRuntimeInvalidCall) for an empty text; the
// calling routine's own error handling takes it.
std::string AddTrailingBackslash(std::string_view strPath);

// `lCount` asterisks; the empty text for 0 or less.
std::string MakeAsterisks(int32_t lCount);

// Asterisks for all but the last four characters when the text is longer
// than four; otherwise four asterisks whatever the text.
std::string MaskCardNumber(std::string_view strCardNumber);

// With n the length: the first iKeepFirst characters, asterisks, and the
// last iKeepLast characters when n > iKeepFirst + iKeepLast; otherwise n
// asterisks. The length and the sum are 16-bit numbers: a text longer than
// 32767 characters or a sum outside that range throws common::RuntimeFailure
// (kRuntimeOverflow), and a negative count to keep throws it with
// kRuntimeInvalidCall.
std::string MaskTextRange(std::string_view strText, int16_t iKeepFirst, int16_t iKeepLast);

// A blank after every fourth character, the result trimmed of blanks at
// both ends ("123456" gives "1234 56").
std::string GroupInFours(std::string_view strText);

// The end of a receipt line: CR, or LF followed by CR when the setting
// bAppendLineFeed is on.
std::string GetLineEnd();

// The characters whose codes the pairs of hexadecimal digits spell
// ("1B2100" gives ESC "!" NUL), through common::THex; the empty text for
// a text of one character or less or one that does not convert.
std::string HexToCharString(std::string_view hex);

}  // namespace ccaddin::CreditCardCommon
