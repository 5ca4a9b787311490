// The non-GUI hook end to end: a chip sale through all its steps and its
// confirmation by a second object from the record file, the swipe, the card
// wait's outcomes, the authorisation's variants, and the confirmation's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/hooks/serialise_trans_info.h"
#include "common/csv_record.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "tests/addin/non_gui_hook_testing.h"

namespace ccaddin::testing {
namespace {

// Reference the hook is expected to give the sale authorised as 12345, and the name its record
// file is built from. It is 24 characters long; the refusal test drops its first character to show
// that a 23-character reference finds no record.
constexpr const char* kReference = "0000012345_20240115_1430";

// The script runs both objects' sessions in order. The first logs in, makes the card enquiry, is
// authorised as 12345 and logs out. The second logs in again, confirms 12345 with "A", is answered
// "O,," and logs out.
TEST_F(NonGuiHookTest, AChipSaleIsAuthorisedStoredAndConfirmedByASecondObject) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345);
  Logout(script);
  script.Login(kPassword).Expect("$", std::string(kClient) + ",12345,A").Send("$", "O,,");
  Logout(script);
  Begin(script);

  // The first hook lives only inside this block, so it is destroyed before its record file is read
  // and before the second object starts.
  TTransactionInfo authorised;
  {
    TNonGuiTransactionHook2 hook;
    AuthorisedSale(hook, authorised);
    // The reader is polled until it reports a card: two "N" answers, then "I", make three status
    // requests.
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
    // Ending the transaction asks the pin pad to remove the card exactly once.
    hook.EndTransaction();
    EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  }
  // `find("\r\n")` returning `size() - 2` means the first CR LF is also the last two bytes, so the
  // file holds a single line. The full card number must not appear in it.
  const std::string record = testsupport::ReadText(RecordPath(kReference));
  EXPECT_EQ(record.find("\r\n"), record.size() - 2) << "one line ending CR LF";
  EXPECT_EQ(record.find("4761739001010010"), std::string::npos);
  // The record file's permission bits must be exactly 0640.
  struct stat st {};
  ASSERT_EQ(::stat(RecordPath(kReference).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A fresh object with no link to the first must find the stored sale by its reference alone.
  TNonGuiTransactionHook2 second;
  ASSERT_EQ(second.StartTransaction(), 0) << second.strErrorMessage();
  TTransactionInfo confirmed;
  ASSERT_TRUE(second.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, kReference, "", till_, confirmed))
      << second.strErrorMessage();
  EXPECT_EQ(confirmed.lResponseCode, TRANSINFO_RC_AUTHORISED);
  // The confirmed record gives back only the masked PAN: six asterisks and the last four digits.
  EXPECT_EQ(confirmed.strPanFirst6Digits, "******");
  EXPECT_EQ(confirmed.strPanLast4Digits, "0010");
  EXPECT_NE(confirmed.strCustomerReceipt.find("15/01/24"), std::string::npos)
      << confirmed.strCustomerReceipt;
  EXPECT_NE(second.strMerchantReceipt(), "");
  // Confirming renames the record by appending ".done"; it is then the only file in the receipts
  // folder.
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{std::string(kReference) + ".rcpt.done"});
  second.EndTransaction();
  ExpectScriptRun();
}

// Swiped entry (the enquiry's "S" letter with track 2 data) goes straight to the switch. No pin
// pad start and no reader poll are made, and the enquiry payload begins "P,".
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
  // The peer exposes the hook's stored record. A swipe keeps the raw track 2 data and leaves
  // strPAN empty.
  const auto& record = NonGuiHookTestPeer::Record(hook);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->lDataEntry, QVTRANSINFO_DE_SWIPED);
  EXPECT_EQ(record->strTrack2Data, "4761739001010010=2212");
  EXPECT_EQ(record->strPAN, "");
  ExpectScriptRun();
}

// The card wait: what the reader answers, and what the enquiry gives.
struct CardWaitCase {
  // The reader's answers to successive status polls, comma separated, e.g. "N,B" is one "N" and
  // then a "B".
  const char* states;
  bool reader_error;  // the status request is answered with an error packet
  TRANSACTION_RETURNCODE result;
  const char* error;     // strErrorMessage
  // When null, the log must hold no "ERROR  : " line at all.
  const char* log_line;  // the add-in log's error line, or null
  const char* entry;     // the card enquiry's entry letter, or null for none
};

// gtest prints the parameter with this in failure messages instead of dumping the struct's bytes.
void PrintTo(const CardWaitCase& c, std::ostream* os) {
  *os << '"' << c.states << '"' << (c.reader_error ? " with an error packet" : "");
}

class CardWaitTest : public NonGuiHookTest, public ::testing::WithParamInterface<CardWaitCase> {};

TEST_P(CardWaitTest, TheCardWaitEndsByWhatTheReaderSays) {
  const CardWaitCase& c = GetParam();
  card_.reader_states = c.states;
  SwitchScript script = LoggedIn();
  if (c.entry != nullptr) Enquiry(script, c.entry);
  sim::PinPadOptions pad;
  // Every reader status request is answered with an error packet carrying 9.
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
  // The switch gets a card enquiry only when the reader reports a card. Its entry letter is the
  // second field, so "W" must give a payload starting "P,C," and "P,O" one starting "P,D,".
  if (c.entry != nullptr) {
    ASSERT_EQ(enquiry.size(), 1u);
    EXPECT_EQ(enquiry[0].substr(0, 4), std::string("P,") + c.entry + ",") << enquiry[0];
  } else {
    EXPECT_TRUE(enquiry.empty());
  }
  // None of these outcomes, failures included, asks for the card's removal; the timeout and abort
  // tests below each expect one such request.
  EXPECT_EQ(PadCount(sim::kRemoveCardCode), 0u);
  ExpectScriptRun();
}

// "B" and "Q" refuse the card, "U" and an error packet both mean the reader is unavailable, and
// "F" falls back to magstripe. That fallback has an empty error message but is still logged as an
// error. "W" and "P,O" reach the enquiry.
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
                      CardWaitCase{"P,O", false, RETURNCODE_SUCCESS, "", nullptr, "D"}),
    [](const ::testing::TestParamInfo<CardWaitCase>& info) {
      // gtest allows only letters, digits and underscores in test names, so commas are dropped:
      // "N,B" becomes "NB" and "I" with the fault becomes "IWithErrorPacket".
      std::string name;
      for (const char* c = info.param.states; *c != '\0'; ++c)
        if (*c != ',') name += *c;
      return name + (info.param.reader_error ? "WithErrorPacket" : "");
    });

// With a two-second card wait and the reader always answering "N", polls at 0, 300, …, 1800 ms
// make seven. The timeout also asks for the card's removal and logs its message as an error.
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

// The timer calls AbortTransaction one second into the wait. At 300 ms a poll, four polls fall in
// that second, so at most five allows one late poll.
TEST_F(NonGuiHookTest, AnAbortFromATimerEndsTheWait) {
  card_.reader_states = "N";
  Begin(LoggedIn());
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  platform::Timer abort([&hook] { hook.AbortTransaction(); }, std::chrono::milliseconds(1000));
  abort.SetEnabled(true);
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_FAILED);
  // Disabled as soon as the enquiry returns, so the timer cannot call AbortTransaction again on a
  // hook whose wait has ended.
  abort.SetEnabled(false);
  EXPECT_EQ(hook.strErrorMessage(), "ABORTED BY OPERATOR");
  EXPECT_LE(PadCount(sim::kReaderStatusCode), 5u);
  EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  // The log's wording differs from strErrorMessage's "ABORTED BY OPERATOR".
  EXPECT_NE(AddinLog().find("ERROR  : Transaction aborted by operator"), std::string::npos);
}

// When the pin pad answers its start request with an error packet, the enquiry fails at once and
// the reader is never polled.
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
  // Cash amount passed to AuthoriseTransaction, in the same units as the 1500 sale.
  int32_t cash;
  const char* type;
  // Expected text of the request's cash field.
  const char* cash_field;
};

void PrintTo(const CashbackCase& c, std::ostream* os) {
  *os << "cash " << c.cash;
}

class CashbackTest : public NonGuiHookTest, public ::testing::WithParamInterface<CashbackCase> {};

TEST_P(CashbackTest, CashbackDecidesTheTransactionType) {
  const CashbackCase& c = GetParam();
  SwitchScript script = LoggedIn();
  Enquiry(script);
  // The scripted authorisation expects the sale amount 1500 whatever the cash.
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
  // BreakOutFields splits the request at its commas into `fields` and sets `count`. Fields 2, 9
  // and 10 are the positions RequestField names kType, kSale and kCash.
  common::CSVRecord().BreakOutFields(fields, count, auth[0]);
  // Fatal if there are too few fields, so the indexing below never reads past the vector.
  ASSERT_GT(count, 10);
  EXPECT_EQ(fields[2], c.type) << auth[0];
  EXPECT_EQ(fields[9], "1500") << auth[0];
  EXPECT_EQ(fields[10], c.cash_field) << auth[0];
  ExpectScriptRun();
}

// No cash keeps type "A" with cash "0"; 500 of cash turns the type to "B" and sends "500".
INSTANTIATE_TEST_SUITE_P(SaleAndSaleWithCash, CashbackTest,
                         ::testing::Values(CashbackCase{0, "A", "0"},
                                           CashbackCase{500, "B", "500"}),
                         [](const ::testing::TestParamInfo<CashbackCase>& info) {
                           // Names come out as "Cash0" and "Cash500".
                           return "Cash" + std::to_string(info.param.cash);
                         });

// The card enquiry offers cashback only when the card allows a sale with
// cashback and the till's setting allows cashback.
struct CashbackOfferCase {
  // Of the values used here, only 3 with the setting on gives RETURNCODE_CASHBACKALLOWED; 1 never
  // does.
  int32_t allowed;  // the card's allowed transaction types
  bool cashback;    // the setting
  TRANSACTION_RETURNCODE result;
};

void PrintTo(const CashbackOfferCase& c, std::ostream* os) {
  *os << "allowed " << c.allowed << ", cashback " << (c.cashback ? "on" : "off");
}

class CashbackOfferTest : public NonGuiHookTest,
                          public ::testing::WithParamInterface<CashbackOfferCase> {};

TEST_P(CashbackOfferTest, TheEnquiryOffersCashbackWhenBothAllowIt) {
  const CashbackOfferCase& c = GetParam();
  SwitchScript script = LoggedIn();
  // A chip enquiry ("D") with no track data, whose answer carries the card's allowed types.
  Enquiry(script, "D", "", c.allowed);
  // Set before Begin(), as the other tests set card_ and card_wait_.
  cashback_ = c.cashback;
  Begin(script);
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), c.result)
      << hook.strErrorMessage();
  ExpectScriptRun();
}

INSTANTIATE_TEST_SUITE_P(CardAndSetting, CashbackOfferTest,
                         ::testing::Values(CashbackOfferCase{3, true, RETURNCODE_CASHBACKALLOWED},
                                           CashbackOfferCase{3, false, RETURNCODE_SUCCESS},
                                           CashbackOfferCase{1, true, RETURNCODE_SUCCESS},
                                           CashbackOfferCase{1, false, RETURNCODE_SUCCESS}),
                         [](const ::testing::TestParamInfo<CashbackOfferCase>& info) {
                           // e.g. "Allowed3CashbackOn".
                           return "Allowed" + std::to_string(info.param.allowed) +
                                  (info.param.cashback ? "CashbackOn" : "CashbackOff");
                         });

// The switch answers the first authorisation with error 25600. Within the same
// AuthoriseTransaction call the hook reads the card again, makes a second enquiry and is then
// authorised. The later CardEnquiry makes the third enquiry.
TEST_F(NonGuiHookTest, FallForwardReadsTheCardAgainWithoutKeyedOrTappedEntry) {
  card_.reader_states = "I";
  SwitchScript script = LoggedIn();
  Enquiry(script);
  // Matches the first authorisation packet by the ",1500," it contains.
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
  // Three pin pad starts: the first enquiry, the re-read after fall-forward and the final enquiry.
  // The second and third must match and differ from the first.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NE(starts[0], starts[1]) << "the entry types change";
  EXPECT_EQ(starts[1], starts[2]) << "and stay changed for the session";
  const std::vector<std::string> auth = Payloads("A");
  ASSERT_EQ(auth.size(), 2u);
  const std::string log = AddinLog();
  EXPECT_EQ(Count(log, "INPUT  : Non GUI Transaction"), 3u) << log;
  ExpectScriptRun();
}

// A decline is still an answer: the call succeeds, the response code is declined, and its record
// is stored under ".rcpt", not yet ".done".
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

// When the record cannot be published, the hook cancels 12345 with the switch ("C"). It then
// fails, reports the cancellation in `info` and clears its reference.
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
  // Every atomic publish is refused while this hook is set.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  const TRANSACTION_RETURNCODE result =
      hook.AuthoriseTransaction(MRV_TT_SALE, 1500, 0, till_, info);
  // The hook is process-wide, so it is cleared right after the call; otherwise later writes in
  // this and other tests would fail.
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(result, RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "SAVE TRANSACTION TO FILE FAILED");
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_CANCELLED);
  EXPECT_EQ(hook.strTransactionReference(), "");
  // The refused publish must leave neither the record nor a temporary file in the folder.
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{}) << "no file, no temporary file";
  EXPECT_NE(AddinLog().find("ERROR  : SAVE TRANSACTION TO FILE FAILED ["), std::string::npos);
  ExpectScriptRun();
}

// ---- confirmation ------------------------------------------------------------

// A stored sale authorised as 12345, as the hook stores it.
class ConfirmTest : public NonGuiHookTest {
 protected:
  // Owner defaults to this test's merchant and client; the refusal cases pass other owners to get
  // a record the session must reject.
  void Store(const std::string& reference = kReference,
             const RecordOwner& owner = {kMerchant, kClient}) {
    QVClientTransInfo sale;
    sale.lDataEntry = QVTRANSINFO_DE_DIPPED;
    sale.lTransactionType = QVTRANSINFO_TT_SALE;
    sale.strSaleAmount = "1500";
    sale.strCashAmount = "0";
    sale.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
    sale.lTransRefNo = 12345;
    sale.strAuthCode = "A1B2C3";
    sale.strPAN = "4761739001010010";
    sale.strISOCode = "826";
    sale.lCurrencyExponent = 2;
    // The refusal test deletes the receipts folder before each case, so it is created here first.
    std::filesystem::create_directories(Receipts());
    testsupport::WriteText(RecordPath(reference),
                           TSerialiseTransInfo().SerialiseObject(sale, owner) + "\r\n");
  }
  // Starts the switch with `confirmations` ("A", "D", "C") of 12345 after
  // the login, and a hook's session.
  void StartSession(TNonGuiTransactionHook2& hook, const std::vector<std::string>& confirmations) {
    SwitchScript script = LoggedIn();
    for (const std::string& letter : confirmations)
      script.Expect("$", std::string(kClient) + ",12345," + letter).Send("$", "O,,");
    Begin(script);
    // Both settings go into the store before StartTransaction, which starts the receipts clean-up
    // that writes LastReceiptDeleteDate. A fatal assertion here only leaves this helper, so the
    // test body still runs.
    ASSERT_TRUE(store_.Put("SaveReceipts", "1"));
    ASSERT_TRUE(store_.Put("DeleteReceiptDays", "30"));
    ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
  }
  bool Confirm(TNonGuiTransactionHook2& hook, TRANSACTION_CONFIRMTYPE type,
               const std::string& reference = kReference, const std::string& auth = "") {
    // A fresh default record for each call; the refusal test relies on its response code still
    // being TRANSINFO_RC_NONE afterwards.
    info_ = TTransactionInfo{};
    return hook.ConfirmTransaction(type, reference, auth, till_, info_);
  }

  TTransactionInfo info_;
};

TEST_F(ConfirmTest, EachConfirmationTypeMarksTheRecordAndItsFile) {
  struct Case {
    TRANSACTION_CONFIRMTYPE type;
    const char* letter;
    const char* auth;
    TRANSINFO_RESPONSECODE response;
    const char* auth_code;
  } cases[] = {
      {CONFIRMTYPE_AUTHORISED, "A", "", TRANSINFO_RC_AUTHORISED, "A1B2C3"},
      {CONFIRMTYPE_AUTHORISED, "A", "XY99", TRANSINFO_RC_AUTHORISED, "XY99"},
      {CONFIRMTYPE_DECLINED, "D", "", TRANSINFO_RC_DECLINED, "A1B2C3"},
      {CONFIRMTYPE_CANCELLED, "C", "", TRANSINFO_RC_CANCELLED, "A1B2C3"},
  };
  std::vector<std::string> letters;
  for (const Case& c : cases) letters.push_back(c.letter);
  TNonGuiTransactionHook2 hook;
  StartSession(hook, letters);
  int n = 0;
  for (const Case& c : cases) {
    // n = 0 gives "0000012345_…", n = 3 gives "0000012348_…". The switch still sees 12345 each
    // time, because the reference number is read from the stored record, not from the file's name.
    const std::string reference = "00000123" + std::to_string(45 + n++) + "_20240115_1430";
    SCOPED_TRACE(reference);
    Store(reference);
    ASSERT_TRUE(Confirm(hook, c.type, reference, c.auth)) << hook.strErrorMessage();
    EXPECT_EQ(info_.lResponseCode, c.response);
    // A non-empty authorisation code passed in replaces the stored "A1B2C3"; an empty one keeps
    // it, whatever the type.
    EXPECT_EQ(info_.strAuthorisationCode, c.auth_code);
    EXPECT_FALSE(std::filesystem::exists(RecordPath(reference)));
    EXPECT_TRUE(std::filesystem::exists(RecordPath(reference, ".done")));
  }
  // Written by the clean-up that StartSession's settings switch on.
  EXPECT_EQ(store_.StoredText("LastReceiptDeleteDate"), "20240115") << "the clean-up ran";
  ExpectScriptRun();
}

// Each case starts from an empty receipts folder. None may reach the switch: a missing, malformed
// or foreign record, or an unknown confirmation type, is refused locally.
TEST_F(ConfirmTest, RecordsThatCannotBeConfirmedAreRefusedWithoutACall) {
  struct Case {
    const char* why;
    std::function<void()> prepare;
    std::string reference;
    TRANSACTION_CONFIRMTYPE type;
    const char* error;
  } cases[] = {
      {"no file", [] {}, kReference, CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"a path", [this] { Store(); }, std::string("../") + kReference, CONFIRMTYPE_AUTHORISED,
       "READ TRANSACTION FROM FILE FAILED"},
      {"with its extension", [this] { Store(); }, std::string(kReference) + ".rcpt",
       CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"23 characters", [this] { Store(); }, std::string(kReference).substr(1),
       CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"empty", [this] { Store(); }, "", CONFIRMTYPE_AUTHORISED,
       "READ TRANSACTION FROM FILE FAILED"},
      {"another merchant's",
       [this] {
         Store(kReference, {"999", kClient});
       },
       kReference, CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"another client's",
       [this] {
         Store(kReference, {kMerchant, ""});
       },
       kReference, CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"a short line",
       [this] {
         Store();
         const std::string line = testsupport::ReadText(RecordPath(kReference));
         // Cutting at the last comma drops the final field together with the line's CR LF.
         testsupport::WriteText(RecordPath(kReference), line.substr(0, line.rfind(',')));
       },
       kReference, CONFIRMTYPE_AUTHORISED, "READ TRANSACTION FROM FILE FAILED"},
      {"an unknown type", [this] { Store(); }, kReference, static_cast<TRANSACTION_CONFIRMTYPE>(3),
       "CONFIRMATION FAILED"},
  };
  TNonGuiTransactionHook2 hook;
  StartSession(hook, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(Receipts());
    c.prepare();
    // Snapshot taken only when a record was written, so a refused confirmation can be shown to
    // leave the files and the record's content unchanged.
    const std::vector<std::string> before =
        std::filesystem::exists(Receipts()) ? ReceiptFiles() : std::vector<std::string>{};
    const std::string content = std::filesystem::exists(RecordPath(kReference))
                                    ? testsupport::ReadText(RecordPath(kReference))
                                    : "";
    EXPECT_FALSE(Confirm(hook, c.type, c.reference));
    EXPECT_EQ(hook.strErrorMessage(), c.error);
    EXPECT_EQ(info_.lResponseCode, TRANSINFO_RC_NONE) << "the caller's record is not touched";
    if (!before.empty()) {
      EXPECT_EQ(ReceiptFiles(), before);
      EXPECT_EQ(testsupport::ReadText(RecordPath(kReference)), content);
    }
  }
  const std::string log = AddinLog();
  // Only the missing-file case logs the path and the system's error text; other refusals log the
  // bare message ending in CR LF.
  EXPECT_NE(log.find("ERROR  : READ TRANSACTION FROM FILE FAILED [" + RecordPath(kReference) +
                     "] - No such file or directory"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR  : READ TRANSACTION FROM FILE FAILED\r\n"), std::string::npos);
  // The clean-up runs even when every confirmation is refused.
  EXPECT_EQ(store_.StoredText("LastReceiptDeleteDate"), "20240115") << "the clean-up ran";
  EXPECT_TRUE(Payloads("$").empty());
  ExpectScriptRun();
}

// After the cancellation renames the record to ".done", a second confirmation finds no record. It
// fails without a second packet to the switch.
TEST_F(ConfirmTest, ARecordIsConfirmedOnce) {
  TNonGuiTransactionHook2 hook;
  StartSession(hook, {"C"});
  Store();
  ASSERT_TRUE(Confirm(hook, CONFIRMTYPE_CANCELLED)) << hook.strErrorMessage();
  EXPECT_FALSE(Confirm(hook, CONFIRMTYPE_AUTHORISED));
  EXPECT_EQ(hook.strErrorMessage(), "READ TRANSACTION FROM FILE FAILED");
  EXPECT_EQ(Payloads("$").size(), 1u);
  ExpectScriptRun();
}

// A confirmation the switch refuses leaves the record under its original name, so the same
// reference can be confirmed again.
TEST_F(ConfirmTest, AFailedConfirmationKeepsTheRecord) {
  SwitchScript script = LoggedIn();
  script.Expect("$").Error(9, "Refused");
  Begin(script);
  TNonGuiTransactionHook2 hook;
  ASSERT_EQ(hook.StartTransaction(), 0);
  Store();
  EXPECT_FALSE(Confirm(hook, CONFIRMTYPE_AUTHORISED));
  EXPECT_EQ(hook.strErrorMessage(), "CONFIRMATION FAILED");
  EXPECT_TRUE(std::filesystem::exists(RecordPath(kReference)));
  ExpectScriptRun();
}

// ---- without a session -----------------------------------------------------

TEST(NonGuiHookWithoutSessionTest, MembersFailQuietly) {
  // Without StartTransaction each call fails with an empty error message and leaves the caller's
  // record alone; strSchemeName is the sentinel. EndTransaction is allowed without a session.
  TNonGuiTransactionHook2 hook;
  TTillInformation till;
  TTransactionInfo info;
  info.strSchemeName = "untouched";
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 100, till), RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "");
  EXPECT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 100, 0, till, info), RETURNCODE_FAILED);
  EXPECT_EQ(hook.strErrorMessage(), "");
  EXPECT_FALSE(hook.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, kReference, "", till, info));
  hook.EndTransaction();
  EXPECT_EQ(info.strSchemeName, "untouched");
}

TEST(NonGuiHookWithoutSessionTest, AMemberCalledWhileAHookRunsIsRefused) {
  TNonGuiTransactionHook2 hook;
  TTillInformation till;
  TTransactionInfo info;
  // The test holds the busy claim for its whole body, so each of the hook's members finds a hook
  // already running.
  const HookBusyGuard running;
  ASSERT_TRUE(running.Claimed());
  // Refused with 1 before any session starts. The enquiry, authorisation and confirmation calls
  // below are refused the same way and leave the same message.
  EXPECT_EQ(hook.StartTransaction(), 1);
  EXPECT_EQ(hook.strErrorMessage(), "TRANSACTION IN PROGRESS");
  EXPECT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_SWIPE, 100, till), RETURNCODE_FAILED);
  EXPECT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 100, 0, till, info), RETURNCODE_FAILED);
  EXPECT_FALSE(hook.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, kReference, "", till, info));
  EXPECT_EQ(hook.strErrorMessage(), "TRANSACTION IN PROGRESS");
}

}  // namespace
}  // namespace ccaddin::testing
