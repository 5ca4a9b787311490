/*
 * Checks the driver's status mapping and its exception frame without a payment client. StatusOf
 * and ConnectRetryStatus are static, so the table test calls them directly; Frame is private, so
 * the frame test reaches it through a peer class the driver befriends. The table pins the
 * member-specific exceptions to the link rule: a card enquiry's 10200 gives 1, while the
 * authorisation's and the PIN bypass's give 2. The frame test shows that an exception's text
 * replaces the last one and that a normal return leaves it in place.
 */
#include "addin/core/process_qv_request.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace ccaddin {

// The driver names this class as its friend, so it can forward to the private Frame; it adds no
// behaviour of its own.
class TProcessQvRequestTestPeer {
 public:
  static int32_t Frame(TProcessQvRequest& driver, QvMember member,
                       const std::function<int32_t()>& body) {
    return driver.Frame(member, body);
  }
};

namespace {

using M = QvMember;
using R = TProcessQvRequest;

// The payment client's (result, code) to the driver's status, member by
// member; the end-to-end tests cover the same rules against the switch.
TEST(ProcessQvRequestStatusTest, ResultsAndTheLinkRule) {
  // Each row is positional: member, payment-client result, payment-client code, then the expected
  // status and text flag. A status written with one value leaves take_text false, so that row
  // expects the object's text not to be taken.
  struct Case {
    M member;
    int32_t result;
    int32_t code;
    QvStatus status;
  } cases[] = {
      // The link codes give 2 with the text; any other code 1.
      {M::kProcessCardEnquiry, 1, 30001, {R::kLinkFailed, true}},
      {M::kProcessCardEnquiry, 1, 30003, {R::kLinkFailed, true}},
      {M::kProcessCardEnquiry, 1, 30006, {R::kLinkFailed, true}},
      {M::kProcessCardEnquiry, 1, 30056, {R::kLinkFailed, true}},
      {M::kProcessCardEnquiry, 1, 3100, {R::kFailed, true}},
      {M::kProcessCardEnquiry, 1, 10200, {R::kFailed, true}},
      {M::kProcessCardEnquiry, 2, 12100, {R::kSwipeOnTill}},
      {M::kProcessCardEnquiry, 4, 16800, {R::kInsertCard}},
      {M::kProcessCardEnquiry, 3, 0, {R::kOk}},
      {M::kProcessCardEnquiry, 0, 0, {R::kOk}},
      // 10200 is a link failure of the authorisation and the PIN bypass.
      {M::kProcessTransaction, 1, 10200, {R::kLinkFailed, true}},
      {M::kProcessTransaction, 1, 30056, {R::kLinkFailed, true}},
      {M::kProcessTransaction, 1, 5, {R::kFailed, true}},
      {M::kProcessTransaction, 2, 0, {R::kSwipeOnTill}},
      {M::kProcessTransaction, 3, 0, {R::kPinBypassToDecide}},
      {M::kProcessTransaction, 4, 0, {R::kInsertCard}},
      {M::kProcessTransaction, 5, 0, {R::kFallForward}},
      {M::kProcessTransaction, 0, 0, {R::kOk}},
      {M::kProcessTransaction, 7, 0, {R::kOk}},
      {M::kProcessPinBypass, 1, 10200, {R::kLinkFailed, true}},
      {M::kProcessPinBypass, 1, 3100, {R::kFailed, true}},
      {M::kProcessPinBypass, 0, 0, {R::kOk}},
      {M::kProcessPinBypass, 2, 0, {R::kUnexpected}},
      {M::kProcessStartTransaction, 1, 30003, {R::kLinkFailed, true}},
      {M::kProcessStartTransaction, 1, 10200, {R::kFailed, true}},
      {M::kProcessDccEnquiry, 2, 12100, {R::kFailed, true}},
      {M::kProcessDccEnquiry, 4, 30056, {R::kLinkFailed, true}},
      {M::kProcessReceiptInfo, 1, 30006, {R::kLinkFailed, true}},
      {M::kProcessReceiptInfo, 2, 0, {R::kOk}},
      {M::kProcessCloseBatchRequest, 1, 30095, {R::kFailed, true}},
      {M::kProcessReportRequest, 1, 30001, {R::kLinkFailed, true}},
      {M::kProcessFuelProductEnquiry, 1, 30232, {R::kFailed, true}},
      // Login: a refusal gives 5 without the text; an error 2 with it.
      {M::kProcessLogin, 1, 0, {R::kOk}},
      {M::kProcessLogin, 2, 0, {R::kLoginRefused}},
      {M::kProcessLogin, 5, 0, {R::kLoginRefused}},
      {M::kProcessLogin, 0, 3100, {R::kLinkFailed, true}},
      {M::kProcessLogin, 6, 0, {R::kLinkFailed, true}},
      // 0 or a failure: the member's own failure status.
      {M::kProcessActivationCode, 1, 30003, {R::kFailed, true}},
      {M::kProcessLogout, 1, 30006, {R::kLinkFailed, true}},
      {M::kProcessConfirm, 1, 3100, {R::kUnexpected, true}},
      {M::kProcessConfirm, 0, 0, {R::kOk}},
      {M::kProcessFuelBalanceEnquiry, 1, 30095, {R::kUnexpected, true}},
      {M::kDisconnect, 1, 30000, {R::kOk}},
      // The first start: 1 leaves it to the forced-offline retry.
      {M::kConnect, 0, 0, {R::kOk}},
      {M::kConnect, 2, 0, {R::kOk}},
      {M::kConnect, 3, 30070, {R::kKeyFileUnusable}},
      {M::kConnect, 1, 30001, {R::kLinkFailed}},
      {M::kConnect, 9, 0, {R::kUnexpected}},
  };
  // The rows share one expectation, so the streamed member name, result and code identify the row
  // that failed; QvStatus equality compares both the status and the flag.
  for (const Case& c : cases)
    EXPECT_EQ(R::StatusOf(c.member, c.result, c.code), c.status)
        << R::MemberName(c.member) << " " << c.result << " " << c.code;

  // The forced-offline retry.
  EXPECT_EQ(R::ConnectRetryStatus(1), (QvStatus{R::kLinkFailed, true}));
  // A retry result 3 gives the key-file status without the text. Of the retry results shown, only
  // 1 takes the text. 0 and 2 both count as success, and any other value, -1 here, gives 4.
  EXPECT_EQ(R::ConnectRetryStatus(3), (QvStatus{R::kKeyFileUnusable}));
  EXPECT_EQ(R::ConnectRetryStatus(2), (QvStatus{R::kOk}));
  EXPECT_EQ(R::ConnectRetryStatus(0), (QvStatus{R::kOk}));
  EXPECT_EQ(R::ConnectRetryStatus(-1), (QvStatus{R::kUnexpected}));
}

TEST(ProcessQvRequestStatusTest, AnUnexpectedFailureGivesFourWithTheMembersText) {
  TProcessQvRequest driver;
  // The body throws bad_alloc, whose description is library-defined, so the next check looks only
  // at the text's prefix.
  EXPECT_EQ(TProcessQvRequestTestPeer::Frame(driver, M::kProcessCardEnquiry,
                                             []() -> int32_t { throw std::bad_alloc(); }),
            R::kUnexpected);
  // rfind with start 0 returns 0 only when the text begins with the prefix, so this matches the
  // member's prefix whatever the description is.
  EXPECT_EQ(driver.strErrorMessage().rfind("TProcessQvRequest.ProcessCardEqnuiry() Failed - ", 0),
            0u)
      << driver.strErrorMessage();
  EXPECT_EQ(
      TProcessQvRequestTestPeer::Frame(driver, M::kProcessReportRequest,
                                       []() -> int32_t { throw std::runtime_error("Overflow"); }),
      R::kUnexpected);
  // runtime_error's description is known, so the whole text is checked: the prefix followed by
  // "Overflow".
  EXPECT_EQ(driver.strErrorMessage(), "TProcessQvRequest.ProcessReportRequest() Failed - Overflow");
  // A status of the body passes, and the text stays.
  EXPECT_EQ(TProcessQvRequestTestPeer::Frame(driver, M::kDisconnect, [] { return 0; }), 0);
  EXPECT_EQ(driver.strErrorMessage(), "TProcessQvRequest.ProcessReportRequest() Failed - Overflow");
}

}  // namespace
}  // namespace ccaddin
