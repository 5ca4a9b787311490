// The void, report, receipt, token, fuel-balance and run-task hooks end to
// end: the settings in the registry store as the configurator writes them,
// the real transaction window run toolkit-free with the cashier's clicks
// scripted (or played where the window's step is another's), the payment
// client against the simulated switch, and the add-in log read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/transaction_results.h"
#include "addin/hooks/admin_hooks.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/settings/tms_call_testing.h"
#include "addin/window/transaction_form.h"
#include "payment_client/record/payload/payload_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/addin/addin_session_testing.h"

namespace ccaddin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Deadline;
using platform::Millis;
using platform::forms::Form;
using platform::forms::ScriptedDialogs;

constexpr int32_t kReference = 12345;

class AdminHooksTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
  }
  void TearDown() override {
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oQvTransInfo.reset();
    AddinSessionTest::TearDown();
  }
  // The switch and the add-in's settings; `edit` changes them first.
  void Run(const SwitchScript& script, const std::function<void(TCcAddinRegistry&)>& edit = {},
           bool with_switch = true) {
    if (with_switch) StartSwitch(script, {1});
    WriteConfigFile();
    TCcAddinRegistry r = LoginSettings();
    r.strReceiptFileLocation = dir_ / "receipts";
    r.lBaseCurrencyExponent = 2;
    if (edit) edit(r);
    for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);
  }
  // The real window when the hook shows it: `act` once it reaches a state
  // that `until` accepts (any: at once).
  void Window(const std::function<bool(frmTransaction&)>& until,
              const std::function<void(frmTransaction&)>& act = {}) {
    dialogs_.WhenShown("frmTransaction", [until, act](Form& form) {
      auto& window = dynamic_cast<frmTransaction&>(form);
      ASSERT_TRUE(platform::PumpUntil([&] { return until(window) || !window.Loaded(); },
                                      Deadline::In(Millis(20000))));
      if (act && window.Loaded()) act(window);
    });
  }
  static bool Closed(frmTransaction& w) { return !w.Loaded(); }
  static std::function<bool(frmTransaction&)> At(int32_t state) {
    return [state](frmTransaction& w) { return w.lState() == state; };
  }
  static void Cancel(frmTransaction& w) { w["cmdCancel"].Click(); }
  static SwitchScript Session(const std::function<void(SwitchScript&)>& middle,
                              bool remove_card = true) {
    SwitchScript script = LoggedIn();
    middle(script);
    if (remove_card) script.Expect("&").Send("&");
    return script.Expect("o").Send("o");
  }
  std::string AddinLog() const {
    const fs::path path = dir_ / std::string(TAddinLog::kLogFileName);
    return fs::exists(path) ? testsupport::ReadText(path) : "";
  }
  // The lines of the log's last call from its banner to its leaving line,
  // without the date and time in front.
  std::vector<std::string> LastCall() const {
    std::vector<std::string> lines;
    const std::string log = AddinLog();
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t text = line.find(" : ");
      line = text == std::string::npos ? line : line.substr(text + 3);
      if (line.rfind("*** Mervasco", 0) == 0) lines.clear();
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  bool LogHas(const std::string& text) const { return AddinLog().find(text) != std::string::npos; }

  fakes::ScopedSettingsStore store_;
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_{dialogs_};
  TTillInformation till_;
};

TEST_F(AdminHooksTest, VoidHook) {
  // A reference: voided at once.
  Run(Session([](SwitchScript& s) {
    s.Expect("z").Send("z", ReceiptInfoAnswer(kReference));
    s.Expect("$", std::string(kClient) + ",12345,C").Send("$", "O,,");
  }));
  Window(Closed);
  TVoidTransactionHook hook;
  EXPECT_TRUE(hook.Process(till_, kReference));
  ExpectScriptRun();
  EXPECT_TRUE(LogHas("Void transaction [12345]"));
  EXPECT_TRUE(LogHas(TAddinLog::kLeavingLine.data()));

  // 0: the void panel; the cashier cancels.
  TearDown();
  SetUp();
  Run(Session([](SwitchScript&) {}));
  Window(At(STATE_VOID), Cancel);
  EXPECT_FALSE(hook.Process(till_, 0));
  ExpectScriptRun();
  EXPECT_TRUE(LogHas("Void transaction [0]"));
}

// The report hook on a semi-integrated till, where the terminal prints: a Z
// report closes the batch and saves its date; a Z report whose batch is not
// closed saves none, so the next report still covers its transactions; any
// type but 0 runs (and logs) an X report and saves nothing.
TEST_F(AdminHooksTest, ReportHook) {
  struct Case {
    int32_t type;
    bool batch_refused;
    bool result;
    const char* line;
  };
  const Case cases[] = {
      {0, false, true, "Generate report [Z-REPORT], Closebatch=TRUE"},
      {0, true, false, "Generate report [Z-REPORT], Closebatch=TRUE"},
      {1, false, false, "Generate report [X-REPORT]"},
      {3, false, false, "Generate report [X-REPORT]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << (c.batch_refused ? ", batch refused" : ""));
    TearDown();
    SetUp();
    Run(Session(
            [&](SwitchScript& s) {
              if (c.type != 0) return;
              s.Expect("B");
              if (c.batch_refused)
                s.Error(41002, "No batch");
              else
                s.Send("B", "12,3,4500,1,250,20151124235959,2");
            },
            false),
        [](TCcAddinRegistry& r) {
          r.lOperatingMode = 2;
          r.bCloseBatch = true;
        });
    Window(At(STATE_REPORT), [](frmTransaction& w) { w["cmdPrintReport"].Click(); });
    TReportHook hook;
    EXPECT_EQ(hook.Process(till_, c.type), c.result);
    ExpectScriptRun();
    EXPECT_TRUE(LogHas(c.line)) << AddinLog();
    const auto date = store_.StoredText("LastZReportDate");
    EXPECT_EQ(date.has_value() && !date->empty(), c.result) << date.value_or("");
  }
}

TEST_F(AdminHooksTest, ReceiptHook) {
  Run(Session([](SwitchScript& s) { s.Expect("z").Send("z", ReceiptInfoAnswer(kReference)); }));
  Window(Closed);
  TReceiptHook hook;
  EXPECT_TRUE(hook.Process(till_, kReference));
  ExpectScriptRun();
  EXPECT_TRUE(LogHas("Duplicate receipt [12345]"));

  // The duplicate panel closed without printing.
  TearDown();
  SetUp();
  Run(Session([](SwitchScript&) {}));
  Window(At(STATE_DUPLICATE), Cancel);
  EXPECT_FALSE(hook.Process(till_, 0));
  ExpectScriptRun();
}

// The token hook: the call context the window sees (the card enquiry of the
// token is another step's, so the window is played), the log's input block
// and the result; no window for an amount of 0.
TEST_F(AdminHooksTest, TokenHook) {
  Run(SwitchScript());
  AddinState& state = CreditCardCommon::State();
  MERVASCO_TRANSACTIONTYPE seen_type = MRV_TT_SALE;
  std::string seen_token, seen_expiry, seen_reference;
  bool split = true, enquiry = true;
  dialogs_.Play("frmTransaction", [&](Form&) {
    seen_type = state.lTransactionType;
    seen_token = state.strToken;
    seen_expiry = state.strTokenExpiryDate;
    seen_reference = state.strReferenceText;
    split = state.settings().bSplitTender;
    enquiry = state.settings().bCardEnquiry;
    EXPECT_TRUE(state.bTokenMode);
    EXPECT_EQ(state.lTransactionMode, MRV_TM_ECOMMERCE);
    EXPECT_EQ(state.oTender.GetSaleAmount(0), 2500);
    qvclient::QVClientTransInfo record;
    record.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
    record.lTransactionType = qvclient::QVTRANSINFO_TT_PREAUTHSALE;
    record.lTransRefNo = 4321;
    record.strAuthCode = "TOKAUT";
    record.strPAN = "476173******0010";
    CreditCardCommon::CopyTransInfo(record);
    state.bTransactionComplete = true;
  });
  TTokenTransactionHook hook;
  TTransactionInfo info;
  info.strSchemeName = "OLD";
  EXPECT_TRUE(hook.Process(MRV_TT_PREAUTH, MRV_TM_ECOMMERCE, 2500, "TOK:9F8E7D", "1227", "ORDER 7",
                           till_, info));
  EXPECT_EQ(seen_type, MRV_TT_PREAUTH) << "a pre-authorisation is no refund";
  EXPECT_EQ(seen_token, "TOK:9F8E7D");
  EXPECT_EQ(seen_expiry, "1227");
  EXPECT_EQ(seen_reference, "ORDER 7");
  EXPECT_FALSE(split);
  EXPECT_FALSE(enquiry);
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(info.lTransactionRefNo, 4321);
  EXPECT_EQ(info.strAuthorisationCode, "TOKAUT");
  const std::string log = AddinLog();
  EXPECT_NE(log.find("REFUND"), std::string::npos) << "the input block's two words" << log;
  EXPECT_NE(log.find("OUTPUT : "), std::string::npos);

  // Amount 0: no window, the cleared result written out, False.
  TearDown();
  SetUp();
  Run(SwitchScript());
  TTransactionInfo cleared;
  cleared.lResponseCode = TRANSINFO_RC_DECLINED;
  cleared.strAuthorisationCode = "OLD";
  EXPECT_FALSE(
      hook.Process(MRV_TT_SALE, MRV_TM_CUSTOMERPRESENT, 0, "TOK:1", "1227", "", till_, cleared));
  EXPECT_EQ(dialogs_.Shown().size(), 1u) << "only the first call's window";
  EXPECT_EQ(cleared.lResponseCode, TRANSINFO_RC_NONE);
  EXPECT_EQ(cleared.strAuthorisationCode, "");
  EXPECT_TRUE(LogHas(TAddinLog::kNoAmountLine.data()));
  EXPECT_TRUE(LogHas("OUTPUT : "));
}

// The fuel-balance hook: the window's balance enquiry is another step's,
// so the window is played.
TEST_F(AdminHooksTest, FuelBalanceHook) {
  Run(SwitchScript());
  AddinState& state = CreditCardCommon::State();
  dialogs_.Play("frmTransaction", [&](Form&) {
    EXPECT_TRUE(state.bFuelBalanceMode);
    qvclient::QVClientTransInfo record;
    record.strPAN = "7002591836470219";
    record.strScheme = "ALLSTAR";
    CreditCardCommon::CopyTransInfo(record);
    state.lFuelBalanceResponseCode = FUELBALANCE_RC_AUTHORISED;
    state.lFuelCardBalance = 12550;
    state.bTransactionComplete = true;
  });
  TFuelBalanceHook hook;
  EXPECT_EQ(hook.lResponseCode(), 0);
  EXPECT_TRUE(hook.Process());
  EXPECT_EQ(hook.lResponseCode(), FUELBALANCE_RC_AUTHORISED);
  EXPECT_EQ(hook.lCardBalance(), 12550);
  EXPECT_TRUE(LogHas("Starting Fuel Balance Enquiry"));
  EXPECT_TRUE(
      LogHas("First 6 Digits=700259 Last 4 Digits=0219, Card Scheme=ALLSTAR, "
             "Card Balance=12550"))
      << AddinLog();
  EXPECT_FALSE(LogHas("7002591836470219")) << "no whole card number";

  // Cancelled: the aborted line, and 1 and 0 kept.
  dialogs_.Play("frmTransaction", [&](Form&) { state.bTransactionComplete = false; });
  EXPECT_FALSE(hook.Process());
  EXPECT_EQ(hook.lResponseCode(), FUELBALANCE_RC_CARDNOTSUPPORTED);
  EXPECT_EQ(hook.lCardBalance(), 0);
  EXPECT_TRUE(LogHas("ERROR  : Fuel card balance aborted"));
}

// The run-task hook: each task's calls at the switch and its log lines.
TEST_F(AdminHooksTest, RunTaskHook) {
  struct Case {
    const char* what;
    int32_t task;
    std::function<SwitchScript()> script;
    std::vector<std::string> lines;  // between the banner and the leaving line
    size_t logins;
    size_t batches;
    int connections;
  };
  const Case cases[] = {
      {"upload: connect and disconnect",
       0,
       [] { return SwitchScript(); },
       {"Run task [UPLOAD OFFLINE TRANSACTIONS]"},
       0,
       0,
       1},
      {"close batch",
       2,
       [] {
         return LoggedIn()
             .Expect("B")
             .Send("B", "12,3,4500,1,250,20151124235959,2")
             .Expect("o")
             .Send("o");
       },
       {"Run task [CLOSE BATCH]"},
       1,
       1,
       1},
      {"close batch, login refused",
       2,
       [] { return SwitchScript().Expect("L").Error(41001, "Login refused"); },
       {"Run task [CLOSE BATCH]", "ERROR  : Failed logging into server"},
       1,
       0,
       1},
      {"close batch refused",
       2,
       [] { return LoggedIn().Expect("B").Error(41002, "No batch").Expect("o").Send("o"); },
       {"Run task [CLOSE BATCH]", "ERROR  : Failed cloing batch"},
       1,
       1,
       1},
      {"another task", 5, [] { return SwitchScript(); }, {"Run task []"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Run(c.script());
    TRunTaskHook().Run(c.task);
    ExpectScriptRun();
    std::vector<std::string> body = LastCall();
    ASSERT_GE(body.size(), 2u) << AddinLog();
    EXPECT_EQ(std::vector<std::string>(body.begin() + 1, body.end() - 1), c.lines) << AddinLog();
    EXPECT_EQ(Payloads("L").size(), c.logins);
    EXPECT_EQ(Payloads("B").size(), c.batches);
    // The switch's thread counts a connection when it accepts it, which may
    // come after the task has already closed it; every session the task
    // opened is stopped again.
    EXPECT_TRUE(sw_->WaitConnections(c.connections));
    EXPECT_TRUE(sw_->WaitDisconnects(c.connections));
    EXPECT_EQ(sw_->Connections(), c.connections);
  }
}

TEST_F(AdminHooksTest, RunTaskCloseBatchWithoutASwitch) {
  Run(SwitchScript(), {}, false);  // no switch where the settings point
  TRunTaskHook().Run(TASK_CLOSEBATCH);
  const std::vector<std::string> body = LastCall();
  ASSERT_GE(body.size(), 3u) << AddinLog();
  EXPECT_EQ(body[2], "ERROR  : Failed connecting to server") << AddinLog();
  EXPECT_EQ(body.size(), 4u) << "nothing more";
}

TEST_F(AdminHooksTest, RunTaskStartsTheTmsCall) {
  Run(SwitchScript());
  fakes::InstallTmsScript(dir_.path());
  TRunTaskHook().Run(TASK_DOTIMSCALL);
  EXPECT_TRUE(platform::PumpUntil([&] { return fs::exists(dir_ / fakes::kTmsCallMarker); },
                                  Deadline::In(Millis(10000))));
  EXPECT_TRUE(LogHas("Run task [TMS CALL]"));
}

// A hook called while another runs (from inside its window) is refused at
// once and touches nothing.
TEST_F(AdminHooksTest, AHookInsideARunningOneIsRefused) {
  Run(SwitchScript());
  bool inner = true;
  TFuelBalanceHook fuel;
  dialogs_.Play("frmTransaction", [&](Form&) {
    inner = TReceiptHook().Process(till_, 1);
    TRunTaskHook().Run(TASK_CLOSEBATCH);
    CreditCardCommon::State().bTransactionComplete = false;
  });
  EXPECT_FALSE(TVoidTransactionHook().Process(till_, kReference));
  EXPECT_FALSE(inner);
  EXPECT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_FALSE(LogHas("Duplicate receipt [1]"));
  EXPECT_FALSE(LogHas("Run task"));
}

}  // namespace
}  // namespace ccaddin::testing
