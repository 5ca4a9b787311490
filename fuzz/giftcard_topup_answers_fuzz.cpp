// The switch's answers to the gift-card and top-up requests: any payload is
// read or refused without a crash; a refused gift-card or authorisation
// answer changes no output; the top-up options, whatever their ranges and
// lists, stay within their bound and are replaced only by a good answer.
// The input is also taken as three option fields (values, ids and texts,
// one a line), so that ranges need no quoting to be reached.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/operations/qvclient_giftcard_admin.h"
#include "payment_client/operations/qvclient_topup.h"

namespace {

using namespace qvclient;

void Check(int32_t result, bool unchanged) {
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && !unchanged) std::abort();
}

// The options read back one by one agree with the count and its bound.
void CheckOptions(const QVClientTopUpEnquiry& enquiry) {
  const int32_t count = enquiry.lOptionCount();
  if (count < 0 || static_cast<size_t>(count) > QVClientTopUpEnquiry::kMaxOptions) std::abort();
  for (int32_t i = -1; i <= count; ++i) {
    int32_t index = i;
    int32_t id = -1;
    std::string text = "unset";
    int32_t value = -1;
    enquiry.GetOptionDetail(index, id, text, value);
    const bool inside = i >= 0 && i < count;
    if (!inside && (id != -1 || text != "unset" || value != -1)) std::abort();
  }
}

// An enquiry that holds the three options of a good answer.
void Prime(QVClientTopUpEnquiry& enquiry) {
  if (enquiry.PopulateOptionsStructure("10:20:50", "1:2:3", "Ten:Twenty:Fifty") != 0 ||
      enquiry.lOptionCount() != 3)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);

  QVClientGiftCardAdmin admin;
  Check(admin.BreakOutPayload(payload),
        admin.lCardBalance() == 0 && admin.lResponseCode() == QVGIFTCARD_RC_AUTHORISED);
  if (admin.lResponseCode() < 0 || admin.lResponseCode() > QVGIFTCARD_RC_OTHERDECLINE) std::abort();

  QVClientTopupAuthorisation auth;
  Check(auth.BreakOutPayLoad(payload), auth.lQVTransReferenceNo() == 0 &&
                                           auth.strCardNumber().empty() &&
                                           auth.lPayPointRefNo() == 0);

  QVClientTopUpEnquiry enquiry;
  Prime(enquiry);
  Check(enquiry.BreakOutPayLoad(payload), enquiry.lOptionCount() == 3);
  CheckOptions(enquiry);

  // Values, ids and texts, one a line.
  const size_t first = payload.find('\n');
  const size_t second = first == std::string::npos ? first : payload.find('\n', first + 1);
  const std::string values = payload.substr(0, first);
  const std::string ids =
      first == std::string::npos ? "" : payload.substr(first + 1, second - first - 1);
  const std::string texts = second == std::string::npos ? "" : payload.substr(second + 1);
  QVClientTopUpEnquiry options;
  Prime(options);
  if (options.PopulateOptionsStructure(values, ids, texts) != 0 && options.lOptionCount() != 3)
    std::abort();
  CheckOptions(options);
  if (QVClientTopUpEnquiry::ExpandOptionRange(values).size() >
      QVClientTopUpEnquiry::kMaxOptions + 1)
    std::abort();
  return 0;
}
