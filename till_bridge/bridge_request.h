// The till's requests: a code and a text of fields separated by '|'.
//
// The text ends at its first NUL and at most kMaxRequestText bytes of it
// count. Fields are numbered from 0; separators at the start and runs of
// separators count as one, so empty fields take no number, and a field past
// the last is empty. A number is read as blanks, an optional sign and
// digits up to the first other character; an empty or non-numeric field,
// or one beyond 32 bits, reads 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halcyra {

inline constexpr size_t kMaxRequestText = 999;
inline constexpr char kFieldSeparator = '|';

// Request codes.
inline constexpr uint32_t kSaleRequest = 1;
inline constexpr uint32_t kReportRequest = 2;
inline constexpr uint32_t kReprintRequest = 3;
inline constexpr uint32_t kOfflineRequest = 4;
inline constexpr uint32_t kTmsCallRequest = 5;

// True for the codes the bridge serves (1 to 5).
bool IsRequestCode(uint32_t code);
// True for the requests whose till gets an answer: sale, report, reprint.
bool IsAnsweredRequest(uint32_t code);

// The request text of a message's bytes: up to the first NUL, at most
// kMaxRequestText bytes.
std::string RequestText(std::string_view bytes);

// Field `n` of `text`, or "" past the last.
std::string GetRequestField(std::string_view text, int n);
// A field read as a number by the rules above.
int32_t RequestNumber(std::string_view field);
int32_t GetRequestNumber(std::string_view text, int n);

// What a sale request asks: fields 1, 3, 5 and 6. `amount` is the absolute
// amount (0 when it does not fit 32 bits), `refund` when field 1 was
// negative.
struct SaleArguments {
  int32_t amount = 0;
  bool refund = false;
  int32_t receipt_number = 0;
  int32_t till_number = 0;   // 0: keep the kept one
  int32_t store_number = 0;  // 0: keep the kept one
};
SaleArguments ReadSaleRequest(std::string_view text);

// The report type of a report request: X when field 1 is a non-zero
// number, else Z.
int32_t ReadReportRequest(std::string_view text);

// A result message's text: "%d|%d|%d|%d" of outcome, amount, cashback, 0.
std::string ResultText(int32_t outcome, int32_t amount, int32_t cashback);

}  // namespace halcyra
