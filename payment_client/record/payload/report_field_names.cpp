// The words of a report's coded columns.
#include <array>
#include <span>

#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

// One code of a column and the words shown in its place; codes are compared exactly, so case
// matters.
struct Word {
  std::string_view code;
  std::string_view words;
};

constexpr Word kTransactionTypes[] = {
    {"A", "Sale"},
    {"B", "Sale With Cash"},
    {"C", "Cash Advance"},
    {"D", "Pre-Auth Sale"},
    {"E", "Final Sale"},
    {"F", "Refund"},
    {"G", "Cheque Auth"},
    {"N", "Pre-Auth Refund"},
    {"O", "Final Refund"},
    {"Q", "Gratuity"},
    {"H", "Cancelled Sale"},
    {"I", "Cancelled Sale With Cash"},
    {"J", "Cancelled Cash Advance"},
    {"K", "Cancelled Cheque Auth"},
    {"L", "Cancelled Refund"},
    {"M", "Cancelled Pre-Auth Sale"},
    {"P", "Cancelled Pre-Auth Refund"},
    {"Y", "Payment"},
    {"Z", "Cancelled Payment"},
};
constexpr Word kDataEntries[] = {{"K", "Keyed"}, {"S", "Swiped"}, {"D", "Dipped"}, {"N", "None"}};
constexpr Word kTransactionModes[] = {
    {"M", "Mail Order"},
    {"P", "Customer Present"},
    {"E", "Electronic"},
    {"C", "Continuous Authority"},
};
constexpr Word kAuthSources[] = {
    {"0", "Locally Generated"},    {"1", "Online to Acquirer"}, {"2", "Voice to Acquirer"},
    {"3", "Stand-in Floor limit"}, {"4", "Pre-authorised"},
};
constexpr Word kResponses[] = {
    {"A", "Authorised"}, {"R", "Referred"}, {"D", "Declined"}, {"U", "Unconfirmed"}};

// Report column -> its words.
constexpr std::array<std::span<const Word>, 5> kColumns = {
    kTransactionTypes, kDataEntries, kTransactionModes, kAuthSources, kResponses};

}  // namespace

// Column numbers 0 to 4 pick transaction type, data entry, transaction mode, auth source and
// response, in the order of kColumns; for example, lField 1 with "S" gives "Swiped".
std::string TQVPayLoadPacket::ConvertFieldIdToVerbose(int32_t lField, const std::string& strID) {
  try {
    // An out-of-range column, like an unknown code below, returns the code unchanged, so lField 5
    // with "S" gives "S".
    if (lField < 0 || lField >= static_cast<int32_t>(kColumns.size())) return strID;
    for (const Word& w : kColumns[static_cast<size_t>(lField)])
      if (w.code == strID) return std::string(w.words);
    return strID;
  } catch (...) {
    // An exception during lookup or copying yields an empty string rather than the code.
    return {};
  }
}

}  // namespace qvclient
