/*
 * Tests ReceiptInfo against the fake switch. ReceiptAnswer builds a numbered answer with chosen
 * fields, and Fetch queues it, resets the record and makes the call. FilterErrors writes a filter
 * file into the log folder. The cases check the payload for each card class and the refusal of
 * unsendable names before sending. They also check the record filled from a full answer, the error
 * from a short answer, the late-bound call through the member table, and a switch error filtered
 * into the record.
 */
#include "payment_client/operations/qvclient_receipt_info.h"

#include <fstream>
#include <memory>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_testing.h"
#include "platform/automation/member_table.h"

namespace qvclient::testing {
namespace {

// A receipt information answer: `count` fields of "v<n>" but for those
// named here (fields 31, 32 and 34 of the answer: the authorisation code,
// the message and the response letter).
struct ReceiptAnswer {
  // NumberedPayload takes zero-based indexes, so field 31 of the answer is index 30.
  std::string date = "20150305", pan = "4444333322221111", auth_code = "123456",
              message = "AUTH CODE 123456", response = "A";
  // 77 fields are enough. AnswerFillsTheRecord shows that 76 are too few.
  size_t count = 77;

  std::string Payload() const {
    return NumberedPayload(count,
                           {{0, date}, {16, pan}, {30, auth_code}, {31, message}, {33, response}});
  }
};

class ReceiptInfoTest : public RequestFrameTest {
 protected:
  ReceiptInfoTest() { LogIn(); }

  int32_t Fetch(const ReceiptAnswer& answer, const std::string& name = "C100",
                int32_t reference = 57) {
    RetryAnswer(40, answer.Payload());
    // The record is reset before each call so that fields left by an earlier case cannot pass a
    // check.
    record_ = QVClientTransInfo();
    return info_.ReceiptInfo(name, reference, record_);
  }
  void FilterErrors() {
    parms_->bFilterErrors = true;
    // The filter file is read from this folder. It gives 123 an alternate message and lists 12345
    // under server errors.
    parms_->strFilterErrorFilePath = log_folder_.path();
    std::ofstream(log_folder_ / "FilterError.ini", std::ios::binary)
        << "[ALTERNATE MESSAGES]\r\n123=Refused by the server\r\n"
           "[SERVER ERRORS]\r\nList1=[12345]\r\n";
  }

  QVClientReceiptInfo info_;
  QVClientTransInfo record_;
};

TEST_F(ReceiptInfoTest, PayloadNamesClientReferenceAndCardClass) {
  const struct {
    QVRECEIPTINFO_CARDCLASS card_class;
    int32_t reference;
    const char* payload;
  } cases[] = {
      {QVRECEIPTINFO_CC_CREDITDEBIT, 57, "C100,57,"},
      {QVRECEIPTINFO_CC_FUELTRANSACTIONS, 57, "C100,57,P"},
      {QVRECEIPTINFO_CC_CREDITDEBIT, -1, "C100,-1,"},
  };
  for (const auto& c : cases) {
    info_.lCardClass = c.card_class;
    // The reference goes through std::to_string, so -1 is sent as "-1".
    EXPECT_EQ(Fetch({}, "C100", c.reference), 0) << c.payload;
    EXPECT_EQ(control_->calls.back().payload, c.payload);
  }
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReceiptInfoTest, ClientNamesThatCannotBeSentAreRefused) {
  const std::string refused(QVClientReceiptInfo::kUnsendableNameText);
  size_t lines = 0;
  // A comma, quote, carriage return or line feed each refuse the name. Every refusal is logged
  // once and none is sent.
  for (const char* name : {"C,100", "C\"100", "C100\r", "C100\n"}) {
    EXPECT_EQ(Fetch({}, name), 1) << name;
    EXPECT_EQ(info_.lErrorCode(), 30000);
    EXPECT_EQ(info_.strErrorMessage(), refused);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(30000, refused));
  }
  EXPECT_TRUE(control_->calls.empty());
}

TEST_F(ReceiptInfoTest, AnswerFillsTheRecord) {
  ASSERT_EQ(Fetch({}), 0) << info_.strErrorMessage();
  EXPECT_EQ(record_.strTransactionDate, "20150305");
  EXPECT_EQ(record_.strPAN, "4444333322221111");
  EXPECT_EQ(record_.strAuthCode, "123456");
  EXPECT_EQ(record_.strMessage, "AUTH CODE 123456");
  EXPECT_EQ(record_.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  // Fields that ReceiptAnswer does not set keep their numbered filler, so the terminal id reads
  // "v26".
  EXPECT_EQ(record_.strTerminalID, "v26");

  // A short answer fails with the payload module's error, logged once.
  ReceiptAnswer short_answer;
  // One field short of the 77 used above makes the packet parser fail.
  short_answer.count = 76;
  EXPECT_EQ(Fetch(short_answer), 1);
  EXPECT_EQ(info_.lErrorCode(), 30094);
  EXPECT_EQ(info_.strErrorMessage(),
            "Too few fields in Quorvane Receipt Info Response Payload Packet");
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{ErrorLine(
                30094, "Too few fields in Quorvane Receipt Info Response Payload Packet")});
}

// Called by name, the method fills the record object that the caller made
// and passed, not a copy of it.
TEST_F(ReceiptInfoTest, LateBoundCallFillsTheCallersRecord) {
  namespace automation = platform::automation;
  auto info = std::make_shared<QVClientReceiptInfo>();
  std::unique_ptr<automation::Dispatch> late_info = automation::MakeDispatch(info);
  std::shared_ptr<automation::Dispatch> record = automation::Create<QVClientTransInfo>();
  RetryAnswer(40, ReceiptAnswer{}.Payload());
  // The third argument is a record created through automation and passed as a Dispatch object, so
  // the method must fill that same object.
  std::vector<automation::Variant> args = {"C100", int32_t{57}, record};
  // Method names are matched without regard to case: "RECEIPTINFO" reaches ReceiptInfo.
  EXPECT_EQ(*late_info->Call("RECEIPTINFO", args), automation::Variant(int32_t{0}));
  EXPECT_EQ(*record->Get("strAuthCode"), automation::Variant("123456"));
  EXPECT_EQ(*record->Get("lResponseCode"), automation::Variant(int32_t{QVTRANSINFO_RC_AUTHORISED}));
  EXPECT_EQ(control_->calls.back().payload, "C100,57,");

  // Anything but a record object is refused before a request is sent.
  const size_t sent = control_->calls.size();
  std::vector<automation::Variant> not_a_record = {
      "C100", int32_t{57}, std::shared_ptr<automation::Dispatch>(automation::MakeDispatch(info))};
  // A Dispatch of another class, or a plain string, is a type mismatch.
  EXPECT_EQ(late_info->Call("ReceiptInfo", not_a_record).status().code(),
            automation::kTypeMismatch);
  EXPECT_EQ(late_info->Call("ReceiptInfo", {"C100", int32_t{57}, "record"}).status().code(),
            automation::kTypeMismatch);
  // The request count is unchanged, which proves neither refused call sent a request.
  EXPECT_EQ(control_->calls.size(), sent);
}

TEST_F(ReceiptInfoTest, SwitchErrorIsASuccessWithTheCodeAndTextFiltered) {
  const struct {
    bool filter;
    const char* code;
    const char* message;
    const char* auth_code;
    const char* written_message;
  } cases[] = {
      {false, "0042", "NOT FOUND", "42", "NOT FOUND"},
      {false, "x", "NOT FOUND", "0", "NOT FOUND"},
      {true, "12345", "SERVER DOWN", "99999", "Refused by the server"},
      {true, "12301", "NO SUCH TXN", "12301", "Refused by the server"},
      {true, "00555", "OTHER", "555", "OTHER"},
  };
  // The filter file is written once. Each case only toggles bFilterErrors.
  FilterErrors();
  for (const auto& c : cases) {
    parms_->bFilterErrors = c.filter;
    ReceiptAnswer answer;
    answer.auth_code = c.code;
    answer.message = c.message;
    // The response letter "E" makes the record a receipt-info error.
    answer.response = "E";
    // Traces: unfiltered, "0042" gives 42 and "x" gives 0. Filtered, 12345, which is listed under
    // server errors, becomes 99999 with the alternate text. 12301 keeps its code but gets the
    // alternate text, and 00555 passes unchanged as 555.
    EXPECT_EQ(Fetch(answer), 0) << c.code;
    EXPECT_EQ(record_.lResponseCode, QVTRANSINFO_RC_RECEIPTINFOERROR);
    EXPECT_EQ(record_.strAuthCode, c.auth_code) << c.code;
    EXPECT_EQ(record_.strMessage, c.written_message) << c.code;
  }
  // A switch error counts as a success, so nothing is written to the error log.
  EXPECT_TRUE(ErrorLines().empty());
}

}  // namespace
}  // namespace qvclient::testing
