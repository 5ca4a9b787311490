// The start of a transaction over the scripted controller: the request
// record by protocol version, transaction type and POS features, where it
// goes, the local answer of old PIN-pad applications, and the answers.
#include "payment_client/session/qvclient_start_transaction.h"

#include <string>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

// kContactlessPosFeature plus 1. A refund that drops the contactless feature therefore leaves 1 in
// the features field.
constexpr int32_t kContactlessAndKeyed = 268435457;

class StartTransactionTest : public RequestFrameTest {
 protected:
  // The fixture logs in and defaults to protocol 4.5, so a plain Start sends twelve fields.
  StartTransactionTest() {
    LogIn();
    QVClient::gSetPosFeatures(kContactlessAndKeyed);
    parms_->lTallomaxProtocolVersion = PROTOCOLVER_45;
  }
  // The default entries are keyed and chip, which give the entry field 5 and the swipe field "3".
  int32_t Start(QVTRANSINFO_TRANSTYPES type = QVTRANSINFO_TT_SALE, bool keyed = true,
                bool swiped = false, bool chip = true, bool tapped = false) {
    return start_.StartTransaction("826", 1234, 0, 50, type, "Corner Shop", "1 High St", "en",
                                   keyed, swiped, chip, tapped);
  }

  QVClientStartTransaction start_;
};

// The fixture carries over between cases, so each case sets both the protocol version and the
// contactless-refund setting itself.
TEST_F(StartTransactionTest, RequestRecordByVersionTypeAndEntry) {
  struct Case {
    const char* why;
    PROTOCOL_VERSION version;
    QVTRANSINFO_TRANSTYPES type;
    bool swiped, contactless_refunds;
    std::string payload;
  } cases[] = {
      {"4.1: nine fields", PROTOCOLVER_41, QVTRANSINFO_TT_SALE, false, false,
       "826,1234,0,50,A,Corner Shop,1 High St,268435457,"},
      {"4.2: the language", PROTOCOLVER_42, QVTRANSINFO_TT_SALE, false, false,
       "826,1234,0,50,A,Corner Shop,1 High St,268435457,,en"},
      {"4.5, keyed and chip", PROTOCOLVER_45, QVTRANSINFO_TT_SALE, false, false,
       "826,1234,0,50,A,Corner Shop,1 High St,268435457,,en,5,3"},
      {"4.5, swiped too", PROTOCOLVER_45, QVTRANSINFO_TT_SALE, true, false,
       "826,1234,0,50,A,Corner Shop,1 High St,268435457,,en,7,1"},
      {"4.6: two empty fields", PROTOCOLVER_46, QVTRANSINFO_TT_SALE, false, false,
       "826,1234,0,50,A,Corner Shop,1 High St,268435457,,en,5,3,,"},
      {"a refund loses the contactless feature", PROTOCOLVER_41, QVTRANSINFO_TT_REFUND, false,
       false, "826,1234,0,50,F,Corner Shop,1 High St,1,"},
      {"a final refund too", PROTOCOLVER_41, QVTRANSINFO_TT_FINALREFUND, false, false,
       "826,1234,0,50,,Corner Shop,1 High St,1,"},
      {"unless contactless refunds are allowed", PROTOCOLVER_41, QVTRANSINFO_TT_PREAUTHREFUND,
       false, true, "826,1234,0,50,N,Corner Shop,1 High St,268435457,"},
      {"a cheque authorisation has no letter", PROTOCOLVER_41, QVTRANSINFO_TT_CHEQUEAUTH, false,
       false, "826,1234,0,50,,Corner Shop,1 High St,268435457,"},
  };
  // The last call recorded by the scripted controller is the request this case just made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->lTallomaxProtocolVersion = c.version;
    parms_->bContactlessRefunds = c.contactless_refunds;
    // An answer is queued before each Start, since every case sends a request.
    Answer(65, "A,15");
    ASSERT_EQ(Start(c.type, true, c.swiped), 0) << start_.strErrorMessage();
    const auto& call = control_->calls.back();
    EXPECT_EQ(call.payload, c.payload);
    EXPECT_EQ(call.header.packet_type, 65);
    EXPECT_EQ(call.timeout_type, 21);
  }
}

// In 4.1 the offline flag is the ninth and last field, so "N" ends the record.
TEST_F(StartTransactionTest, OfflineModeMarksTheRecord) {
  control_->offline = true;
  parms_->lTallomaxProtocolVersion = PROTOCOLVER_41;
  Answer(65, "A,15");
  ASSERT_EQ(Start(), 0) << start_.strErrorMessage();
  EXPECT_EQ(control_->calls.back().payload, "826,1234,0,50,A,Corner Shop,1 High St,268435457,N");
}

// Straight to the PIN pad on a TCP/IP link; on the other links over the
// switch's.
TEST_F(StartTransactionTest, ThePinPadFlagFollowsTheOperatingMode) {
  // kFrame's PIN-pad rule sets the flag only in TCP/IP mode. The serial and IP-to-serial modes
  // must leave it false.
  for (QVPARMS_OPERATINGMODE mode :
       {QVPARMS_OM_TCPIPCOMMS, QVPARMS_OM_SERIALCOMMS, QVPARMS_OM_IPTOSERIALCOMMS}) {
    parms_->lOperatingMode = mode;
    Answer(65, "A,15");
    ASSERT_EQ(Start(), 0) << start_.strErrorMessage();
    EXPECT_EQ(control_->calls.back().tallomax, mode == QVPARMS_OM_TCPIPCOMMS) << mode;
  }
}

// Below 3.9 nothing reaches the controller. The local answer, 7, leaves out the tapped bit, one
// info line is written and no error line.
TEST_F(StartTransactionTest, OldPinPadApplicationsAreAnsweredLocally) {
  parms_->lTallomaxProtocolVersion = PROTOCOLVER_38;
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(control_->calls.empty());
  EXPECT_EQ(start_.lResponseCode(), QVSTARTTRANS_RC_AUTHORISED);
  EXPECT_TRUE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_KEYED));
  EXPECT_TRUE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_SWIPED));
  EXPECT_TRUE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_DIPPED));
  EXPECT_FALSE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_TAPPED));
  EXPECT_EQ(LogLines(kInfoTag),
            std::vector<std::string>{std::string(QVClientStartTransaction::kOldProtocolLine)});
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(StartTransactionTest, SupportedEntryTypesFromTheAnswer) {
  // 15 sets all four entry bits, 1|2|4|8. A declined answer is still a successful call.
  Answer(65, "D,15");
  ASSERT_EQ(Start(), 0) << start_.strErrorMessage();
  EXPECT_EQ(start_.lResponseCode(), QVSTARTTRANS_RC_DECLINED) << "declined, still a success";
  for (QVTRANSINFO_DATAENTRY entry :
       {QVTRANSINFO_DE_KEYED, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_DE_TAPPED})
    EXPECT_TRUE(start_.IsDataEntryTypeSupported(entry)) << entry;

  // An answer of 8 sets only the tapped bit, so keyed is false. NONE and the out-of-range value 9
  // fall to the tapped bit.
  Answer(65, "A,8,ignored");
  ASSERT_EQ(Start(), 0) << start_.strErrorMessage();
  EXPECT_EQ(start_.lResponseCode(), QVSTARTTRANS_RC_AUTHORISED);
  EXPECT_FALSE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_KEYED));
  EXPECT_TRUE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_NONE)) << "reads the tapped bit";
  EXPECT_TRUE(start_.IsDataEntryTypeSupported(static_cast<QVTRANSINFO_DATAENTRY>(9)));
}

// A failed call keeps the previous call's answer.
TEST_F(StartTransactionTest, FailedAnswersKeepThePreviousOne) {
  // "D,2" leaves the answer declined with only the swiped bit set. Every failure case below must
  // keep exactly this answer.
  Answer(65, "D,2");
  ASSERT_EQ(Start(), 0);
  struct Case {
    const char* why;
    int32_t type;
    std::string payload;
    int32_t error_code, code;
    std::string text;
  } cases[] = {
      {"an error packet", 7, "Card reader busy", 12345, 12345, "Card reader busy"},
      {"the link closed", 18, "", 0, 30001, "Connection to Quorvane closed"},
      {"another packet", 9, "A,15", 0, 30002, "Got unexpected packet from Quorvane"},
      {"one field", 65, "A", 0, 30268, "Error breaking Tallomax start transaction packet"},
  };
  // Error packets report their own code and text. A closed link, an unexpected packet type and a
  // one-field answer each report a fixed code and text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Answer(c.type, c.payload, c.error_code);
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(start_.lErrorCode(), c.code);
    EXPECT_EQ(start_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(start_.lResponseCode(), QVSTARTTRANS_RC_DECLINED);
    EXPECT_TRUE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_SWIPED));
    EXPECT_FALSE(start_.IsDataEntryTypeSupported(QVTRANSINFO_DE_KEYED));
  }
}

// The link is closed and the session logged out together, and the logged-out error comes first.
// After logging in, the closed link's error shows. After NotStarted, a third error shows, and no
// call is made in any of the three.
TEST_F(StartTransactionTest, PreconditionsInOrder) {
  control_->CloseLink();
  control_->logged_in = false;
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(start_.lErrorCode(), 30006);
  control_->logged_in = true;
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(start_.lErrorCode(), 30001);
  NotStarted();
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(start_.lErrorCode(), 30003);
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
}  // namespace qvclient::testing
