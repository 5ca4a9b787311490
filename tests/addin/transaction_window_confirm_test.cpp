// The transaction window's confirmation, receipts, re-print, restart and
// till activation against the real payment client, the simulated switch
// and the simulated serial printer on a pseudo-terminal. The window's
// timers are manual: the test ticks the start, which connects and logs in,
// then puts the window into the state that an authorisation leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/receipts/receipt_store.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "payment_client/record/code_tables.h"
#include "platform/event_pump.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/timer_service.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/addin/authorisation_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/peer_clock.h"

namespace ccaddin::testing {
namespace {

using platform::Millis;

constexpr const char* kPort = "COM7";

// Answers every question with `answer(question)`.
class AnsweringDialogs final : public platform::forms::DialogService {
 public:
  explicit AnsweringDialogs(std::function<bool(const platform::forms::Question&)> answer)
      : answer_(std::move(answer)) {}
  void ShowModal(platform::forms::Form&) override {}
  bool Ask(const platform::forms::Question& question) override {
    asked.push_back(question);
    return answer_(question);
  }
  std::vector<platform::forms::Question> asked;

 private:
  std::function<bool(const platform::forms::Question&)> answer_;
};

class ConfirmWindowTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oCustomerReceiptStartText.reset();
    CreditCardCommon::State().oCustomerReceiptEndText.reset();
    CreditCardCommon::InitialiseStoredReceipts();
    ASSERT_TRUE(printer_.Start());
    platform::MapSerialDevice(kPort, printer_.Device());
    receipt_testing::UseSerialPrinter(settings(), kPort);
    // A folder of each run's own.
    receipts_ = dir_ / ("receipts" + std::to_string(++runs_));
    settings().strReceiptFileLocation = receipts_;
    settings().bSaveReceipts = true;
    settings().lBaseCurrencyExponent = 2;
    settings().bObscureCardNumber = true;
    state().oTender.InitialiseTender(0, 1234, 0, 0);
    state().oTillInfo = receipt_testing::Till();
  }
  void TearDown() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    printer_.Stop();
    platform::MapSerialDevice(kPort, "");
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  // The switch with `script` after the login; the window shown (no view),
  // connected and logged in.
  void Open(const SwitchScript& script) {
    StartSwitch(script, {1});
    WriteConfigFile();
    form_.Load();
    ASSERT_TRUE(timers_.Tick("tmrStart"));
    ASSERT_TRUE(form_.Loaded());
    ASSERT_NE(form_.lState(), STATE_ERROR) << form_.strPanelMessage();
  }
  // What an authorisation leaves: the record, the merchant copy printed at
  // the result, and the confirm panel.
  void AtResult(const QVClientTransInfo& record) {
    peer_.TransInfo() = record;
    peer_.PrintReceiptCopy(true, false);
    peer_.SetState(STATE_CONFIRM);
    peer_.DisplayState();
  }
  // The close at the switch: remove card (operating mode 0) and logout.
  static SwitchScript& Close(SwitchScript& script, bool remove_card = true) {
    if (remove_card) script.Expect("&").Send("&");
    return script.Expect("o").Send("o");
  }
  // Cancel; in the card wait the close follows at the wait's next tick.
  void CancelAndClose() {
    form_["cmdCancel"].Click();
    if (form_.Loaded()) timers_.Tick("tmrInsertSwipe");
    EXPECT_FALSE(form_.Loaded());
  }
  std::vector<std::string> Files() const { return testsupport::FilesIn(receipts_); }
  // The file name that begins with `prefix` and the stem after it; "" when
  // none or more than one does.
  std::string StemOf(const std::string& prefix) const {
    std::string found;
    for (const std::string& f : Files())
      if (f.rfind(prefix, 0) == 0) {
        if (!found.empty()) return "";
        found = f.substr(prefix.size());
      }
    return found;
  }
  std::string Printed() const { return printer_.Received(); }
  // Waits until the printer has received more than `before` bytes.
  bool PrintedMore(size_t before) const { return printer_.WaitForBytes(before + 1, Millis(5000)); }
  // Waits until the printer has received `text`, at most 5 s.
  bool PrintedText(const std::string& text) const {
    const platform::Deadline deadline = platform::Deadline::In(Millis(5000));
    while (printer_.Received().find(text) == std::string::npos) {
      if (deadline.Expired()) return false;
      printer_.WaitForBytes(printer_.Received().size() + 1, Millis(100));
    }
    return true;
  }
  static QVClientTransInfo Declined() {
    QVClientTransInfo t = receipt_testing::SignedSale();
    t.lResponseCode = QVTRANSINFO_RC_DECLINED;
    t.strMessage = "DECLINED";
    return t;
  }
  static QVClientTransInfo PinSale() {
    QVClientTransInfo t = receipt_testing::SignedSale();
    t.lDataEntry = QVTRANSINFO_DE_DIPPED;
    t.lCustomerVerification = QVTRANSINFO_CV_ONLINEPIN;
    return t;
  }

  int runs_ = 0;
  std::string receipts_;
  sim::SimulatedSerialPrinter printer_;
  platform::forms::ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_{timers_};
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// The confirmation by record: type and code at the switch, tender state,
// result; with split tender an authorised tender is not sent.
TEST_F(ConfirmWindowTest, ConfirmationByRecord) {
  struct Case {
    const char* what;
    QVTRANSINFO_RESPONSECODE response;
    bool cancelled, split;
    const char* sent;  // the confirmation's payload; null: none
    int32_t tender;
  };
  const Case cases[] = {
      {"authorised", QVTRANSINFO_RC_AUTHORISED, false, false, "C7,1234,A,a1b2c3",
       kTenderAuthorised},
      {"declined", QVTRANSINFO_RC_DECLINED, false, false, "C7,1234,D,", kTenderDeclined},
      {"referred, declined by voice", QVTRANSINFO_RC_REFERRED, false, false, "C7,1234,D,a1b2c3",
       kTenderDeclined},
      {"cancelled", QVTRANSINFO_RC_AUTHORISED, true, false, "C7,1234,C,", kTenderCancelled},
      {"split, authorised", QVTRANSINFO_RC_AUTHORISED, false, true, nullptr, kTenderAuthorised},
      {"split, declined", QVTRANSINFO_RC_DECLINED, false, true, "C7,1234,D,", kTenderDeclined},
      {"split, cancelled", QVTRANSINFO_RC_AUTHORISED, true, true, "C7,1234,C,", kTenderCancelled},
  };
  SwitchScript script = LoggedIn();
  for (const Case& c : cases)
    if (c.sent != nullptr) script.Expect("$").Send("$", "O,,");
  Open(Close(script));
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state().bSplitTenderRequested = c.split;
    QVClientTransInfo record = receipt_testing::SignedSale();
    record.lResponseCode = c.response;
    record.bTransactionCancelled = c.cancelled;
    peer_.TransInfo() = record;
    form_["cmdCancel"].SetEnabled(true);
    EXPECT_EQ(peer_.ConfirmCurrentTransaction(), STATE_PRINTING);
    EXPECT_EQ(state().oTender.GetState(0), c.tender);
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    if (c.sent != nullptr) {
      ++sent;
      ASSERT_EQ(Payloads("$").size(), sent);
      EXPECT_EQ(Payloads("$").back().rfind(c.sent, 0), 0u) << Payloads("$").back();
    }
    EXPECT_EQ(Payloads("$").size(), sent);
  }
  CancelAndClose();
  ExpectScriptRun();
}

// A refused confirmation in either operating mode: the switch's text on the
// fatal error panel, no customer copy, and the hook reads not complete.
TEST_F(ConfirmWindowTest, RefusedConfirmationIsFatal) {
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchScript script = LoggedIn().Expect("$").Error(41001, "Confirm refused");
    settings().lOperatingMode = mode;
    if (mode == 0) {
      Open(Close(script));
    } else {
      // The semi-integrated start: the customer-present question holds it.
      settings().bCustomerNotPresent = true;
      Open(Close(script, false));
    }
    AtResult(receipt_testing::SignedSale());
    form_["cmdConfirmAuth"].Click();
    EXPECT_EQ(form_.lState(), STATE_ERROR);
    EXPECT_EQ(ShownPanel(form_), "fraError");
    EXPECT_NE(form_["capErrorMsg"].Text().find("Confirm refused"), std::string::npos)
        << form_["capErrorMsg"].Text();
    EXPECT_TRUE(form_.bFatalError());
    EXPECT_FALSE(form_["cmdContinueTxn"].Enabled());
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    EXPECT_FALSE(form_.bAccepted());
    EXPECT_EQ(StemOf("C_"), "") << "no customer copy";
    EXPECT_EQ(state().strCustomerReceiptText, "");
    form_["cmdCancel"].Click();
    EXPECT_FALSE(form_.Loaded());
    EXPECT_FALSE(state().bTransactionComplete);
    ExpectScriptRun();
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// A signature sale: the merchant copy at the result, the customer copy on
// Accept, one stem; without re-print the window closes complete, with it
// the confirm panel offers "Complete" and the re-print of the customer
// copy.
TEST_F(ConfirmWindowTest, SignatureSaleAccepted) {
  for (const bool reprint : {false, true}) {
    SCOPED_TRACE(reprint);
    settings().bRePrintReceipt = reprint;
    SwitchScript script = LoggedIn().Expect("$", "C7,1234,A,a1b2c3").Send("$", "O,,");
    Open(Close(script));
    AtResult(receipt_testing::SignedSale());
    const std::string stem = StemOf("M_");
    ASSERT_FALSE(stem.empty());
    EXPECT_EQ(ShownPanel(form_), "fraConfirm");
    EXPECT_EQ(form_["capCheckSignature"].Text(), "CHECK CUSTOMER'S SIGNATURE");
    const size_t merchant_copy = Printed().size();
    form_["cmdConfirmAuth"].Click();
    ASSERT_TRUE(PrintedMore(merchant_copy));
    EXPECT_EQ(StemOf("C_"), stem) << "one stem for both copies";
    EXPECT_NE(state().strCustomerReceiptText.find("CUSTOMER COPY"), std::string::npos);
    EXPECT_TRUE(form_.bAccepted());
    if (!reprint) {
      EXPECT_FALSE(form_.Loaded());
      EXPECT_TRUE(state().bTransactionComplete);
    } else {
      ASSERT_TRUE(form_.Loaded());
      EXPECT_EQ(form_.lState(), STATE_CONFIRM);
      EXPECT_TRUE(form_["cmdComplete"].Visible());
      EXPECT_FALSE(form_["cmdConfirmAuth"].Visible());
      ASSERT_TRUE(form_["cmdReprint"].Visible());
      const std::string kCut = "\x1B\x6D";
      EXPECT_EQ(Printed().find(kCut), std::string::npos) << "no cut by the settings";
      form_["cmdReprint"].Click();
      EXPECT_TRUE(PrintedText(kCut)) << "a re-print always cuts";
      EXPECT_EQ(StemOf("DUP_M_"), "") << "the customer copy only";
      EXPECT_FALSE(StemOf("DUP_C_").empty());
      EXPECT_EQ(form_.lState(), STATE_CONFIRM);
      form_["cmdComplete"].Click();
      EXPECT_FALSE(form_.Loaded());
      EXPECT_TRUE(state().bTransactionComplete);
    }
    ExpectScriptRun();
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// Cancel Transaction: confirmed as cancel with no code, the tender
// cancelled, merchant and customer cancellation copies under a new stem.
TEST_F(ConfirmWindowTest, CancelTransaction) {
  // On the peers' fake clock at a fixed local time: 05 Mar 2015 14:07:09.
  testsupport::ScopedTimeZone utc("UTC0");
  testsupport::PeerClock clock;
  clock.SetWall(platform::WallClock::from_time_t(testsupport::kLogTime));
  SwitchScript script = LoggedIn().Expect("$", "C7,1234,C,").Send("$", "O,,");
  Open(Close(script));
  AtResult(receipt_testing::SignedSale());
  const std::string authorised_stem = StemOf("M_");
  EXPECT_EQ(authorised_stem, "0000012_0000003_0000001234_20150305_140709.rcpt");
  // The cashier cancels a second later.
  clock.Advance(Millis(1000));
  const size_t before = Printed().size();
  form_["cmdConfirmCancel"].Click();
  ASSERT_TRUE(PrintedMore(before));
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(state().oTender.GetState(0), kTenderCancelled);
  EXPECT_FALSE(state().bTransactionComplete);
  EXPECT_FALSE(form_.bAccepted());
  EXPECT_EQ(Payloads("$").back().substr(0, 10), "C7,1234,C,");
  const std::string cancel_stem = "0000012_0000003_0000001234_20150305_140710.rcpt";
  EXPECT_EQ(Files(), (std::vector<std::string>{"C_" + cancel_stem, "M_" + authorised_stem,
                                               "M_" + cancel_stem}));
  EXPECT_NE(state().strCustomerReceiptText.find("CANCELLED"), std::string::npos);
  ExpectScriptRun();
}

// Customer first with auto-accept on PIN: the customer copy at the result,
// the merchant copy after the automatic confirmation, both with its date,
// time and stem; the next sale in the same window object has its own.
TEST_F(ConfirmWindowTest, CustomerFirstWithAutoAccept) {
  settings().bCustomerReceiptFirstIfPinVerified = true;
  settings().bAutoAcceptOnPinVerification = true;
  settings().bRePrintReceipt = true;
  std::string first_stem;
  for (const int32_t ref : {1234, 1235}) {
    SCOPED_TRACE(ref);
    SwitchScript script = LoggedIn().Expect("$", "A,a1b2c3").Send("$", "O,,");
    Open(Close(script));
    QVClientTransInfo record = PinSale();
    record.lTransRefNo = ref;
    peer_.TransInfo() = record;
    peer_.PrintReceiptCopy(true, false);
    EXPECT_FALSE(peer_.MerchantReceiptFirst()) << "the customer copy first";
    EXPECT_NE(state().strCustomerReceiptText.find("CUSTOMER COPY"), std::string::npos);
    peer_.SetState(STATE_CONFIRM);
    EXPECT_FALSE(peer_.ApplyAutoAccept());
    EXPECT_TRUE(peer_.MerchantReceiptFirst());
    EXPECT_EQ(form_.lState(), STATE_CONFIRM);
    std::string stem;
    for (const std::string& f : Files())
      if (f.rfind("C_", 0) == 0 && f.find(std::to_string(ref)) != std::string::npos)
        stem = f.substr(2);
    ASSERT_FALSE(stem.empty());
    EXPECT_NE(std::find(Files().begin(), Files().end(), "M_" + stem), Files().end())
        << "the merchant copy under the customer copy's stem";
    EXPECT_NE(stem, first_stem);
    first_stem = stem;
    form_["cmdComplete"].Click();
    EXPECT_FALSE(form_.Loaded());
    EXPECT_TRUE(state().bTransactionComplete);
    ExpectScriptRun();
  }
  EXPECT_EQ(Files().size(), 4u);
}

// The whole number on the merchant printout only; files and stored copies
// masked; without saving, every printed file goes at once.
TEST_F(ConfirmWindowTest, CardNumberAndSavedFiles) {
  settings().bObscureCardNumber = false;
  settings().bSaveReceipts = false;
  settings().bMakeMerchantReceiptsAvailableToClient = true;
  // The customer authorised copy is stored instead of printed.
  settings().lPrintReceiptsBitmap = 1 << 4;
  SwitchScript script = LoggedIn().Expect("$").Send("$", "O,,");
  Open(Close(script));
  AtResult(receipt_testing::SignedSale());
  EXPECT_TRUE(PrintedText("4761 7390 0101 0119")) << "merchant printout";
  form_["cmdConfirmAuth"].Click();
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(Files(), std::vector<std::string>{}) << "deleted after printing";
  ASSERT_EQ(CreditCardCommon::GetStoredReceiptCount(), 1);
  EXPECT_EQ(CreditCardCommon::GetStoredReceiptType(0), RECEIPTTYPE_CUSTOMERAUTHORISED);
  EXPECT_EQ(CreditCardCommon::GetStoredReceiptText(0).find("47617390"), std::string::npos);
  EXPECT_EQ(state().strCustomerReceiptText, CreditCardCommon::GetStoredReceiptText(0));
  ExpectScriptRun();
}

// A cashback chosen on the cashback panel is sent with the authorisation
// and reaches the customer copy's host texts; the merchant copy has none.
TEST_F(ConfirmWindowTest, CashbackLineOnTheCustomerCopy) {
  SwitchScript script = LoggedIn();
  script.Expect("A").Send(
      "A", Answer({.ref = 1234, .sale = "1000", .type = QVTRANSINFO_TT_SWC, .cash = "2000"}));
  script.Expect("$", "C7,1234,A,A1B2C3").Send("$", "O,,");
  Open(Close(script));
  CreditCardCommon::CustomerReceiptStartText()->ParseReceiptData(
      "<B>THANK YOU<N>         NO CASHBACK         ", "NO CASHBACK", "CASH GIVEN");
  settings().lCashbackEntryType = 2;
  peer_.TransInfo() = receipt_testing::SignedSale();
  peer_.SetState(STATE_CASHBACK);
  peer_.DisplayState();
  form_["txtCashAmount"].SetText("20");
  form_["cmdContinueCashback"].Click();
  ASSERT_EQ(form_.lState(), STATE_CONFIRM) << form_.strPanelMessage();
  const std::vector<std::string> sent = Fields(Payloads("A").at(0));
  EXPECT_EQ(sent.at(kType), CodeTables::GetTransTypeStr(QVTRANSINFO_TT_SWC, false));
  EXPECT_EQ(sent.at(kCash), "2000");
  form_["cmdConfirmAuth"].Click();
  EXPECT_FALSE(form_.Loaded());
  ASSERT_TRUE(PrintedText("CASH GIVEN 20.00"));
  const std::string printed = Printed();
  EXPECT_LT(printed.find("MERCHANT COPY"), printed.find("CASH GIVEN 20.00"));
  EXPECT_NE(printed.find("THANK YOU"), std::string::npos);
  EXPECT_EQ(printed.find("NO CASHBACK"), std::string::npos);
  ExpectScriptRun();
}

// The cashback panel's Continue through the real authorisation: the type
// and cash in the switch's request; a decline prints both declined copies
// before the confirm panel and is confirmed as declined at once.
TEST_F(ConfirmWindowTest, CashbackThroughTheAuthorisation) {
  struct Row {
    const char* typed;
    QVTRANSINFO_TRANSTYPES type;
    const char* cash;
    QVTRANSINFO_RESPONSECODE response;
  };
  const Row rows[] = {{"20", QVTRANSINFO_TT_SWC, "2000", QVTRANSINFO_RC_AUTHORISED},
                      {"0", QVTRANSINFO_TT_SALE, "", QVTRANSINFO_RC_AUTHORISED},
                      {"5", QVTRANSINFO_TT_SWC, "500", QVTRANSINFO_RC_DECLINED}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    const bool declined = r.response == QVTRANSINFO_RC_DECLINED;
    SwitchScript script = LoggedIn();
    script.Expect("A").Send("A", Answer({.response = r.response, .ref = 1234, .type = r.type}));
    if (declined) script.Expect("$", "C7,1234,D").Send("$", "O,,");
    Open(script);
    settings().lCashbackEntryType = 2;
    peer_.TransInfo() = receipt_testing::SignedSale();
    peer_.SetState(STATE_CASHBACK);
    peer_.DisplayState();
    const size_t before = Printed().size();
    form_["txtCashAmount"].SetText(r.typed);
    form_["cmdContinueCashback"].Click();
    ASSERT_EQ(form_.lState(), STATE_CONFIRM) << form_.strPanelMessage();
    const std::vector<std::string> sent = Fields(Payloads("A").at(0));
    EXPECT_EQ(sent.at(kType), CodeTables::GetTransTypeStr(r.type, false));
    EXPECT_EQ(sent.at(kCash), r.cash);
    ASSERT_TRUE(PrintedText("MERCHANT COPY"));
    if (declined) {
      ASSERT_TRUE(PrintedText("CUSTOMER COPY"));
      EXPECT_EQ(Payloads("$").size(), 1u);
    }
    EXPECT_GT(Printed().size(), before);
    form_.CloseUnanswered();
    ExpectScriptRun();
    TearDown();
    SetUp();
  }
}

// A referral answered by voice: "Authorised" leads to the confirm panel
// with the merchant copy and Accept confirms the typed code; "Declined"
// confirms the decline at once, prints both copies and closes.
TEST_F(ConfirmWindowTest, ReferralAnswers) {
  for (const bool authorised : {true, false}) {
    SCOPED_TRACE(authorised ? "Authorised" : "Declined");
    SwitchScript script = LoggedIn();
    script.Expect("A").Send("A", Answer({.response = QVTRANSINFO_RC_REFERRED, .ref = 1234}));
    script.Expect("$", authorised ? "C7,1234,A,654321" : "C7,1234,D").Send("$", "O,,");
    Open(Close(script));
    settings().lCashbackEntryType = 2;
    peer_.TransInfo() = receipt_testing::SignedSale();
    peer_.SetState(STATE_CASHBACK);
    peer_.DisplayState();
    form_["txtCashAmount"].SetText("");
    form_["cmdContinueCashback"].Click();
    ASSERT_EQ(form_.lState(), STATE_REFERRAL) << form_.strPanelMessage();
    if (authorised) {
      form_["txtAuthCode"].Type("654321");
      form_["cmdAuthorise"].Click();
      ASSERT_EQ(form_.lState(), STATE_CONFIRM) << form_.strPanelMessage();
      ASSERT_TRUE(PrintedText("MERCHANT COPY"));
      form_["cmdConfirmAuth"].Click();
      EXPECT_FALSE(form_.Loaded());
      ASSERT_TRUE(PrintedText("CUSTOMER COPY"));
    } else {
      form_["cmdDecline"].Click();
      EXPECT_FALSE(form_.Loaded()) << form_.strPanelMessage();
      ASSERT_TRUE(PrintedText("CUSTOMER COPY"));
      EXPECT_LT(Printed().find("MERCHANT COPY"), Printed().find("CUSTOMER COPY"));
    }
    ExpectScriptRun();
    TearDown();
    SetUp();
  }
}

// A failing printer asks "PRINTER ERROR": Retry prints the same copy under
// the same name, Continue goes on; each failure is an add-in log error
// line. The close box is refused while the copy prints.
TEST_F(ConfirmWindowTest, PrinterFailureRetryOrContinue) {
  platform::MapSerialDevice(kPort, dir_ / "no-such-device");
  int questions = 0;
  bool close_refused = false;
  AnsweringDialogs dialogs([&](const platform::forms::Question&) {
    ++questions;
    form_.Unload();
    close_refused = form_.Loaded();
    if (questions == 1) return false;  // Continue
    platform::MapSerialDevice(kPort, printer_.Device());
    return true;  // Retry
  });
  platform::forms::ScopedDialogService use(dialogs);
  settings().bRePrintReceipt = true;
  SwitchScript script = LoggedIn();
  Open(Close(script));
  // The merchant copy: Continue.
  AtResult(receipt_testing::SignedSale());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, "PRINTER ERROR");
  EXPECT_EQ(dialogs.asked[0].yes_caption, "Retry");
  EXPECT_EQ(dialogs.asked[0].no_caption, "Continue");
  EXPECT_NE(dialogs.asked[0].text.find("TReceipt.PrintReceipt() Failed"), std::string::npos);
  EXPECT_TRUE(close_refused);
  EXPECT_EQ(form_.lState(), STATE_CONFIRM);
  EXPECT_EQ(Printed(), "");
  // The re-print of the merchant copy (the copy handled last): Retry.
  platform::MapSerialDevice(kPort, dir_ / "no-such-device");
  const std::vector<std::string> before = Files();
  peer_.SetAccepted(true);
  peer_.DisplayState();
  form_["cmdReprint"].Click();
  EXPECT_EQ(dialogs.asked.size(), 2u);
  ASSERT_TRUE(PrintedMore(0));
  EXPECT_EQ(Files().size(), before.size() + 1) << "the retry writes the same file";
  EXPECT_EQ(form_.lState(), STATE_CONFIRM);
  const std::string log = testsupport::ReadText(dir_ / "mervascocreditcard.log");
  size_t errors = 0;
  for (size_t at = log.find("TReceipt.PrintReceipt() Failed"); at != std::string::npos;
       at = log.find("TReceipt.PrintReceipt() Failed", at + 1))
    ++errors;
  EXPECT_EQ(errors, 2u) << log;
  form_["cmdComplete"].Click();
  EXPECT_FALSE(form_.Loaded());
}

// The re-print by record: the copy handled last, or every copy the rules
// allow; nothing when the setting is off.
TEST_F(ConfirmWindowTest, ReprintTable) {
  struct Case {
    const char* what;
    QVClientTransInfo record;
    bool setting, accepted;
    std::vector<std::string> prefixes;  // the re-printed files
  };
  QVClientTransInfo cancelled = receipt_testing::SignedSale();
  cancelled.bTransactionCancelled = true;
  const Case cases[] = {
      {"accepted signature sale", receipt_testing::SignedSale(), true, true, {"DUP_C_"}},
      {"declined", Declined(), true, false, {"DUP_C_", "DUP_M_"}},
      {"cancelled", cancelled, true, false, {"DUP_C_", "DUP_M_"}},
      {"automatic accept", PinSale(), true, true, {"DUP_C_", "DUP_M_"}},
      {"setting off", Declined(), false, false, {}},
  };
  // The rows' references differ, as the names of the files of one second do.
  int32_t ref = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bAutoAcceptOnPinVerification = true;
    settings().bRePrintReceipt = c.setting;
    SwitchScript script = LoggedIn();
    Open(Close(script));
    peer_.TransInfo() = c.record;
    peer_.TransInfo().lTransRefNo = ++ref;
    peer_.PrintReceiptCopy(true, false);
    peer_.PrintReceiptCopy(false, false);
    peer_.SetAccepted(c.accepted);
    peer_.SetState(STATE_CONFIRM);
    peer_.DisplayState();
    const std::vector<std::string> before = Files();
    EXPECT_EQ(form_["cmdReprint"].Visible(), c.setting);
    form_["cmdReprint"].Click();
    std::vector<std::string> prefixes;
    for (const std::string& f : Files())
      if (std::find(before.begin(), before.end(), f) == before.end())
        prefixes.push_back(f.substr(0, 6));
    EXPECT_EQ(prefixes, c.prefixes) << ::testing::PrintToString(Files());
    EXPECT_EQ(form_.lState(), STATE_CONFIRM);
    form_["cmdComplete"].Click();
    EXPECT_FALSE(form_.Loaded());
    ExpectScriptRun();
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// Restart Transaction: logout, a second login, and the card wait again.
TEST_F(ConfirmWindowTest, RestartLogsInAgain) {
  SwitchScript script = LoggedIn().Expect("&").Send("&").Expect("o").Send("o").Login(kPassword);
  Open(Close(script));
  peer_.SetFatalError(false);
  peer_.SetState(STATE_ERROR);
  peer_.DisplayState();
  form_["cmdRestartTxn"].Click();
  EXPECT_EQ(form_.lState(), STATE_WAIT_CARD);
  EXPECT_EQ(Payloads("L").size(), 2u);
  EXPECT_EQ(Payloads("o").size(), 1u);
  CancelAndClose();
  ExpectScriptRun();
}

// A second Accept while the confirmation waits sends nothing more.
TEST_F(ConfirmWindowTest, SecondAcceptWhileConfirming) {
  SwitchScript script = LoggedIn().Expect("$").Pause(300).Send("$", "O,,");
  Open(Close(script));
  AtResult(receipt_testing::SignedSale());
  int clicks = 0;
  platform::Timer again(
      [&] {
        if (clicks++ == 0) form_["cmdConfirmAuth"].Click();
      },
      Millis(50));
  again.SetEnabled(true);
  form_["cmdConfirmAuth"].Click();
  again.SetEnabled(false);
  EXPECT_GE(clicks, 1);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(Payloads("$").size(), 1u);
  ExpectScriptRun();
}

// "Yes" or "No" to the customer-present question on an E2EE till: the card
// number is keyed on the PIN pad, so the enquiry carries no number, in the
// mode the answer gave; the card's expiry date is asked for next.
TEST_F(ConfirmWindowTest, CustomerPresentKeysOnThePinPadWithE2EE) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    settings().bE2EEEnabled = true;
    settings().bCardEnquiry = true;
    settings().strbaseCurrency = "826";
    // Allowed: sale; the expiry date required; keyed.
    const std::string answer = "1,1,4539618207354916,2812,,,C,VISA,,826,,0,,,,,K,,,,,,0";
    SwitchScript script = LoggedIn().Expect("C", yes ? "P,K,,,C" : "M,K,,,C").Send("C", answer);
    Open(Close(script));
    peer_.SetState(STATE_CUSTOMER_PRESENT);
    peer_.DisplayState();
    form_[yes ? "cmdCPYes" : "cmdCPNo"].Click();
    EXPECT_EQ(form_.bCustomerPresent(), yes);
    EXPECT_EQ(form_.lEntryMode(), 3);
    EXPECT_EQ(form_.lState(), STATE_TRANS_INFO) << form_.strPanelMessage();
    EXPECT_TRUE(form_["txtExpDate"].Enabled());
    EXPECT_EQ(Payloads("C").size(), 1u);
    CancelAndClose();
    ExpectScriptRun();
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

// Till activation: the right code writes the key file, logs in and reaches
// the card wait; a wrong one ends on the fatal error panel.
TEST_F(ConfirmWindowTest, TillActivation) {
  const std::string code = "4711081500";
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right);
    parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
    std::filesystem::remove(KeyFilePath());
    // The switch enrols the till whose code it knows; under a wrong code
    // it cannot read the request and the enrolment fails.
    SwitchScript script = SwitchScript().Enrol(code);
    if (right) Close(script.SessionKey().Login(kPassword));
    parms_.lPublicKeyTimeout = 2;  // how long the unread enrolment waits
    StartSwitch(script, {1});
    WriteConfigFile();
    form_.Load();
    ASSERT_TRUE(timers_.Tick("tmrStart"));
    ASSERT_EQ(form_.lState(), STATE_ACTIVATION) << form_.strPanelMessage();
    ASSERT_EQ(ShownPanel(form_), "fraActivation");
    form_["txtActivate"].Type(right ? code : "4711081599");
    ASSERT_TRUE(form_["cmdActivate"].Enabled());
    form_["cmdActivate"].Click();
    if (right) {
      EXPECT_EQ(form_.lState(), STATE_WAIT_CARD) << form_.strPanelMessage();
      EXPECT_EQ(ShownPanel(form_), "fraInsertSwipe");
      EXPECT_TRUE(std::filesystem::exists(KeyFilePath()));
    } else {
      EXPECT_EQ(form_.lState(), STATE_ERROR);
      EXPECT_EQ(ShownPanel(form_), "fraError");
      // The payment client's text of the failed enrolment.
      EXPECT_FALSE(form_["capErrorMsg"].Text().empty());
      EXPECT_TRUE(form_.bFatalError());
      EXPECT_FALSE(form_["cmdContinueTxn"].Enabled());
      EXPECT_FALSE(form_["cmdRestartTxn"].Enabled());
      EXPECT_EQ(form_["txtStatus"].Text(), "TILL ACTIVATION FAILED");
      EXPECT_EQ(form_["txtActivate"].Text(), "");
      EXPECT_FALSE(form_["cmdActivate"].Enabled());
      EXPECT_FALSE(std::filesystem::exists(KeyFilePath()));
    }
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    CancelAndClose();
    EXPECT_EQ(form_["txtActivate"].Text(), "");
    // Neither log nor any other file holds the code.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(testsupport::ReadText(entry.path()).find(code), std::string::npos) << entry.path();
    }
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

}  // namespace
}  // namespace ccaddin::testing
