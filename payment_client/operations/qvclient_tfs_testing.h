// The switch's answer to a tax-free receipt information request, for tests.
#pragma once

#include <string>
#include <vector>

namespace qvclient::testing {

// The named fields of a receipt information answer; the rest are fixed.
struct TfsReceiptFields {
  std::string refund_type = "C";
  std::string quantity = "2";
  std::string tourist_name = "Mr J Smith";
  std::string state = "A";
  std::string reference = "5521";
};

// The 18-field answer (fewer when `fields` says so).
inline std::string TfsReceiptAnswer(const TfsReceiptFields& n = {}, size_t fields = 18) {
  const std::vector<std::string> all = {
      "20240105", "101500",   "T",     n.refund_type, "GBP",      "12000",
      "2000",     "300",      "1700",  "Watch",       n.quantity, n.tourist_name,
      "S42",      "F0001234", n.state, n.reference,   "Ref1",     "Ref2",
  };
  std::string answer;
  for (size_t i = 0; i < fields && i < all.size(); ++i) answer += (i ? "," : "") + all[i];
  return answer;
}

}  // namespace qvclient::testing
