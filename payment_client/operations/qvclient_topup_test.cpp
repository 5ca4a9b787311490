/*
 * Tests the top-up enquiry and top-up authorisation classes against a scripted switch from
 * RequestFrameTest. Each fixture logs in on construction and sets the answer for the request's
 * packet type before each call. Each test then checks three things: the frame recorded in
 * control_->calls, the properties the answer fills, and the error code, message and logged error
 * line a bad answer leaves. Failure cases start from a good answer, so they can show which earlier
 * results survive. Going offline must fail without recording a new call.
 */
#include "payment_client/operations/qvclient_topup.h"

#include <string>
#include <vector>

#include "payment_client/operations/qvclient_topup_testing.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

// Card number and track sent in every request, so each expected payload can be built from them.
constexpr const char* kCard = "6331100123456789";
constexpr const char* kTrack = ";6331100123456789=2512101?";

// Message paired with code 30205 when the option lists cannot be broken out.
constexpr const char* kSplitText = "Error breaking out topup enquiry response payload packet";
// Prefix of the 30000 messages for a list that splits but cannot be converted.
constexpr const char* kPopulateFailure =
    "QVClientTopupEnquiry.PopulateOptionsStructure() Failed - ";

// One option as GetOptionDetail reports it; the defaulted equality lets whole option lists be
// compared in one expectation.
struct Opt {
  int32_t id;
  std::string text;
  int32_t value;
  bool operator==(const Opt&) const = default;
};

// Lets gtest print an Opt when an option list comparison fails.
void PrintTo(const Opt& o, std::ostream* os) {
  *os << "(" << o.id << ", \"" << o.text << "\", " << o.value << ")";
}

class TopupEnquiryTest : public RequestFrameTest {
 protected:
  // Each test starts logged in, so requests reach the scripted switch.
  TopupEnquiryTest() { LogIn(); }
  int32_t Enquire(const std::string& answer) {
    // Packet type 54 is the enquiry's, as PayloadNamesEntryAndProvider checks.
    RetryAnswer(54, answer);
    return enquiry_.TopupEnquiry(kCard, kTrack, QVTOPUP_DE_SWIPED, QVTOPUPENQUIRY_TP_PAYPOINT);
  }
  // Keeps every default field of TopupEnquiryAnswer and replaces only the three option lists.
  int32_t Enquire(const std::string& values, const std::string& ids, const std::string& texts) {
    TopupEnquiryAnswer answer;
    answer.values = values;
    answer.ids = ids;
    answer.texts = texts;
    return Enquire(answer.Payload());
  }
  std::vector<Opt> Options() const {
    std::vector<Opt> options;
    for (int32_t i = 0; i < enquiry_.lOptionCount(); ++i) {
      int32_t index = i;
      // The -99 and "unset" sentinels stay in place if GetOptionDetail writes nothing, so a
      // skipped output shows up in the comparison.
      Opt o{-99, "unset", -99};
      enquiry_.GetOptionDetail(index, o.id, o.text, o.value);
      options.push_back(o);
    }
    return options;
  }

  QVClientTopUpEnquiry enquiry_;
};

// The payload is the entry letter (S swiped, K keyed), the card, the track and the provider letter
// (P, Z, E); provider 7 is outside the named ones and still sends E.
TEST_F(TopupEnquiryTest, PayloadNamesEntryAndProvider) {
  const struct {
    QVTOPUP_DATAENTRY entry;
    int32_t provider;
    std::string sent;
  } cases[] = {
      {QVTOPUP_DE_SWIPED, QVTOPUPENQUIRY_TP_PAYPOINT,
       std::string("S,") + kCard + "," + kTrack + ",P"},
      {QVTOPUP_DE_KEYED, QVTOPUPENQUIRY_TP_PAYZONE,
       std::string("K,") + kCard + "," + kTrack + ",Z"},
      {QVTOPUP_DE_KEYED, QVTOPUPENQUIRY_TP_ETOPUP, std::string("K,") + kCard + "," + kTrack + ",E"},
      {QVTOPUP_DE_KEYED, 7, std::string("K,") + kCard + "," + kTrack + ",E"},
  };
  for (const auto& c : cases) {
    RetryAnswer(54, TopupEnquiryAnswer().Payload());
    ASSERT_EQ(enquiry_.TopupEnquiry(kCard, kTrack, c.entry,
                                    static_cast<QVTOPUPENQUIRY_TOPUPPROVIDER>(c.provider)),
              0)
        << enquiry_.strErrorMessage();
    EXPECT_EQ(control_->calls.back().payload, c.sent);
    EXPECT_EQ(control_->calls.back().packet_type, 54);
    // The enquiry is framed with timeout type 33 and may be resent, unlike the authorisation.
    EXPECT_EQ(control_->calls.back().timeout_type, 33);
    EXPECT_TRUE(control_->calls.back().may_resend) << "an enquiry moves no value";
  }
}

TEST_F(TopupEnquiryTest, AnswerFillsTheProperties) {
  TopupEnquiryAnswer answer;
  answer.card_number = kCard;
  answer.track_data = kTrack;
  answer.currencies = "GBP:EUR";
  // The trailing ",ignored" field shows that fields after the thirteenth are dropped rather than
  // rejected.
  ASSERT_EQ(Enquire(answer.Payload() + ",ignored"), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.lAllowedTransactions(), 33);
  EXPECT_EQ(enquiry_.lDataFields(), 2);
  EXPECT_EQ(enquiry_.strCardNumber(), kCard);
  EXPECT_EQ(enquiry_.strTrackData(), kTrack);
  EXPECT_EQ(enquiry_.strExpiryDate(), "2512");
  EXPECT_EQ(enquiry_.strPhoneCompany(), "Ringo");
  EXPECT_EQ(enquiry_.strSchemeName(), "TOPUP");
  EXPECT_EQ(enquiry_.strBalanceInfo1(), "Bal 1");
  EXPECT_EQ(enquiry_.strBalanceInfo2(), "Bal 2");
  EXPECT_EQ(enquiry_.strCurrencies(), "GBP:EUR");
  // The defaults "10:20:50", "1:2:3" and "Ten:Twenty:Fifty" pair up position by position.
  EXPECT_EQ(Options(), (std::vector<Opt>{{1, "Ten", 10}, {2, "Twenty", 20}, {3, "Fifty", 50}}));
  EXPECT_TRUE(ErrorLines().empty());
}

// Values are either a colon list or "start-end,step". "5-21,5" stops at 20 because 25 passes the
// end, and "20-5,-5" counts down. A single id or text serves every value. Ids that do not match
// the values are used only when texts are empty, and then the first id serves all. A non-numeric
// id reads as 0, and extra ids beyond the values are ignored.
TEST_F(TopupEnquiryTest, OptionListsThatBuild) {
  const std::vector<Opt> fives = {{101, "", 5}, {101, "", 10}, {101, "", 15}, {101, "", 20}};
  const struct {
    const char* values;
    const char* ids;
    const char* texts;
    std::vector<Opt> options;
  } cases[] = {
      {"5-20,5", "101", "", fives},
      {"20-5,-5", "101", "", {{101, "", 20}, {101, "", 15}, {101, "", 10}, {101, "", 5}}},
      {"5-21,5", "101", "", fives},
      {"10:20:50",
       "1:2:3",
       "Ten:Twenty:Fifty",
       {{1, "Ten", 10}, {2, "Twenty", 20}, {3, "Fifty", 50}}},
      {"10:20:50", "1:2:3", "Credit", {{1, "Credit", 10}, {2, "Credit", 20}, {3, "Credit", 50}}},
      // One id serves every option; without texts the first id does.
      {"10:20", "7", "A", {{7, "A", 10}, {7, "A", 20}}},
      {"10:20", "1:2", "", {{1, "", 10}, {1, "", 20}}},
      {"10:20", "x", "T", {{0, "T", 10}, {0, "T", 20}}},
      {"7", "1:2:3", "", {{1, "", 7}}},
      // The expansion ends where the next value passes the 32-bit range.
      {"2147483640-2147483647,5", "9", "", {{9, "", 2147483640}, {9, "", 2147483645}}},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole list, so counts from the previous case must not linger.
    ASSERT_EQ(Enquire(c.values, c.ids, c.texts), 0)
        << c.values << ": " << enquiry_.strErrorMessage();
    EXPECT_EQ(enquiry_.lOptionCount(), static_cast<int32_t>(c.options.size())) << c.values;
    EXPECT_EQ(Options(), c.options) << c.values;
  }

  // 1000 options is the largest list built; the 1001 cases in the next test fail.
  ASSERT_EQ(Enquire("1-1000,1", "1", ""), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.lOptionCount(), 1000);
  EXPECT_EQ(Options().back(), (Opt{1, "", 1000}));
}

// Every failure keeps the options of the enquiry before.
TEST_F(TopupEnquiryTest, OptionListsThatFailKeepTheOptions) {
  // Builds "1:2:...:1001", a colon list one value longer than the 1000 that succeeds.
  std::string thousand_and_one = "1";
  for (int i = 2; i <= 1001; ++i) thousand_and_one += ":" + std::to_string(i);
  const struct {
    std::string values;
    const char* ids;
    const char* texts;
    int32_t code;
    std::string text;
  } cases[] = {
      {"10:20", "1", "A:B:C", 30205, kSplitText},
      {"10:20:30", "1:2", "A:B:C", 30205, kSplitText},
      // A list of texts must match the ids too.
      {"10:20", "7", "A:B", 30205, kSplitText},
      {"", "1", "", 30205, kSplitText},
      {"10", "", "", 30205, kSplitText},
      {"20-5,5", "1", "", 30205, kSplitText},
      {"5,20-25", "1", "", 30205, kSplitText},
      {"-5:10", "1", "", 30205, kSplitText},
      // A step of 0, or none, never reaches the end.
      {"5-20,0", "1", "", 30205, kSplitText},
      {"5-20,", "1", "", 30205, kSplitText},
      {"1-1001,1", "1", "", 30205, kSplitText},
      {thousand_and_one, "1", "", 30205, kSplitText},
      {"10:x", "1", "", 30000, std::string(kPopulateFailure) + "Type mismatch"},
      {"10::30", "1", "", 30000, std::string(kPopulateFailure) + "Type mismatch"},
      {"10:20:30", "1:2", "One", 30000, std::string(kPopulateFailure) + "Subscript out of range"},
  };
  const std::vector<Opt> before = {{1, "Ten", 10}, {2, "Twenty", 20}, {3, "Fifty", 50}};
  for (const auto& c : cases) {
    // Reloading the three known options before each case lets the last two checks prove the failed
    // answer left them alone.
    ASSERT_EQ(Enquire("10:20:50", "1:2:3", "Ten:Twenty:Fifty"), 0);
    // Failures return 1. Structural problems give 30205. A value that will not convert gives "Type
    // mismatch", and one text for two ids against three values gives "Subscript out of range",
    // both as 30000.
    EXPECT_EQ(Enquire(c.values, c.ids, c.texts), 1) << c.values;
    EXPECT_EQ(enquiry_.lErrorCode(), c.code) << c.values;
    EXPECT_EQ(enquiry_.strErrorMessage(), c.text) << c.values;
    // Each failure is also written as an error line with the same code and text.
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(enquiry_.lOptionCount(), 3) << c.values;
    EXPECT_EQ(Options(), before) << c.values;
  }
}

TEST_F(TopupEnquiryTest, ShortAnswersAndInconsistentListsChangeWhatTheySay) {
  TopupEnquiryAnswer first;
  first.card_number = "1111";
  // The first answer sets allowed 33, card 1111 and currencies GBP, so later checks can tell
  // whether they were overwritten.
  ASSERT_EQ(Enquire(first.Payload()), 0);

  // 12 fields: nothing changes.
  TopupEnquiryAnswer second;
  second.allowed = "1";
  second.card_number = "2222";
  second.phone_company = "Other";
  second.currencies = "EUR";
  std::vector<std::string> twelve = second.Fields();
  twelve.pop_back();
  // Dropping the last field makes 12, so the answer is rejected with 30206 before any field is
  // read.
  EXPECT_EQ(Enquire(TopupRecord(twelve)), 1);
  EXPECT_EQ(enquiry_.lErrorCode(), 30206);
  EXPECT_EQ(enquiry_.strErrorMessage(),
            "Invalid number of fields in topup enquiry response payload packet");
  EXPECT_EQ(enquiry_.lAllowedTransactions(), 33);
  EXPECT_EQ(enquiry_.strCardNumber(), "1111");
  EXPECT_EQ(enquiry_.strCurrencies(), "GBP");

  // 13 fields whose lists do not match: the ten properties change, the
  // options stay.
  second.texts = "A:B";
  // With 13 fields but two texts against three ids, the scalar fields are stored before the lists
  // fail with 30205.
  EXPECT_EQ(Enquire(second.Payload()), 1);
  EXPECT_EQ(enquiry_.lErrorCode(), 30205);
  EXPECT_EQ(enquiry_.lAllowedTransactions(), 1);
  EXPECT_EQ(enquiry_.strCardNumber(), "2222");
  EXPECT_EQ(enquiry_.strPhoneCompany(), "Other");
  EXPECT_EQ(enquiry_.strCurrencies(), "EUR");
  EXPECT_EQ(enquiry_.lOptionCount(), 3);

  // An empty answer also fails with 30205; the three failures in this test give exactly three
  // error lines.
  EXPECT_EQ(Enquire(""), 1);
  EXPECT_EQ(enquiry_.lErrorCode(), 30205);
  EXPECT_EQ(ErrorLines().size(), 3u);

  const size_t calls = control_->calls.size();
  control_->offline = true;
  // Offline, the enquiry fails with 30095 and sends nothing, which the unchanged call count shows.
  EXPECT_EQ(enquiry_.TopupEnquiry(kCard, "", QVTOPUP_DE_KEYED, QVTOPUPENQUIRY_TP_PAYZONE), 1);
  EXPECT_EQ(enquiry_.lErrorCode(), 30095);
  EXPECT_EQ(control_->calls.size(), calls);
}

// An index outside the list leaves id, text and value as given and records no error.
TEST_F(TopupEnquiryTest, GetOptionDetailOutsideTheListLeavesItsOutputs) {
  auto expect_untouched = [this](int32_t index) {
    int32_t id = -7;
    std::string text = "kept";
    int32_t value = -8;
    enquiry_.GetOptionDetail(index, id, text, value);
    EXPECT_EQ(id, -7) << index;
    EXPECT_EQ(text, "kept") << index;
    EXPECT_EQ(value, -8) << index;
  };
  // With no enquiry yet there are no options, so even index 0 is outside.
  expect_untouched(0);  // before any enquiry
  ASSERT_EQ(Enquire("10:20:50", "1:2:3", "Ten:Twenty:Fifty"), 0);
  expect_untouched(3);
  expect_untouched(-1);
  EXPECT_EQ(enquiry_.lErrorCode(), 0);
  EXPECT_EQ(enquiry_.strErrorMessage(), "");
}

// Allowed "33" permits sale and refund, "1" only sale, "32" only refund, and "2" neither.
// Transaction type 5 is refused in each case.
TEST_F(TopupEnquiryTest, AllowedTransactionsAndExpiryRequirement) {
  const struct {
    const char* allowed;
    bool sale, refund;
  } allowed[] = {{"33", true, true}, {"1", true, false}, {"32", false, true}, {"2", false, false}};
  for (const auto& c : allowed) {
    TopupEnquiryAnswer answer;
    answer.allowed = c.allowed;
    ASSERT_EQ(Enquire(answer.Payload()), 0);
    EXPECT_EQ(enquiry_.IsTransactionTypeAllowed(QVTOPUP_AT_SALE), c.sale) << c.allowed;
    EXPECT_EQ(enquiry_.IsTransactionTypeAllowed(QVTOPUP_AT_REFUND), c.refund) << c.allowed;
    EXPECT_FALSE(enquiry_.IsTransactionTypeAllowed(static_cast<QVTOPUP_ALLOWEDTRANSACTIONS>(5)));
  }
  const struct {
    const char* fields;
    QVTOPUPENQUIRY_REQUIREMENTTYPE expiry;
  } fields[] = {{"3", QVTOPUPENQUIRY_RT_OPTIONAL},
                {"2", QVTOPUPENQUIRY_RT_REQUIRED},
                {"1", QVTOPUPENQUIRY_RT_OPTIONAL},
                {"0", QVTOPUPENQUIRY_RT_NOTREQUIRED}};
  for (const auto& c : fields) {
    TopupEnquiryAnswer answer;
    answer.data_fields = c.fields;
    ASSERT_EQ(Enquire(answer.Payload()), 0);
    EXPECT_EQ(enquiry_.DataFieldRequirement(QVTOPUPENQUIRY_DF_EXIPRYDATE), c.expiry) << c.fields;
    EXPECT_EQ(enquiry_.DataFieldRequirement(static_cast<QVTOPUPENQUIRY_DATAFIELDS>(1)),
              QVTOPUPENQUIRY_RT_NOTREQUIRED);
  }
}

class TopupAuthTest : public RequestFrameTest {
 protected:
  TopupAuthTest() { LogIn(); }
  // Every argument except the provider and method is fixed, so payload differences come only from
  // those two.
  int32_t Authorise(const std::string& answer, int32_t provider = QVTOPUPAUTH_TP_PAYZONE,
                    int32_t method = QVTOPUPAUTH_PM_EFT) {
    // Packet type 55 is the authorisation's.
    RetryAnswer(55, answer);
    return auth_.TopupAuth(kCard, kTrack, "2512", QVTOPUP_DE_SWIPED, QVTOPUP_AT_REFUND, "826", 1000,
                           2, static_cast<QVTOPUPAUTH_TOPUPPROVIDER>(provider),
                           static_cast<QVTOPUPAUTH_PAYMENTMETHOD>(method), "ACQ42");
  }

  QVClientTopupAuthorisation auth_;
};

TEST_F(TopupAuthTest, PayloadPutsTheExpiryBeforeTheTrack) {
  // A swiped refund starts "S,F", and the expiry comes before the track, then currency 826, amount
  // 1000 and the count 2.
  const std::string head = std::string("S,F,") + kCard + ",2512," + kTrack + ",826,1000,2,";
  const struct {
    int32_t provider, method;
    std::string sent;
  } cases[] = {
      {QVTOPUPAUTH_TP_PAYZONE, QVTOPUPAUTH_PM_EFT, head + "Z,01,ACQ42"},
      {QVTOPUPAUTH_TP_PAYPOINT, QVTOPUPAUTH_PM_CASH, head + "P,00,ACQ42"},
      {QVTOPUPAUTH_TP_ETOPUP, QVTOPUPAUTH_PM_CHEQUE, head + "E,02,ACQ42"},
      {3, QVTOPUPAUTH_PM_EFT, head + ",01,ACQ42"},
      {QVTOPUPAUTH_TP_PAYZONE, 5, head + "Z,02,ACQ42"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Authorise(TopupAuthAnswer().Payload(), c.provider, c.method), 0)
        << auth_.strErrorMessage();
    EXPECT_EQ(control_->calls.back().payload, c.sent);
    EXPECT_EQ(control_->calls.back().packet_type, 55);
    EXPECT_EQ(control_->calls.back().timeout_type, 34);
    // Timeout type 34, and the request is never resent because a top-up moves value.
    EXPECT_FALSE(control_->calls.back().may_resend) << "a top-up moves value";
  }
  RetryAnswer(55, TopupAuthAnswer().Payload());
  // A keyed sale with empty track, expiry and acquirer reference sends "K,A" and leaves those
  // fields empty.
  ASSERT_EQ(auth_.TopupAuth(kCard, "", "", QVTOPUP_DE_KEYED, QVTOPUP_AT_SALE, "826", 500, 1,
                            QVTOPUPAUTH_TP_PAYPOINT, QVTOPUPAUTH_PM_CASH, ""),
            0);
  EXPECT_EQ(control_->calls.back().payload, std::string("K,A,") + kCard + ",,,826,500,1,P,00,");
}

TEST_F(TopupAuthTest, AnswerFillsTheResults) {
  TopupAuthAnswer answer;
  answer.card_number = "633110******6789";
  // Fields after the twenty-first are ignored, as in the enquiry.
  ASSERT_EQ(Authorise(answer.Payload() + ",ignored"), 0) << auth_.strErrorMessage();
  EXPECT_EQ(auth_.lQVTransReferenceNo(), 9001);
  EXPECT_EQ(auth_.strAcquirerTransRefNo(), "ACQ42");
  EXPECT_EQ(auth_.strCardNumber(), "633110******6789");
  EXPECT_EQ(auth_.strExpiryDate(), "2512");
  EXPECT_EQ(auth_.strAuthCode(), "AB12");
  EXPECT_EQ(auth_.strAuthMessage1(), "TOP-UP OK");
  EXPECT_EQ(auth_.strAuthMessage2(), "THANK YOU");
  EXPECT_EQ(auth_.lAuthSource(), QVTRANSINFO_AS_ONLINEAUTH);
  EXPECT_EQ(auth_.lResponseCode(), QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(auth_.strPhoneNumber(), "07700900123");
  EXPECT_EQ(auth_.strMerchantNo(), "M55");
  EXPECT_EQ(auth_.strTerminalID(), "T66");
  EXPECT_EQ(auth_.strPhoneCompany(), "Ringo");
  EXPECT_EQ(auth_.strSchemeName(), "TOPUP");
  EXPECT_EQ(auth_.strOption(), "2");
  EXPECT_EQ(auth_.strOptionDescription(), "Twenty");
  EXPECT_EQ(auth_.strSuccessTrailer(), "Keep this receipt");
  EXPECT_EQ(auth_.strPANPrintingInfo(), "PRINT");
  EXPECT_EQ(auth_.lBalance1(), 1500);
  EXPECT_EQ(auth_.lBalance2(), -20);
  // The PayPoint reference reads one less than sent: "100" gives 99.
  EXPECT_EQ(auth_.lPayPointRefNo(), 99);

  const struct {
    const char* source;
    const char* response;
    const char* paypoint;
    QVTRANSINFO_AUTHSOURCE want_source;
    QVTRANSINFO_RESPONSECODE want_response;
    int32_t want_paypoint;
  } cases[] = {
      {"", "a", "0", QVTRANSINFO_AS_DEVICEGENAUTH, QVTRANSINFO_RC_NONE, -1},
      {"3", "D", "", QVTRANSINFO_AS_STANDINDEVGEN, QVTRANSINFO_RC_DECLINED, -1},
      {"9", "R", "x", QVTRANSINFO_AS_NONE, QVTRANSINFO_RC_REFERRED, -1},
      {"0", "A", "2147483647", QVTRANSINFO_AS_DEVICEGENAUTH, QVTRANSINFO_RC_AUTHORISED, 2147483646},
  };
  for (const auto& c : cases) {
    answer.auth_source = c.source;
    answer.response = c.response;
    answer.paypoint_reference = c.paypoint;
    ASSERT_EQ(Authorise(answer.Payload()), 0) << auth_.strErrorMessage();
    EXPECT_EQ(auth_.lAuthSource(), c.want_source) << c.source;
    EXPECT_EQ(auth_.lResponseCode(), c.want_response) << c.response;
    EXPECT_EQ(auth_.lPayPointRefNo(), c.want_paypoint) << c.paypoint;
  }
  EXPECT_TRUE(ErrorLines().empty());
}

// Each failure leaves the results of the first good answer: reference 9001, code AB12 and PayPoint
// reference 99.
TEST_F(TopupAuthTest, FailuresChangeNothing) {
  ASSERT_EQ(Authorise(TopupAuthAnswer().Payload()), 0);
  TopupAuthAnswer other;
  other.reference = "1";
  other.auth_code = "ZZ";
  std::vector<std::string> twenty = other.Fields();
  twenty.pop_back();
  TopupAuthAnswer lowest = other;
  // Subtracting one from the lowest 32-bit value overflows, giving the 30000 "Overflow" failure.
  lowest.paypoint_reference = "-2147483648";
  const struct {
    std::string answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {TopupRecord(twenty), 30209,
       "Invalid number of fields in topup authorisation response payload packet"},
      {"", 30208, "Error breaking out topup authorisation response payload packet"},
      {lowest.Payload(), 30000, "QVClientTopupAuthorisation.BreakOutPayLoad() Failed - Overflow"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Authorise(c.answer), 1);
    EXPECT_EQ(auth_.lErrorCode(), c.code);
    EXPECT_EQ(auth_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(auth_.lQVTransReferenceNo(), 9001);
    EXPECT_EQ(auth_.strAuthCode(), "AB12");
    EXPECT_EQ(auth_.lPayPointRefNo(), 99);
  }

  // Offline, the authorisation fails with 30095 without recording a call.
  const size_t calls = control_->calls.size();
  control_->offline = true;
  EXPECT_EQ(Authorise(TopupAuthAnswer().Payload()), 1);
  EXPECT_EQ(auth_.lErrorCode(), 30095);
  EXPECT_EQ(control_->calls.size(), calls);
}

}  // namespace
}  // namespace qvclient::testing
