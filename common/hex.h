// Bytes and texts to and from hexadecimal text (upper-case digits, high four
// bits first). Each conversion returns 0 on success and 1 on failure, with
// the reason in strErrorMessage(); after a failure the output holds what was
// converted before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class THex {
 public:
  static constexpr std::string_view kTooShort =
      "Invalid hex string. must be greater 1 char in length";
  static constexpr std::string_view kByteArrayToHexFailed =
      "THex.ConvertByteArrayTohexString() Failed - ";
  static constexpr std::string_view kCharStringToHexFailed =
      "THex.ConvertCharStringToHexString() Failed - ";
  static constexpr std::string_view kHexToByteArrayFailed =
      "THex.ConvertHexStringToByteArray() Failed - ";
  static constexpr std::string_view kHexToCharStringFailed =
      "THex.ConvertHexStringToCharString() Failed - ";
  static constexpr std::string_view kSubscriptOutOfRange = "Subscript out of range";

  // Appends two digits for each of the first `lNoBytes` bytes to `strOut`.
  int32_t ConvertByteArrayToHexString(const std::vector<uint8_t>& btIn, int32_t lNoBytes,
                                      std::string& strOut);
  // Appends two digits for each character of `strInBuffer` to `strOut`.
  int32_t ConvertCharStringToHexString(std::string_view strInBuffer, std::string& strOut);
  // Replaces `btOut` by the bytes of the digit pairs; a last single digit is
  // ignored. Only "0"-"9" and "A"-"F" are digits.
  int32_t ConvertHexStringToByteArray(std::string_view strHex, std::vector<uint8_t>& btOut);
  // Sets `strOutString` to the characters of the digit pairs.
  int32_t ConvertHexStringToCharString(std::string_view strHex, std::string& strOutString);

  const std::string& strErrorMessage() const { return error_message_; }

 private:
  int32_t Fail(std::string_view prefix, std::string_view description);
  // Runs `body`; an exception (out of memory) fails with `prefix`.
  template <typename Body>
  int32_t Guarded(std::string_view prefix, Body&& body);
  // Decodes the pairs of `hex`, passing each byte to `out`; on a bad digit
  // sets the error with `prefix` and stops.
  template <typename Sink>
  int32_t Decode(std::string_view hex, std::string_view prefix, Sink&& out);

  std::string error_message_;
};

}  // namespace common
