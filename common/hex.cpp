/*
 * Converts between bytes and upper-case hexadecimal text. Both encoders append two digits per byte
 * through AppendHex, and both decoders walk digit pairs through Decode, which hands each byte and
 * its index to a sink the caller picks. Every public method runs inside Guarded, so an exception
 * becomes a return of 1, and a success never clears an earlier message.
 */
#include "common/hex.h"

#include "common/failure.h"
#include "platform/format.h"

namespace common {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr char kInvalidDigitFormat[] = "Invalid hex digit '{}' at position {}";

// High four bits first: 171 (0xAB) appends 'A' then 'B'.
void AppendHex(std::string& out, uint8_t byte) {
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// The value of an upper-case hexadecimal digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t THex::Fail(std::string_view prefix, std::string_view description) {
  error_message_.assign(prefix).append(description);
  return 1;
}

template <typename Sink>
int32_t THex::Decode(std::string_view hex, std::string_view prefix, Sink&& out) {
  if (hex.size() < 2) {
    error_message_ = kTooShort;
    return 1;
  }
  // The test i + 1 < size stops before a lone last digit, so "41424" decodes two bytes and ignores
  // the final '4'.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = DigitValue(hex[i]);
    int low = DigitValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      // Reported positions count from 1: in "414G" the bad index 3 becomes position 4.
      std::size_t bad = high < 0 ? i : i + 1;
      return Fail(prefix, platform::FormatText(kInvalidDigitFormat, hex[bad], bad + 1));
    }
    out(i / 2, static_cast<uint8_t>(high * 16 + low));
  }
  return 0;
}

template <typename Body>
int32_t THex::Guarded(std::string_view prefix, Body&& body) {
  try {
    return body();
  } catch (...) {
    return Fail(prefix, CurrentExceptionDescription());
  }
}

int32_t THex::ConvertByteArrayToHexString(const std::vector<uint8_t>& btIn, int32_t lNoBytes,
                                          std::string& strOut) {
  return Guarded(kByteArrayToHexFailed, [&] {
    for (int32_t i = 0; i < lNoBytes; ++i) {
      if (static_cast<std::size_t>(i) >= btIn.size())
        return Fail(kByteArrayToHexFailed, kSubscriptOutOfRange);
      AppendHex(strOut, btIn[static_cast<std::size_t>(i)]);
    }
    return 0;
  });
}

int32_t THex::ConvertCharStringToHexString(std::string_view strInBuffer, std::string& strOut) {
  return Guarded(kCharStringToHexFailed, [&] {
    for (char c : strInBuffer) AppendHex(strOut, static_cast<uint8_t>(c));
    return 0;
  });
}

int32_t THex::ConvertHexStringToByteArray(std::string_view strHex, std::vector<uint8_t>& btOut) {
  return Guarded(kHexToByteArrayFailed, [&] {
    // Sizing to whole pairs, zero-filled, before decoding means a bad digit leaves the later bytes
    // 0; the size check leaves btOut untouched when the text is too short.
    if (strHex.size() >= 2) btOut.assign(strHex.size() / 2, 0);
    return Decode(strHex, kHexToByteArrayFailed, [&](std::size_t i, uint8_t b) { btOut[i] = b; });
  });
}

int32_t THex::ConvertHexStringToCharString(std::string_view strHex, std::string& strOutString) {
  return Guarded(kHexToCharStringFailed, [&] {
    if (strHex.size() >= 2) strOutString.clear();
    return Decode(strHex, kHexToCharStringFailed,
                  [&](std::size_t, uint8_t b) { strOutString += static_cast<char>(b); });
  });
}

}  // namespace common
