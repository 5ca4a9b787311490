// The transaction window's start and end against the real payment client
// and the simulated switch: the first state of each mode, the connect and
// login outcomes, Cancel, the refused close and the exit path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/support/peer_clock.h"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

class TransactionWindowTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
  }
  void TearDown() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  // Shows the window (no view) and pumps until it reaches `until` or closes.
  bool ShowUntil(const std::function<bool()>& until) {
    form_.Load();
    return Pump(until);
  }
  bool Pump(const std::function<bool()>& until) {
    return platform::PumpUntil([&] { return until() || !form_.Loaded(); },
                               Deadline::In(Millis(20000)));
  }
  bool AtState(int32_t s) const { return form_.Loaded() && form_.lState() == s; }
  bool WaitClosed() {
    return platform::PumpUntil([&] { return !form_.Loaded(); }, Deadline::In(Millis(20000)));
  }
  std::string Panel() const {
    for (const char* frame :
         {"fraGeneric", "fraActivation", "fraInsertSwipe", "fraError", "fraTransInfo",
          "fraReferral", "fraConfirm", "fraDuplicate", "fraReport", "fraCustomerPresent",
          "fraCashback", "fraPinByPass", "fraVoidTransaction"})
      if (form_[frame].Visible()) return frame;
    return "";
  }
  // The login; at the close the remove card (the add-in's operating mode 0)
  // and the logout.
  static SwitchScript LoginLogout(bool remove_card = true) {
    SwitchScript script = LoggedIn();
    if (remove_card) script.Expect("&").Send("&");
    return script.Expect("o").Send("o");
  }

  frmTransaction form_;
};

// The first working state of each mode after connect and login, and the
// close that follows Cancel.
TEST_F(TransactionWindowTest, FirstStateOfEachModeAndCancel) {
  struct Case {
    const char* what;
    std::function<void(AddinSettings&, AddinState&)> setup;
    int32_t state;
    const char* panel;
    const char* focus;
    std::vector<std::pair<const char*, const char*>> texts;
    std::vector<std::pair<const char*, bool>> enabled;
  };
  const Case cases[] = {
      {"card wait", [](AddinSettings&, AddinState&) {}, 3, "fraInsertSwipe", "txtKeySwipe", {}, {}},
      {"card wait with an external reader",
       [](AddinSettings& s, AddinState&) { s.bExternalSwipe = true; },
       9,
       "fraInsertSwipe",
       "",
       {},
       {}},
      {"mail order keys the card",
       [](AddinSettings& s, AddinState&) { s.bMailOrderOnly = true; },
       4,
       "fraInsertSwipe",
       "txtKeySwipe",
       {{"capInsertSwipeMsg", "PLEASE KEY CARD NUMBER"}},
       {{"cmdInsertSwipe", false}}},
      {"void without a reference",
       [](AddinSettings&, AddinState& st) { st.bVoidMode = true; },
       23,
       "fraVoidTransaction",
       "txtVoidSeqNo",
       {},
       {{"cmdVoidSeqNo", false}}},
      {"duplicate without a reference",
       [](AddinSettings&, AddinState& st) { st.bReceiptMode = true; },
       17,
       "fraDuplicate",
       "txtEftNo",
       {},
       {{"cmdPrintReceipt", false}}},
      {"Z report",
       [](AddinSettings&, AddinState& st) { st.bReportMode = true; },
       18,
       "fraReport",
       "",
       {{"capReportType", "PRINT Z-REPORT"}},
       {}},
      {"X report",
       [](AddinSettings&, AddinState& st) {
         st.bReportMode = true;
         st.lReportType = REPORTHOOK_RT_XREPORT;
       },
       18,
       "fraReport",
       "",
       {{"capReportType", "PRINT X-REPORT"}},
       {}},
      {"customer-present question",
       [](AddinSettings& s, AddinState&) {
         s.lOperatingMode = 1;
         s.bCustomerNotPresent = true;
       },
       20,
       "fraCustomerPresent",
       "",
       {},
       {{"cmdCancel", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup(settings(), state());
    StartSwitch(LoginLogout(settings().lOperatingMode == 0), {1});
    WriteConfigFile();
    ASSERT_TRUE(ShowUntil([&] { return AtState(c.state); }));
    EXPECT_EQ(Panel(), c.panel);
    const auto* focus = form_.ActiveControl();
    EXPECT_EQ(focus ? focus->Name() : std::string(), c.focus);
    for (const auto& [name, text] : c.texts) EXPECT_EQ(form_[name].Text(), text) << name;
    for (const auto& [name, on] : c.enabled) EXPECT_EQ(form_[name].Enabled(), on) << name;
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    EXPECT_EQ(form_.bCustomerPresent(), c.state != 4);
    form_["cmdCancel"].Click();
    if (c.state == 3 || c.state == 9) {
      EXPECT_TRUE(form_.Loaded()) << "the card wait's tick closes";
      EXPECT_TRUE(form_.bCancelPending());
    }
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(form_.bCancelled());
    EXPECT_FALSE(state().bTransactionComplete);
    ExpectScriptRun();
    EXPECT_EQ(Payloads("L").size(), 1u);
    EXPECT_EQ(Payloads("o").size(), 1u);
    EXPECT_EQ(Payloads("&").size(), settings().lOperatingMode == 0 ? 1u : 0u);
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

TEST_F(TransactionWindowTest, ConnectAndLoginOutcomes) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    int32_t state;
    const char* text;  // capErrorMsg; null: the driver's text, not empty
    bool fatal;
  };
  const Case cases[] = {
      {"login refused",
       [this] {
         StartSwitch(SwitchScript().Expect("L").Send("L", "P,20150305,140709,0,0,0"), {1});
       },
       6, "LOGIN TO SERVER FAILED", true},
      {"link dropped at login", [this] { StartSwitch(SwitchScript().Expect("L").Drop(), {1}); }, 6,
       "CONNECTION TO SERVER CLOSED", true},
      {"no switch, no offline working", [] {}, 6, nullptr, true},
      {"no key file: activation",
       [this] {
         parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
         std::filesystem::remove(KeyFilePath());
         StartSwitch(SwitchScript(), {1});
       },
       2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    WriteConfigFile();
    ASSERT_TRUE(
        ShowUntil([&] { return form_.lState() == c.state && form_["cmdCancel"].Enabled(); }));
    ASSERT_TRUE(form_.Loaded());
    if (c.state == STATE_ERROR) {
      EXPECT_EQ(Panel(), "fraError");
      if (c.text) {
        EXPECT_EQ(form_["capErrorMsg"].Text(), c.text);
      } else {
        EXPECT_FALSE(form_["capErrorMsg"].Text().empty());
      }
      EXPECT_EQ(form_.bFatalError(), c.fatal);
      EXPECT_FALSE(form_["cmdContinueTxn"].Enabled());
      EXPECT_FALSE(form_["cmdRestartTxn"].Enabled());
    } else {
      EXPECT_EQ(Panel(), "fraActivation");
      EXPECT_TRUE(form_["cmdKeyPad"].Enabled());
      EXPECT_EQ(form_["txtActivate"].Text(), "");
      EXPECT_FALSE(form_["cmdActivate"].Enabled());
    }
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    form_["cmdCancel"].Click();
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(state().bTransactionComplete);
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

TEST_F(TransactionWindowTest, AutoRunReportWithAFailedConnectCloses) {
  WriteConfigFile();  // no switch
  state().bReportMode = true;
  state().bTransactionComplete = true;
  settings().bAutoRunReport = true;
  form_.Load();
  ASSERT_TRUE(WaitClosed());
  EXPECT_FALSE(state().bTransactionComplete);
  EXPECT_EQ(form_.lState(), STATE_DISCONNECTING);
}

// The close box while the login waits (Cancel disabled) is refused and
// changes nothing; the window then reaches its state. The start tick runs
// once although the login outlasts its 50 ms.
TEST_F(TransactionWindowTest, CloseDuringTheLoginIsRefused) {
  StartSwitch(
      SwitchScript().Pause(300).Login(kPassword).Expect("&").Send("&").Expect("o").Send("o"), {1});
  WriteConfigFile();
  int refused = 0;
  platform::Timer closer(
      [&] {
        if (form_.Loaded() && form_.lState() == STATE_CONNECTING) {
          EXPECT_FALSE(form_.Unload());
          ++refused;
        }
      },
      Millis(20));
  closer.SetEnabled(true);
  ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_WAIT_CARD); }));
  closer.SetEnabled(false);
  EXPECT_GT(refused, 0);
  EXPECT_FALSE(form_.bCancelled());
  EXPECT_FALSE(form_.bCancelBusy());
  form_["cmdCancel"].Click();
  form_["cmdCancel"].Click();  // a second click while busy does nothing
  ASSERT_TRUE(WaitClosed());
  ExpectScriptRun();
  EXPECT_EQ(Payloads("L").size(), 1u) << "the start ran once though the login outlasted 50 ms";
}

// State 24: the close logs out, shows the card wait, is refused, and the
// start runs again with bRestarted: a second login at the switch.
TEST_F(TransactionWindowTest, RestartFromStateTwentyFour) {
  SwitchScript script = LoginLogout();
  script.Login(kPassword).Expect("&").Send("&").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_WAIT_CARD); }));
  TransactionFormTestPeer(form_).SetState(STATE_RESTART);
  EXPECT_FALSE(form_.Unload());
  EXPECT_TRUE(form_.Loaded());
  EXPECT_TRUE(form_.bRestarted());
  EXPECT_EQ(form_.lState(), STATE_WAIT_CARD);
  EXPECT_EQ(Payloads("o").size(), 1u);
  ASSERT_TRUE(Pump([&] {
    return Payloads("L").size() == 2 && AtState(STATE_WAIT_CARD) && form_["cmdCancel"].Enabled();
  }));
  EXPECT_TRUE(form_.bRestarted());
  form_["cmdCancel"].Click();
  ASSERT_TRUE(WaitClosed());
  ExpectScriptRun();
}

// The hook end to end: a sale of 12.34 on a mail-order-only till connects,
// logs in and shows the key-card panel; the cashier cancels.
TEST_F(TransactionWindowTest, HookSaleOnAMailOrderTillCancelled) {
  fakes::ScopedSettingsStore store;
  StartSwitch(LoginLogout(), {1});
  WriteConfigFile();
  {
    TCcAddinRegistry r = LoginSettings();
    r.bMailOrderOnly = true;
    std::string error;
    ASSERT_EQ(r.WriteRegistry({4, 5, 12, 13, 14, 35}, error), 0) << error;
  }
  platform::forms::ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use(dialogs);
  std::string panel;
  dialogs.WhenShown("frmTransaction", [&](platform::forms::Form& form) {
    auto& window = dynamic_cast<frmTransaction&>(form);
    ASSERT_TRUE(platform::PumpUntil([&] { return window.lState() == STATE_KEY_CARD; },
                                    Deadline::In(Millis(20000))));
    panel = window["fraInsertSwipe"].Visible() ? "fraInsertSwipe" : "";
    window["cmdCancel"].Click();
  });
  TTransactionHook hook;
  TTillInformation till;
  TTransactionInfo info;
  info.lResponseCode = TRANSINFO_RC_DECLINED;
  EXPECT_FALSE(hook.Process(MRV_TT_SALE, 1234, till, info));
  EXPECT_EQ(panel, "fraInsertSwipe");
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_NONE);
  EXPECT_EQ(dialogs.Shown(), std::vector<std::string>{"frmTransaction"});
  const std::string log = testsupport::ReadText(dir_ / std::string(TAddinLog::kLogFileName));
  EXPECT_NE(log.find("INPUT  : "), std::string::npos);
  EXPECT_NE(log.find("OUTPUT : "), std::string::npos);
  EXPECT_NE(log.find(TAddinLog::kLeavingLine), std::string::npos);
  ExpectScriptRun();
  EXPECT_EQ(Payloads("L").size(), 1u);
  EXPECT_EQ(Payloads("o").size(), 1u);
}

// On the peer fake clock: every switch packet costs 400 ms of fake time, so
// the login outlasts the start tick's 50 ms many times over; the start
// still runs once.
TEST_F(TransactionWindowTest, OnFakeTimeTheStartRunsOnceThroughASlowLogin) {
  testsupport::PeerClock clock;
  StartSwitch(LoginLogout(), {1});
  clock.cost[static_cast<uint16_t>(sw_->Port())] = Millis(400);
  WriteConfigFile();
  const auto start = clock.Now();
  ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_WAIT_CARD); }));
  EXPECT_GE(clock.Now() - start, Millis(400));
  form_["cmdCancel"].Click();
  ASSERT_TRUE(WaitClosed());
  ExpectScriptRun();
  EXPECT_EQ(Payloads("L").size(), 1u);
  EXPECT_EQ(Payloads("o").size(), 1u);
}

// With the PIN pad as the client's partner the remove card goes to the pad,
// on fake time: the pad's status packet and its answer each cost 400 ms,
// and the window's timers tick inside that wait while tmrStatus is on.
TEST_F(TransactionWindowTest, RemoveCardAtThePinPadOnFakeTime) {
  testsupport::PeerClock clock;
  StartPad({}, SwitchScript()
                   .Expect(sim::kRemoveCardCode)
                   .Status("PLEASE REMOVE CARD,5")
                   .Send(sim::kRemoveCardCode, "0"));
  StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
  clock.cost[pad_.Port()] = Millis(400);
  WriteConfigFile();
  ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_WAIT_CARD); }));
  int ticks_in_wait = 0;
  platform::Timer probe(
      [&] {
        if (form_.Loaded() && form_.lState() == STATE_DISCONNECTING &&
            form_.Timer("tmrStatus").Enabled())
          ++ticks_in_wait;
      },
      Millis(50));
  probe.SetEnabled(true);
  form_["cmdCancel"].Click();
  ASSERT_TRUE(WaitClosed());
  ExpectScriptRun();
  EXPECT_EQ(PadPayloads(sim::kRemoveCardCode).size(), 1u);
  EXPECT_GT(ticks_in_wait, 0);
  EXPECT_EQ(Payloads("o").size(), 1u);
}

// Fuel balance on a till whose PIN pad reads the cards: the start sends no
// transaction to the pad, and the card wait asks for the card to be
// inserted, in the panel and on the status line while the reader is polled.
TEST_F(TransactionWindowTest, FuelBalanceStartChoosesTheInsertPromptAndSendsNothing) {
  card_.reader_states = "N";
  StartPad();
  StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
  WriteConfigFile();
  settings().bCardReaderStatus = true;
  settings().bExternalSwipe = true;
  state().bFuelBalanceMode = true;
  // A second poll has begun once the first answer was shown.
  ASSERT_TRUE(ShowUntil([&] {
    return AtState(STATE_WAIT_CARD_READER) && PadPayloads(sim::kReaderStatusCode).size() >= 2;
  }));
  EXPECT_EQ(TransactionFormTestPeer(form_).InsertSwipePrompt(), "PLEASE INSERT CARD");
  EXPECT_EQ(form_["capInsertSwipeMsg"].Text(), "PLEASE INSERT CARD");
  EXPECT_EQ(form_["txtStatus"].Text(), "PLEASE INSERT CARD");
  EXPECT_EQ(PadPayloads(sim::kStartTransactionCode).size(), 0u);
  EXPECT_FALSE(form_.bFatalError());
  form_["cmdCancel"].Click();
  ASSERT_TRUE(WaitClosed());
  ExpectScriptRun();
  EXPECT_EQ(Payloads("o").size(), 1u);
}

// A table row's test name: its number.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return "Row" + std::to_string(info.index);
}

// The fields of the start request the PIN pad received last.
std::vector<std::string> LastStartFields(const std::vector<std::string>& payloads) {
  std::vector<std::string> fields;
  if (payloads.empty()) return fields;
  const std::string& p = payloads.back();
  for (size_t at = 0;;) {
    const size_t comma = p.find(',', at);
    fields.push_back(p.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return fields;
}

// The start on the PIN pad: what the pad receives (amounts, type, the
// ":"-joined address, the entry flags) and the prompt, state and fatal text
// for a start that is taken, refused or loses the link.
enum Outcome { kTaken, kRefused, kLinkClosed };
struct StartCase {
  const char* what;
  bool restart, e2ee, external;
  const char* bitmap;
  Outcome outcome;
  int32_t cash;
  MERVASCO_TRANSACTIONTYPE type;
  const char* entries;  // the entry bits sent
  const char* letter;   // the type sent
  const char* prompt;   // "" unchanged
  int32_t result;
  const char* fatal;  // "" not fatal
};
const StartCase kStartCases[] = {
    {"first start, tap supported", false, false, false, "15", kTaken, 0, MRV_TT_SALE, "12", "A",
     "INSERT, TAP OR SWIPE CARD", STATE_WAIT_CARD, ""},
    {"first start, external reader, tap supported", false, false, true, "15", kTaken, 0,
     MRV_TT_SALE, "14", "A", "INSERT OR TAP CARD", STATE_WAIT_CARD, ""},
    {"no tap, with cash: sale with cashback", false, true, false, "7", kTaken, 500, MRV_TT_SALE,
     "13", "B", "INSERT OR SWIPE CARD", STATE_WAIT_CARD, ""},
    {"restart, external reader, no tap", true, true, true, "7", kTaken, 0, MRV_TT_REFUND, "6", "F",
     "PLEASE INSERT CARD", STATE_WAIT_CARD, ""},
    {"refused: swipe on the till", false, false, false, "15", kRefused, 0, MRV_TT_PREAUTH, "12",
     "D", "", STATE_SWIPE_CARD, ""},
    {"refused, external reader: key the card", true, false, true, "15", kRefused, 0,
     MRV_TT_FINALAUTH, "6", "E", "", STATE_KEY_CARD, ""},
    {"refused with E2EE", false, true, true, "15", kRefused, 0, MRV_TT_SALE, "15", "A", "",
     STATE_ERROR, "CARD READER IS NOT AVAILABLE"},
    {"link closed", false, false, false, "15", kLinkClosed, 0, MRV_TT_SALE, "12", "A", "",
     STATE_ERROR, "CONNECTION TO SERVER CLOSED"},
};

class StartOnThePinPadTable : public TransactionWindowTest,
                              public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOnThePinPadTable, Case) {
  const StartCase& c = GetParam();
  SCOPED_TRACE(c.what);
  {
    sim::PinPadOptions options;
    card_.entry_bitmap = c.bitmap;
    if (c.outcome == kRefused)
      options.faults[sim::kStartTransactionCode] = {sim::PinPadFault::kError, 30200};
    if (c.outcome == kLinkClosed)
      options.faults[sim::kStartTransactionCode] = {sim::PinPadFault::kError,
                                                    TProcessQvRequest::kLinkClosedCode};
    StartPad(options);
    StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
    WriteConfigFile();
    settings().bE2EEEnabled = c.e2ee;
    settings().bExternalSwipe = c.external;
    settings().strbaseCurrency = "826";
    state().lTransactionType = c.type;
    state().oTender.InitialiseTender(0, 1500, 200, c.cash);
    state().oTillInfo.strMerchantName = "CORNER STORE";
    state().oTillInfo.strAddressLine1 = "1 HIGH ST";
    state().oTillInfo.strAddressLine2 = "";
    state().oTillInfo.strAddressLine3 = "TOWN";
    const int32_t wait = c.external ? STATE_WAIT_CARD_READER : STATE_WAIT_CARD;
    ASSERT_TRUE(ShowUntil([&] { return AtState(wait); }));
    TransactionFormTestPeer peer(form_);
    peer.SetInsertSwipePrompt("before");
    const int32_t result = peer.StartPinPadTransaction(c.restart);
    EXPECT_EQ(result, c.result == STATE_WAIT_CARD ? wait : c.result);
    EXPECT_EQ(peer.InsertSwipePrompt(), *c.prompt ? c.prompt : "before");
    EXPECT_EQ(form_.bFatalError(), *c.fatal != '\0');
    if (*c.fatal) {
      EXPECT_EQ(form_.strPanelMessage(), c.fatal);
    }
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    const std::vector<std::string> f = LastStartFields(PadPayloads(sim::kStartTransactionCode));
    ASSERT_GE(f.size(), 11u);
    EXPECT_EQ(f[0], "826");
    EXPECT_EQ(f[1], "1500");
    EXPECT_EQ(f[2], std::to_string(c.cash));
    EXPECT_EQ(f[3], "200");
    EXPECT_EQ(f[4], c.letter);
    EXPECT_EQ(f[5], "CORNER STORE");
    EXPECT_EQ(f[6], "1 HIGH ST:TOWN");
    EXPECT_EQ(f[10], c.entries);
    form_["cmdCancel"].Click();
    ASSERT_TRUE(WaitClosed());
  }
}
INSTANTIATE_TEST_SUITE_P(TransactionWindow, StartOnThePinPadTable, ::testing::ValuesIn(kStartCases),
                         RowName<StartCase>);

// Reader polling in the card wait: the pad's status letters, the status
// line and the decision on each, with and without E2EE, an external reader
// and a customer not present.
// The switch's answer to the authorisation that follows a card read.
constexpr const char* kAuthorisationRefused = "Authorisation refused by the test";

struct ReaderCase {
  const char* what;
  const char* letters;
  bool e2ee, external, not_present;
  const char* status;   // the status line seen
  int32_t state;        // where the wait goes (STATE_ERROR: the authorisation, refused)
  int32_t entry_mode;   // -1: not decided
  const char* message;  // strPanelMessage; "" not checked
};
const ReaderCase kReaderCases[] = {
    {"not inserted, then inserted", "N,I", false, false, false, "CARD HAS BEEN INSERTED",
     STATE_ERROR, 0, kAuthorisationRefused},
    {"opened", "O", false, false, false, "CARD HAS BEEN SUCCESSFULLY OPENED", STATE_ERROR, 0, ""},
    {"tapped", "W", false, true, false, "CARD HAS BEEN TAPPED", STATE_ERROR, 4, ""},
    {"stripe captured", "Q", false, false, false, "CARD HAS BEEN SWIPED ON DEVICE", STATE_ERROR, 2,
     ""},
    {"not accepted: the wait goes on", "B", false, false, false, "CARD IS NOT ACCEPTED",
     STATE_WAIT_CARD, -1, "CARD NOT ACCPETED - PLEASE USE ANOTHER TENDER"},
    {"remove card", "V", false, false, false, "PLEASE REMOVE CARD", STATE_WAIT_CARD, -1, ""},
    {"unknown letter: processing", "Z", false, false, false, "PROCESSING...", STATE_WAIT_CARD, -1,
     ""},
    {"fallback insert", "X", false, false, false, "PLEASE INSERT CARD", STATE_WAIT_CARD, -1, ""},
    {"fallback insert or swipe", "Y", false, true, false, "INSERT OR SWIPE CARD",
     STATE_WAIT_CARD_READER, -1, ""},
    {"magnetic fallback: swipe on the till", "F", false, false, false,
     "CARD MUST BE SWIPED ON TILL", STATE_SWIPE_CARD, -1, "CARD MUST BE SWIPED"},
    {"magnetic fallback, external reader: swipe on the pad", "F", false, true, false,
     "CARD MUST BE SWIPED ON TILL", STATE_ERROR, 2, ""},
    {"reader unavailable: swipe", "U", false, false, false, "CARD READER IS UNAVAILABLE",
     STATE_SWIPE_CARD, -1, "CARD READER IS NOT AVAILABLE"},
    {"reader unavailable, external: key", "U", false, true, false, "CARD READER IS UNAVAILABLE",
     STATE_KEY_CARD, -1, "CARD READER IS NOT AVAILABLE"},
    {"reader unavailable, external, not present", "U", false, true, true,
     "CARD READER IS UNAVAILABLE", STATE_CUSTOMER_PRESENT, -1, ""},
    {"reader unavailable with E2EE: fatal", "U", true, true, false, "CARD READER IS UNAVAILABLE",
     STATE_ERROR, -1, ""},
};

class ReaderStatusSequences : public TransactionWindowTest,
                              public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderStatusSequences, Case) {
  const ReaderCase& c = GetParam();
  SCOPED_TRACE(c.what);
  card_.reader_states = c.letters;
  StartPad();
  SwitchScript script = LoggedIn();
  // A card read goes on to the authorisation, which the switch refuses.
  if (c.state == STATE_ERROR && c.entry_mode >= 0)
    script.Expect("A").Error(41001, kAuthorisationRefused);
  StartSwitch(script.Expect("o").Send("o"), {1});
  WriteConfigFile();
  settings().bCardReaderStatus = true;
  settings().bE2EEEnabled = c.e2ee;
  settings().bExternalSwipe = c.external;
  settings().bCustomerNotPresent = c.not_present;
  std::vector<std::string> seen;
  form_.SetObserver([&](const platform::forms::Control* changed) {
    if (changed != nullptr && changed->Name() == "txtStatus") seen.push_back(changed->Text());
  });
  form_.Load();
  const bool waits = c.state == STATE_WAIT_CARD || c.state == STATE_WAIT_CARD_READER;
  ASSERT_TRUE(Pump([&] {
    if (waits) return PadPayloads(sim::kReaderStatusCode).size() >= 3;
    return form_.lState() == c.state && PadPayloads(sim::kReaderStatusCode).size() >= 1;
  }));
  EXPECT_EQ(form_.lState(), c.state);
  EXPECT_NE(std::find(seen.begin(), seen.end(), c.status), seen.end()) << c.status;
  if (c.entry_mode >= 0) {
    EXPECT_EQ(form_.lEntryMode(), c.entry_mode);
  }
  if (*c.message) {
    EXPECT_EQ(form_.strPanelMessage(), c.message);
  }
  if (!waits) {
    const size_t polls = PadPayloads(sim::kReaderStatusCode).size();
    platform::PumpUntil([] { return false; }, Deadline::In(Millis(700)));
    EXPECT_EQ(PadPayloads(sim::kReaderStatusCode).size(), polls) << "no poll after the wait";
  }
  form_.SetObserver({});
  form_["cmdCancel"].SetEnabled(true);
  form_["cmdCancel"].Click();
  ASSERT_TRUE(WaitClosed());
}
INSTANTIATE_TEST_SUITE_P(TransactionWindow, ReaderStatusSequences,
                         ::testing::ValuesIn(kReaderCases), RowName<ReaderCase>);

// On fake time: the close box while the reader request of state 9 waits at
// the pad. The close runs once that request has returned (one remove card,
// one logout), and the tick sends nothing more.
TEST_F(TransactionWindowTest, CloseDuringTheReaderRequestRunsOnce) {
  testsupport::PeerClock clock;
  card_.reader_states = "N";
  StartPad();
  StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
  clock.cost[pad_.Port()] = Millis(400);
  WriteConfigFile();
  settings().bCardReaderStatus = true;
  settings().bExternalSwipe = true;
  int asked = 0;
  bool refused = false;
  platform::Timer probe(
      [&] {
        if (asked == 0 && form_.Loaded() && form_.lState() == STATE_WAIT_CARD_READER &&
            PadPayloads(sim::kReaderStatusCode).size() >= 1) {
          ++asked;
          refused = !form_.Unload();
        }
      },
      Millis(50));
  probe.SetEnabled(true);
  form_.Load();
  ASSERT_TRUE(WaitClosed());
  probe.SetEnabled(false);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(refused) << "deferred while the request waits";
  const size_t polls = PadPayloads(sim::kReaderStatusCode).size();
  platform::PumpUntil([] { return false; }, Deadline::In(Millis(500)));
  EXPECT_EQ(PadPayloads(sim::kReaderStatusCode).size(), polls);
  EXPECT_EQ(PadPayloads(sim::kRemoveCardCode).size(), 1u);
  ExpectScriptRun();
  EXPECT_EQ(Payloads("o").size(), 1u);
}

}  // namespace
}  // namespace ccaddin::testing
