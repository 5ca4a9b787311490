/*
 * Parses the till's '|'-separated request texts and formats the answer text. RequestText bounds
 * the raw message bytes, GetRequestField finds a field by its number, and RequestNumber turns that
 * field into an int32. ReadSaleRequest and ReadReportRequest combine these for the two request
 * kinds that carry arguments, and ResultText builds the reply.
 */
#include "till_bridge/bridge_request.h"

#include <cstdio>
#include <limits>

#include "till_bridge/addin_names.h"

namespace halcyra {

bool IsRequestCode(uint32_t code) {
  // The codes are consecutive, so one range test covers exactly 1 to 5, and 0 and 6 fail.
  return code >= kSaleRequest && code <= kTmsCallRequest;
}

bool IsAnsweredRequest(uint32_t code) {
  return code == kSaleRequest || code == kReportRequest || code == kReprintRequest;
}

std::string RequestText(std::string_view bytes) {
  // The text is cut at the NUL first and then at kMaxRequestText, so a NUL inside the first 999
  // bytes still ends it.
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return std::string(bytes.substr(0, kMaxRequestText));
}

std::string GetRequestField(std::string_view text, int n) {
  if (n < 0) return {};
  size_t at = 0;
  // Each pass first skips separators, so leading ones and runs never start an empty field; in
  // "x|||500", "500" is field 1.
  for (int field = 0;; ++field) {
    while (at < text.size() && text[at] == kFieldSeparator) ++at;
    // This is also reached for an empty text or a trailing separator, so any n past the last field
    // gives "".
    if (at >= text.size()) return {};
    size_t end = text.find(kFieldSeparator, at);
    if (end == std::string_view::npos) end = text.size();
    if (field == n) return std::string(text.substr(at, end - at));
    at = end;
  }
}

int32_t RequestNumber(std::string_view field) {
  // Blanks are space and tab through carriage return: \t, \n, \v, \f and \r.
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  int64_t value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    value = value * 10 + (field[at] - '0');
    // The bound is 2147483648, the size of INT32_MIN. Stopping as soon as it is passed also keeps
    // the int64 from overflowing on a long digit run such as twenty nines.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  // Only "-2147483648" survives the bound in its negative form; "+2147483648" passes the loop but
  // fails here and reads 0.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

int32_t GetRequestNumber(std::string_view text, int n) {
  return RequestNumber(GetRequestField(text, n));
}

SaleArguments ReadSaleRequest(std::string_view text) {
  SaleArguments sale;
  const int32_t amount = GetRequestNumber(text, 1);
  // INT32_MIN has no positive int32, so negating it would overflow. That amount leaves the
  // defaults: amount 0 and refund false.
  if (amount != std::numeric_limits<int32_t>::min()) {
    sale.refund = amount < 0;
    sale.amount = amount < 0 ? -amount : amount;
  }
  sale.receipt_number = GetRequestNumber(text, 3);
  sale.till_number = GetRequestNumber(text, 5);
  sale.store_number = GetRequestNumber(text, 6);
  return sale;
}

int32_t ReadReportRequest(std::string_view text) {
  // Any non-zero number, a negative one included, gives X. "0" and an empty, missing or
  // non-numeric field all give Z.
  return GetRequestNumber(text, 1) == 0 ? REPORTHOOK_RT_ZREPORT : REPORTHOOK_RT_XREPORT;
}

std::string ResultText(int32_t outcome, int32_t amount, int32_t cashback) {
  // Four int32 values take at most 11 characters each plus three separators, 47 bytes, which fits
  // in 64.
  char text[64];
  std::snprintf(text, sizeof text, "%d|%d|%d|%d", static_cast<int>(outcome),
                static_cast<int>(amount), static_cast<int>(cashback), 0);
  return text;
}

}  // namespace halcyra
