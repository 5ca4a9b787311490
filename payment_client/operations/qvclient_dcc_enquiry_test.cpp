/*
 * Tests DccEnquiry end to end through the request frame fixture. The fixture logs in and sets
 * swiped-sale inputs, and Enquire scripts one answer and runs the call. The tests cover the
 * request record for in-range and out-of-range data entry and transaction types, where each answer
 * field lands, and the rate rule behind bDccAllowed. They also check that each failure gives its
 * result, code and single error line while the outputs of the last good call stay, and that an
 * offline client gets not-allowed without a log line.
 */
#include "payment_client/operations/qvclient_dcc_enquiry.h"

#include <functional>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

// An answer: currency, exponent, rate, amount, data entry, track,
// disclaimer, name, transaction id, narrative, extra information and, when
// given, display options.
std::string DccAnswer(const std::string& rate = "0.8642", const std::string& data_entry = "S",
                      const std::string& track = "", const char* display_options = nullptr) {
  // Builds eleven fields, or twelve when display options are given. The default rate 0.8642 is one
  // that allows conversion, with amount 1157 in currency 978 and exponent 2.
  std::string answer = "978,2," + rate + ",1157," + data_entry + "," + track +
                       ",Disclaimer,Euro,TX1,Narrative,3.5:ECB";
  if (display_options) answer += std::string(",") + display_options;
  return answer;
}

class DccEnquiryTest : public RequestFrameTest {
 protected:
  DccEnquiryTest() {
    LogIn();
    enquiry_.strTrackData = "4444333322221111=25121010000000000000";
    enquiry_.strCardNumber = "4444333322221111";
    enquiry_.lDataEntry = QVDCCENQUIRY_DE_SWIPED;
    enquiry_.strDccCurrencyCode = "826";
    enquiry_.strDccAmount = "1000";
    enquiry_.lTransactionType = QVDCCENQUIRY_TT_SALE;
  }
  int32_t Enquire(const std::string& answer) {
    RetryAnswer(14, answer);
    return enquiry_.DccEnquiry();
  }

  QVClientDccEnquiry enquiry_;
};

TEST_F(DccEnquiryTest, RequestRecord) {
  // Data entry 7 and transaction type 10 fall outside their letter tables and send empty fields.
  // Scheme -3 is sent as "-3", and type 9 with data entry 2 sends "O" and "D".
  const struct {
    int32_t data_entry, type, scheme;
    const char* emv;
    const char* payload;
  } cases[] = {
      {1, 1, 0, "", "4444333322221111=25121010000000000000,4444333322221111,S,826,1000,A,,0"},
      {2, 9, 12, "978",
       "4444333322221111=25121010000000000000,4444333322221111,D,826,1000,O,978,12"},
      {7, 0, 0, "", "4444333322221111=25121010000000000000,4444333322221111,,826,1000,,,0"},
      {0, 10, -3, "", "4444333322221111=25121010000000000000,4444333322221111,K,826,1000,,,-3"},
  };
  for (const auto& c : cases) {
    enquiry_.lDataEntry = static_cast<QVDCCENQUIRY_DATAENTRY>(c.data_entry);
    enquiry_.lTransactionType = static_cast<QVDCCENQUIRY_TRANSTYPES>(c.type);
    enquiry_.lCardSchemeId = c.scheme;
    enquiry_.strEmvApplCurrencyCode = c.emv;
    // Each case needs a valid answer so that the call completes and its request is recorded.
    ASSERT_EQ(Enquire(DccAnswer()), 0) << enquiry_.strErrorMessage();
    EXPECT_EQ(control_->calls.back().payload, c.payload);
  }
}

TEST_F(DccEnquiryTest, AnswerFillsTheOutputs) {
  // A dipped answer with display options checks both that lDataEntry is replaced and that the
  // twelfth field is read.
  ASSERT_EQ(Enquire(DccAnswer("0.8642", "D", "", "BOTH")), 0);
  EXPECT_EQ(enquiry_.strCurrencyCode(), "978");
  EXPECT_EQ(enquiry_.lCurrencyExponent(), 2);
  EXPECT_EQ(enquiry_.strExchangeRate(), "0.8642");
  EXPECT_EQ(enquiry_.strAmount(), "1157");
  EXPECT_EQ(enquiry_.lDataEntry, QVDCCENQUIRY_DE_DIPPED);
  // An empty track field keeps the track that was sent.
  EXPECT_EQ(enquiry_.strTrackData, "4444333322221111=25121010000000000000");
  EXPECT_EQ(enquiry_.strReceiptDisclaimer(), "Disclaimer");
  EXPECT_EQ(enquiry_.strCurrencyName(), "Euro");
  EXPECT_EQ(enquiry_.strTransactionID(), "TX1");
  EXPECT_EQ(enquiry_.strDccNarrative(), "Narrative");
  EXPECT_EQ(enquiry_.strExtraDccInformation(), "3.5:ECB");
  EXPECT_EQ(enquiry_.strDccDisplayOptions(), "BOTH");
  EXPECT_TRUE(enquiry_.bDccAllowed());

  // Eleven fields: no display options; a track replaces the one sent; an
  // unknown letter reads as keyed.
  for (const char* letter : {"K", "X"}) {
    // lDataEntry is reset to swiped before each call, so a keyed result can only come from the
    // answer.
    enquiry_.lDataEntry = QVDCCENQUIRY_DE_SWIPED;
    ASSERT_EQ(Enquire(DccAnswer("0.8642", letter, "5555=2601")), 0);
    EXPECT_EQ(enquiry_.strDccDisplayOptions(), "");
    EXPECT_EQ(enquiry_.strTrackData, "5555=2601");
    EXPECT_EQ(enquiry_.lDataEntry, QVDCCENQUIRY_DE_KEYED) << letter;
  }
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(DccEnquiryTest, ConversionIsOfferedOnlyAtAPositiveRateOtherThanOne) {
  // Cases cover a plain rate, a rate above one, several spellings of one, and empty, non-numeric,
  // zero, negative and comma-decimal text.
  const struct {
    const char* rate;
    bool allowed;
  } cases[] = {
      {"0.8642", true}, {"1.5", true},  {"1", false}, {"1.0", false},  {"1.0000", false},
      {"", false},      {"abc", false}, {"0", false}, {"-0.5", false}, {"1,5", false},
  };
  for (const auto& c : cases) {
    // BreakOutPayload is called directly, so no exchange or log line is involved.
    ASSERT_EQ(enquiry_.BreakOutPayload(DccAnswer(c.rate)), 0) << c.rate;
    EXPECT_EQ(enquiry_.bDccAllowed(), c.allowed) << c.rate;
  }
}

TEST_F(DccEnquiryTest, FailuresKeepTheLastOutputs) {
  // The first call sets the outputs to the default answer, which every failure case below must
  // leave unchanged.
  ASSERT_EQ(Enquire(DccAnswer()), 0);
  // The first answer has only ten fields and fails the count check with 30030. The empty answer
  // fails to split with 30029. Switch errors 12100 and 16800 map to results 2 and 4, and 16801
  // stays 1.
  const struct {
    std::function<void()> script;
    int32_t result, code;
    std::string text;
  } cases[] = {
      {[&] { RetryAnswer(14, "978,2,1.5,1,S,,a,b,c,d"); }, 1, 30030,
       "Invalid number of fields in Quorvane Dcc Enquiry Payload Packet"},
      {[&] { RetryAnswer(14, ""); }, 1, 30029,
       "Error breaking out Quorvane Dcc Enquiry Payload Packet"},
      {[&] { RetryFailure(12100, "Swipe card on till"); }, 2, 12100, "Swipe card on till"},
      {[&] { RetryFailure(16800, "Insert card in PED"); }, 4, 16800, "Insert card in PED"},
      {[&] { RetryFailure(16801, "Declined"); }, 1, 16801, "Declined"},
  };
  // Error lines accumulate across cases, so each failure must add exactly one.
  size_t lines = 0;
  for (const auto& c : cases) {
    c.script();
    EXPECT_EQ(enquiry_.DccEnquiry(), c.result) << c.code;
    EXPECT_EQ(enquiry_.lErrorCode(), c.code);
    EXPECT_EQ(enquiry_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    // Still true from the first call: a failure never clears bDccAllowed.
    EXPECT_TRUE(enquiry_.bDccAllowed());
    EXPECT_EQ(enquiry_.strAmount(), "1157");
    EXPECT_EQ(enquiry_.strExchangeRate(), "0.8642");
  }
}

TEST_F(DccEnquiryTest, OfflineAnswersNotAllowedWithoutALogLine) {
  ASSERT_EQ(Enquire(DccAnswer()), 0);
  ASSERT_TRUE(enquiry_.bDccAllowed());
  const size_t calls = control_->calls.size();

  // Offline before the exchange: nothing is sent.
  control_->offline = true;
  // Offline before any exchange, the call succeeds with the own offline answer.
  EXPECT_EQ(enquiry_.DccEnquiry(), 0);
  EXPECT_FALSE(enquiry_.bDccAllowed());
  // No request was added, so nothing was sent while offline.
  EXPECT_EQ(control_->calls.size(), calls);
  EXPECT_EQ(enquiry_.strAmount(), "1157");

  // The exchange ends with the client offline.
  control_->offline = false;
  ASSERT_EQ(Enquire(DccAnswer()), 0);
  // Scripts an exchange that leaves the client offline, after which the offline answer still
  // applies.
  RetryOffline();
  EXPECT_EQ(enquiry_.DccEnquiry(), 0);
  EXPECT_FALSE(enquiry_.bDccAllowed());
  // The offline answer sets no error code and writes no log line.
  EXPECT_EQ(enquiry_.lErrorCode(), 0);
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace qvclient::testing
