// The non-GUI hook end to end: a chip sale through all its steps and its
// confirmation by a second object from the record file, the swipe, the card
// wait's outcomes, the authorisation's variants, and the confirmation's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "tests/addin/non_gui_hook_testing.h"

namespace ccaddin::testing {
namespace {

constexpr const char* kReference = "0000012345_20240115_1430";

TEST_F(NonGuiHookTest, AChipSaleIsAuthorisedStoredAndConfirmedByASecondObject) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345);
  Logout(script);
  script.Login(kPassword).Expect("$", std::string(kClient) + ",12345,A").Send("$", "O,,");
  Logout(script);
  Begin(script);

  TTransactionInfo authorised;
  {
    TNonGuiTransactionHook2 hook;
    AuthorisedSale(hook, authorised);
    EXPECT_EQ(PadCount(sim::kReaderStatusCode), 3u) << "N, N, then I";
    EXPECT_EQ(hook.strTransactionReference(), kReference);
    EXPECT_EQ(authorised.lResponseCode, TRANSINFO_RC_AUTHORISED);
    EXPECT_EQ(authorised.lTransactionRefNo, 12345);
    EXPECT_NE(hook.strMerchantReceipt(), "");
    const std::vector<std::string> start = PadPayloads(sim::kStartTransactionCode);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].find("1 High St:Leeds"), std::string::npos) << start[0];
    const std::vector<std::string> auth = Payloads("A");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_NE(auth[0].find("12:3:4567:v"), std::string::npos) << auth[0];
    EXPECT_NE(auth[0].find(":SELFSERVICE"), std::string::npos) << auth[0];
    hook.EndTransaction();
    EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  }
  const std::string record = testsupport::ReadText(RecordPath(kReference));
  EXPECT_EQ(record.find("\r\n"), record.size() - 2) << "one line ending CR LF";
  EXPECT_EQ(record.find("4761739001010010"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(RecordPath(kReference).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  TNonGuiTransactionHook2 second;
  ASSERT_EQ(second.StartTransaction(), 0) << second.strErrorMessage();
  TTransactionInfo confirmed;
  ASSERT_TRUE(second.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, kReference, "", till_, confirmed))
      << second.strErrorMessage();
  EXPECT_EQ(confirmed.lResponseCode, TRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(confirmed.strPanFirst6Digits, "******");
  EXPECT_EQ(confirmed.strPanLast4Digits, "0010");
  EXPECT_NE(confirmed.strCustomerReceipt.find("15/01/24"), std::string::npos)
      << confirmed.strCustomerReceipt;
  EXPECT_NE(second.strMerchantReceipt(), "");
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{std::string(kReference) + ".rcpt.done"});
  second.EndTransaction();
  ExpectScriptRun();
}

TEST_F(NonGuiHookTest, ASwipeStartsNothingOnThePinPadAndKeepsTheTrackData) {
  SwitchScript script = LoggedIn();
  Enquiry(script, "S", "4761739001010010=2212");
  Begin(script);
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_SWIPE, 1500, till_), RETURNCODE_SUCCESS)
      << hook.strErrorMessage();
  EXPECT_EQ(PadCount(sim::kStartTransactionCode), 0u);
  EXPECT_EQ(PadCount(sim::kReaderStatusCode), 0u);
  const std::vector<std::string> enquiry = Payloads("C");
  ASSERT_EQ(enquiry.size(), 1u);
  EXPECT_EQ(enquiry[0].substr(0, 2), "P,") << enquiry[0];
  const auto& record = NonGuiHookTestPeer::Record(hook);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->lDataEntry, QVTRANSINFO_DE_SWIPED);
  EXPECT_EQ(record->strTrack2Data, "4761739001010010=2212");
  EXPECT_EQ(record->strPAN, "");
  ExpectScriptRun();
}

// The card wait: what the reader answers, and what the enquiry gives.
struct CardWaitCase {
  const char* states;
  bool reader_error;  // the status request is answered with an error packet
  TRANSACTION_RETURNCODE result;
  const char* error;     // strErrorMessage
  const char* log_line;  // the add-in log's error line, or null
  const char* entry;     // the card enquiry's entry letter, or null for none
};

class CardWaitTest : public NonGuiHookTest, public ::testing::WithParamInterface<CardWaitCase> {};

TEST_P(CardWaitTest, TheCardWaitEndsByWhatTheReaderSays) {
  const CardWaitCase& c = GetParam();
  card_.reader_states = c.states;
  SwitchScript script = LoggedIn();
  if (c.entry != nullptr) Enquiry(script, c.entry);
  sim::PinPadOptions pad;
  if (c.reader_error) pad.faults[sim::kReaderStatusCode] = {sim::PinPadFault::kError, 9};
  Begin(script, pad);
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), c.result);
  EXPECT_EQ(hook.strErrorMessage(), c.error);
  const std::string log = AddinLog();
  if (c.log_line != nullptr)
    EXPECT_NE(log.find(std::string("ERROR  : ") + c.log_line), std::string::npos) << log;
  else
    EXPECT_EQ(log.find("ERROR  : "), std::string::npos) << log;
  const std::vector<std::string> enquiry = Payloads("C");
  if (c.entry != nullptr) {
    ASSERT_EQ(enquiry.size(), 1u);
    EXPECT_EQ(enquiry[0].substr(0, 4), std::string("P,") + c.entry + ",") << enquiry[0];
  } else {
    EXPECT_TRUE(enquiry.empty());
  }
  EXPECT_EQ(PadCount(sim::kRemoveCardCode), 0u);
  ExpectScriptRun();
}

INSTANTIATE_TEST_SUITE_P(
    ReaderAnswers, CardWaitTest,
    ::testing::Values(CardWaitCase{"N,B", false, RETURNCODE_FAILED, "CARD NOT ACCEPTED",
                                   "CARD NOT ACCEPTED", nullptr},
                      CardWaitCase{"Q", false, RETURNCODE_FAILED, "CARD NOT ACCEPTED",
                                   "CARD NOT ACCEPTED", nullptr},
                      CardWaitCase{"U", false, RETURNCODE_FAILED, "CARDREADER UNAVAILABLE",
                                   "CARDREADER UNAVAILABLE", nullptr},
                      CardWaitCase{"I", true, RETURNCODE_FAILED, "CARDREADER UNAVAILABLE",
                                   "CARDREADER UNAVAILABLE", nullptr},
                      CardWaitCase{"N,F", false, RETURNCODE_MAGSTRIPEFALLBACK, "",
                                   "Fallback to magstripe", nullptr},
                      CardWaitCase{"W", false, RETURNCODE_SUCCESS, "", nullptr, "C"},
                      CardWaitCase{"P,O", false, RETURNCODE_SUCCESS, "", nullptr, "D"}));

TEST_F(NonGuiHookTest, AReaderThatNeverSeesACardTimesOut) {
  card_.reader_states = "N";
  card_wait_ = "2";
  Begin(LoggedIn());
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  const auto before = clock_.Now();
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "CARD WAIT TIMED OUT");
  EXPECT_GE(clock_.Now() - before, std::chrono::seconds(2));
  EXPECT_EQ(PadCount(sim::kReaderStatusCode), 7u) << "one poll every 300 ms for 2 s";
  EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  EXPECT_NE(AddinLog().find("ERROR  : CARD WAIT TIMED OUT"), std::string::npos);
}

TEST_F(NonGuiHookTest, AnAbortFromATimerEndsTheWait) {
  card_.reader_states = "N";
  Begin(LoggedIn());
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  platform::Timer abort([&hook] { hook.AbortTransaction(); }, std::chrono::milliseconds(1000));
  abort.SetEnabled(true);
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_FAILED);
  abort.SetEnabled(false);
  EXPECT_EQ(hook.strErrorMessage(), "ABORTED BY OPERATOR");
  EXPECT_LE(PadCount(sim::kReaderStatusCode), 5u);
  EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  EXPECT_NE(AddinLog().find("ERROR  : Transaction aborted by operator"), std::string::npos);
}

TEST_F(NonGuiHookTest, ARefusedPinPadStartIsNotPolled) {
  sim::PinPadOptions pad;
  pad.faults[sim::kStartTransactionCode] = {sim::PinPadFault::kError, 9};
  Begin(LoggedIn(), pad);
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "AUTHORISATION FAILED");
  EXPECT_EQ(PadCount(sim::kReaderStatusCode), 0u);
}

// The authorisation request's type letter and cash amount.
struct CashbackCase {
  int32_t cash;
  const char* type;
  const char* cash_field;
};

class CashbackTest : public NonGuiHookTest, public ::testing::WithParamInterface<CashbackCase> {};

TEST_P(CashbackTest, CashbackDecidesTheTransactionType) {
  const CashbackCase& c = GetParam();
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345, 1500);
  Begin(script);
  TNonGuiTransactionHook2 hook;
  TTransactionInfo info;
  ASSERT_EQ(hook.StartTransaction(), 0);
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS);
  EXPECT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 1500, c.cash, till_, info), RETURNCODE_SUCCESS)
      << hook.strErrorMessage();
  const std::vector<std::string> auth = Payloads("A");
  ASSERT_EQ(auth.size(), 1u);
  std::vector<std::string> fields;
  int16_t count = 0;
  common::CSVRecord().BreakOutFields(fields, count, auth[0]);
  ASSERT_GT(count, 10);
  EXPECT_EQ(fields[2], c.type) << auth[0];
  EXPECT_EQ(fields[9], "1500") << auth[0];
  EXPECT_EQ(fields[10], c.cash_field) << auth[0];
  ExpectScriptRun();
}

INSTANTIATE_TEST_SUITE_P(SaleAndSaleWithCash, CashbackTest,
                         ::testing::Values(CashbackCase{0, "A", "0"},
                                           CashbackCase{500, "B", "500"}));

TEST_F(NonGuiHookTest, FallForwardReadsTheCardAgainWithoutKeyedOrTappedEntry) {
  card_.reader_states = "I";
  SwitchScript script = LoggedIn();
  Enquiry(script);
  script.Expect("A", ",1500,").Error(25600, "Fall forward");
  Enquiry(script);
  Authorisation(script, 12345);
  Enquiry(script);
  Begin(script);
  TNonGuiTransactionHook2 hook;
  TTransactionInfo info;
  ASSERT_EQ(hook.StartTransaction(), 0);
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS);
  EXPECT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 1500, 0, till_, info), RETURNCODE_SUCCESS)
      << hook.strErrorMessage();
  EXPECT_EQ(hook.strTransactionReference(), kReference);
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS);
  const std::vector<std::string> starts = PadPayloads(sim::kStartTransactionCode);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NE(starts[0], starts[1]) << "the entry types change";
  EXPECT_EQ(starts[1], starts[2]) << "and stay changed for the session";
  const std::vector<std::string> auth = Payloads("A");
  ASSERT_EQ(auth.size(), 2u);
  const std::string log = AddinLog();
  EXPECT_EQ(Count(log, "INPUT  : Non GUI Transaction"), 3u) << log;
  ExpectScriptRun();
}

TEST_F(NonGuiHookTest, ADeclinedAnswerIsStoredAndSucceeds) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345, 1500, "D");
  Begin(script);
  TNonGuiTransactionHook2 hook;
  TTransactionInfo info;
  ASSERT_EQ(hook.StartTransaction(), 0);
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS);
  EXPECT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 1500, 0, till_, info), RETURNCODE_SUCCESS)
      << hook.strErrorMessage();
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_DECLINED);
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{std::string(kReference) + ".rcpt"});
  ExpectScriptRun();
}

TEST_F(NonGuiHookTest, AnAuthorisationThatCannotBeStoredIsCancelled) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345);
  script.Expect("$", std::string(kClient) + ",12345,C").Send("$", "O,,");
  Begin(script);
  TNonGuiTransactionHook2 hook;
  TTransactionInfo info;
  ASSERT_EQ(hook.StartTransaction(), 0);
  ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS);
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  const TRANSACTION_RETURNCODE result =
      hook.AuthoriseTransaction(MRV_TT_SALE, 1500, 0, till_, info);
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(result, RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "SAVE TRANSACTION TO FILE FAILED");
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_CANCELLED);
  EXPECT_EQ(hook.strTransactionReference(), "");
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{}) << "no file, no temporary file";
  EXPECT_NE(AddinLog().find("ERROR  : SAVE TRANSACTION TO FILE FAILED ["), std::string::npos);
  ExpectScriptRun();
}

}  // namespace
}  // namespace ccaddin::testing
