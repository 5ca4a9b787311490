// The transaction window's administrative runs against the real payment
// client and the simulated switch: duplicate receipts, the void and the X
// and Z reports with the batch close, each from its panel and from a hook's
// reference. The receipts go to the simulated serial printer on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/settings/text_operations.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "payment_client/record/payload/payload_testing.h"
#include "platform/event_pump.h"
#include "platform/number_locale.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/support/local_time.h"
#include "tests/support/peer_clock.h"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

constexpr int32_t kReference = 12345;

class AdminRunsTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
    if (!printer_started_) {
      ASSERT_TRUE(printer_.Start());
      printer_started_ = true;
    }
    platform::MapSerialDevice("COM7", printer_.Device());
  }
  void TearDown() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
    platform::MapSerialDevice("COM7", "");
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  // The switch with `script`; the receipts printed on the serial printer
  // and saved in Receipts().
  void Run(const SwitchScript& script) {
    ++runs_;
    StartSwitch(script, {1});
    WriteConfigFile();
    receipt_testing::UseSerialPrinter(settings(), "COM7");
    settings().bSaveReceipts = true;
    settings().strReceiptFileLocation = Receipts();
    printed_before_ = printer_.Received().size();
  }
  // A folder of each run's own.
  std::string Receipts() const { return dir_ / ("receipts" + std::to_string(runs_)); }
  // Both copies of the duplicate, merchant then customer, printed since
  // Run() and saved under "DUP_" names.
  void ExpectDuplicateCopies() {
    printer_.WaitUntil(
        [this](const std::string& received) {
          return received.find("CUSTOMER COPY", printed_before_) != std::string::npos;
        },
        Millis(5000));
    const std::string printed = printer_.Received().substr(printed_before_);
    const size_t merchant = printed.find("MERCHANT COPY");
    const size_t customer = printed.find("CUSTOMER COPY");
    ASSERT_NE(merchant, std::string::npos) << printed;
    ASSERT_NE(customer, std::string::npos) << printed;
    EXPECT_LT(merchant, customer);
    const size_t first = printed.find("DUPLICATE RECEIPT");
    EXPECT_LT(first, merchant) << printed;
    EXPECT_GT(printed.find("DUPLICATE RECEIPT", merchant), merchant) << printed;
    std::vector<std::string> saved = testsupport::FilesIn(Receipts());
    EXPECT_EQ(saved.size(), 2u);
    for (const std::string& name : saved) EXPECT_EQ(name.rfind("DUP_", 0), 0u) << name;
  }
  bool ShowUntil(const std::function<bool()>& until) {
    form_.Load();
    return Pump(until);
  }
  bool Pump(const std::function<bool()>& until) {
    return platform::PumpUntil([&] { return until() || !form_.Loaded(); },
                               Deadline::In(Millis(20000)));
  }
  bool AtState(int32_t s) const { return form_.Loaded() && form_.lState() == s; }
  // The login, then `middle`, then the remove card and the logout of the close.
  static SwitchScript Session(const std::function<void(SwitchScript&)>& middle) {
    SwitchScript script = LoggedIn();
    middle(script);
    return script.Expect("&").Send("&").Expect("o").Send("o");
  }
  std::string AddinLog() const {
    return testsupport::ReadText(dir_ / std::string(TAddinLog::kLogFileName));
  }

  sim::SimulatedSerialPrinter printer_;
  bool printer_started_ = false;
  size_t printed_before_ = 0;
  int runs_ = 0;
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// Duplicates: the reference asked for (the last, a typed one, a text that
// is no number, a hook's) reaches the switch, and the run finishes complete.
TEST_F(AdminRunsTest, DuplicateReceiptsAskTheSwitchForTheReference) {
  struct Case {
    const char* what;
    int32_t hook_reference;  // 0: the panel
    const char* button;
    const char* typed;
    int32_t sent;
  };
  const Case cases[] = {
      {"the last transaction", 0, "cmdPrintLastReceipt", "", -1},
      {"a typed sequence number", 0, "cmdPrintReceipt", "12345", kReference},
      {"a text that is no number", 0, "cmdPrintReceipt", "abc", 0},
      {"the hook's reference", kReference, nullptr, "", kReference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Run(Session([&](SwitchScript& s) { s.Expect("z").Send("z", ReceiptInfoAnswer(kReference)); }));
    state().bReceiptMode = true;
    state().lTransactionRefNo = c.hook_reference;
    if (c.button != nullptr) {
      ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_DUPLICATE); }));
      form_["txtEftNo"].SetText(c.typed);
      form_[c.button].SetEnabled(true);
      form_[c.button].Click();
    } else {
      form_.Load();
    }
    ASSERT_TRUE(Pump([] { return false; }));
    EXPECT_FALSE(form_.Loaded());
    EXPECT_TRUE(state().bTransactionComplete);
    ExpectScriptRun();
    ExpectDuplicateCopies();
    const std::vector<std::string> asked = Payloads("z");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::string(kClient) + "," + std::to_string(c.sent) + ",") << asked[0];
  }
}

TEST_F(AdminRunsTest, AnUnknownReferenceIsFatalWithTheSwitchsText) {
  Run(Session([](SwitchScript& s) { s.Expect("z").Error(41010, "Transaction not found"); }));
  state().bReceiptMode = true;
  ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_DUPLICATE); }));
  form_["txtEftNo"].SetText("999");
  form_["cmdPrintReceipt"].SetEnabled(true);
  form_["cmdPrintReceipt"].Click();
  ASSERT_TRUE(AtState(STATE_ERROR));
  EXPECT_TRUE(form_.bFatalError());
  EXPECT_NE(form_["capErrorMsg"].Text().find("Transaction not found"), std::string::npos)
      << form_["capErrorMsg"].Text();
  EXPECT_FALSE(form_["cmdContinueTxn"].Enabled());
  EXPECT_FALSE(state().bTransactionComplete);
  form_["cmdCancel"].Click();
  EXPECT_FALSE(form_.Loaded());
  ExpectScriptRun();
}

// The void: the record fetched, then the cancel (type 2, no code, the
// record's reference) logged and sent; the run finishes complete.
TEST_F(AdminRunsTest, VoidCancelsTheAuthorisedRecord) {
  for (const bool from_hook : {false, true}) {
    SCOPED_TRACE(from_hook ? "hook reference" : "void panel");
    TearDown();
    SetUp();
    Run(Session([](SwitchScript& s) {
      s.Expect("z").Send("z", ReceiptInfoAnswer(kReference));
      s.Expect("$", std::string(kClient) + ",12345,C").Send("$", "O,,");
    }));
    state().bVoidMode = true;
    if (from_hook) {
      state().lTransactionRefNo = kReference;
      form_.Load();
    } else {
      ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_VOID); }));
      form_["txtVoidSeqNo"].SetText("12345");
      form_["cmdVoidSeqNo"].SetEnabled(true);
      form_["cmdVoidSeqNo"].Click();
    }
    ASSERT_TRUE(Pump([] { return false; }));
    EXPECT_FALSE(form_.Loaded());
    EXPECT_TRUE(state().bTransactionComplete);
    ExpectScriptRun();
    EXPECT_EQ(Payloads("$").size(), 1u);
    ExpectDuplicateCopies();
    EXPECT_NE(AddinLog().find(
                  "CONFIRM TRANSACTION : Type=CANCELLED, TransactionReference=12345, AuthCode="),
              std::string::npos)
        << AddinLog();
  }
}

// A record that is not an authorised, not cancelled one of the reference
// asked for is not voided: nothing is sent, Continue leads back.
TEST_F(AdminRunsTest, VoidRefusals) {
  struct Case {
    const char* what;
    int32_t ref;
    QVTRANSINFO_RESPONSECODE response;
    bool cancelled;
  };
  const Case cases[] = {
      {"declined", kReference, QVTRANSINFO_RC_DECLINED, false},
      {"already cancelled", kReference, QVTRANSINFO_RC_AUTHORISED, true},
      {"another reference", 54321, QVTRANSINFO_RC_AUTHORISED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Run(Session([&](SwitchScript& s) {
      s.Expect("z").Send(
          "z", ReceiptInfoAnswer(c.ref, c.response == QVTRANSINFO_RC_AUTHORISED, c.cancelled));
    }));
    state().bVoidMode = true;
    ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_VOID); }));
    form_["txtVoidSeqNo"].SetText("12345");
    form_["cmdVoidSeqNo"].SetEnabled(true);
    form_["cmdVoidSeqNo"].Click();
    ASSERT_TRUE(AtState(STATE_ERROR));
    EXPECT_EQ(form_["capErrorMsg"].Text(), "TRANSACTION CANNOT BE VOIDED");
    EXPECT_FALSE(form_.bFatalError());
    EXPECT_TRUE(form_["cmdContinueTxn"].Enabled());
    EXPECT_EQ(peer_.ContinueState(), STATE_VOID);
    EXPECT_FALSE(state().bTransactionComplete);
    form_["cmdCancel"].Click();
    ExpectScriptRun();
    EXPECT_EQ(Payloads("$").size(), 0u);
  }
}

TEST_F(AdminRunsTest, AFailedCancelIsFatalAndPrintsNothing) {
  Run(Session([](SwitchScript& s) {
    s.Expect("z").Send("z", ReceiptInfoAnswer(kReference));
    s.Expect("$").Error(41001, "Cancel refused");
  }));
  state().bVoidMode = true;
  state().lTransactionRefNo = kReference;
  form_.Load();
  ASSERT_TRUE(Pump([] { return false; }));
  EXPECT_FALSE(form_.Loaded()) << "a hook's run closes";
  EXPECT_FALSE(state().bTransactionComplete);
  ExpectScriptRun();
}

// The report runs: a serial receipt printer on a pseudo-terminal, the local
// time UTC on the peer clock set to 15 Nov 2024 09:30:00, so that the file
// names are known and the 2-second gap passes on fake time.
class ReportRunsTest : public AdminRunsTest {
 protected:
  static constexpr std::time_t kNow = 1731663000;  // 15 Nov 2024 09:30:00 UTC
  void SetUp() override {
    AdminRunsTest::SetUp();
    clock_.SetWall(platform::WallClock::from_time_t(kNow));
  }
  // After WriteConfigFile: the report's settings.
  void ReportSettings(int32_t mode, bool z_report, bool close_batch, const std::string& fuel) {
    AddinSettings& s = settings();
    receipt_testing::UseSerialPrinter(s, "COM7");
    s.lBaseCurrencyExponent = 2;
    s.lOperatingMode = mode;
    s.bCloseBatch = close_batch;
    s.strFuelType = fuel;
    s.strReportFileLocation = Reports();
    s.strLastZReportDate = "20241101120000";
    state().bReportMode = true;
    state().lReportType = z_report ? REPORTHOOK_RT_ZREPORT : REPORTHOOK_RT_XREPORT;
    state().oTillInfo = receipt_testing::Till();
  }
  std::string Reports() const { return dir_ / "reports"; }
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Reports())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Reports()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Shows the report panel and presses "Print Report".
  void PrintReport() {
    ASSERT_TRUE(ShowUntil([&] { return AtState(STATE_REPORT); }));
    form_["cmdPrintReport"].Click();
  }
  platform::Millis Elapsed() {
    return std::chrono::duration_cast<platform::Millis>(clock_.WallNow() -
                                                        platform::WallClock::from_time_t(kNow));
  }

  testsupport::ScopedTimeZone zone_{"UTC0"};
  platform::ScopedDecimalSeparator point_{"."};
  testsupport::PeerClock clock_;
};

const std::vector<std::string> kCardRecords = {"1234567890123,C7,A,1500,0,Visa",
                                               "1234567890123,C7,F,30,0,Visa"};
const std::vector<std::string> kFuelRecords = {"1234567890123,C7,A,4500,0,ALLSTAR"};

// Operating mode 0: the card request (and the fuel one 2 seconds later),
// the report printed, and the batch closed after a Z report when the
// setting asks for it; the window closes complete.
TEST_F(ReportRunsTest, ReportTable) {
  for (const bool z_report : {true, false})
    for (const bool close_batch : {true, false})
      for (const std::string fuel : {"", "DERV"}) {
        SCOPED_TRACE(::testing::Message() << (z_report ? "Z" : "X") << " close batch "
                                          << close_batch << " fuel '" << fuel << "'");
        TearDown();
        SetUp();
        // The runs' reports share a name, which an earlier report keeps.
        std::filesystem::remove_all(Reports());
        const bool batch = z_report && close_batch;
        Run(Session([&](SwitchScript& s) {
          ScriptReport(s, "RPT1", kCardRecords);
          if (!fuel.empty()) ScriptReport(s, "RPT2", kFuelRecords);
          if (batch) s.Expect("B").Send("B", "12,3,4500,1,250,20151124235959,2");
        }));
        ReportSettings(0, z_report, close_batch, fuel);
        const size_t printed_before = printer_.Received().size();
        PrintReport();
        ASSERT_TRUE(Pump([] { return false; }));
        EXPECT_FALSE(form_.Loaded());
        EXPECT_TRUE(state().bTransactionComplete);
        ExpectScriptRun();
        const std::vector<std::string> requests = Payloads("R");
        ASSERT_EQ(requests.size(), fuel.empty() ? 1u : 2u);
        const std::string card = "F,20241101120000,,,,,0,,,C7,,,35,,A,,,,,,0,0,268438544,0,P,";
        EXPECT_EQ(requests[0], card);
        if (!fuel.empty()) {
          EXPECT_EQ(requests[1], card + "P");
        }
        EXPECT_EQ(Payloads("B").size(), batch ? 1u : 0u);
        // The report of the first name; the payment client's files are gone.
        EXPECT_EQ(ReportFiles(), std::vector<std::string>{"RPT_20241115_093000.txt"});
        EXPECT_GE(Elapsed(), platform::Millis(fuel.empty() ? 0 : 2000));
        EXPECT_LT(Elapsed(), platform::Millis(fuel.empty() ? 2000 : 4000));
        // The printer gets the saved report's lines and then the cut; the
        // pseudo-terminal may deliver them later than the window closed.
        const std::string report = testsupport::ReadText(Reports() + "/RPT_20241115_093000.txt");
        const std::string expected =
            receipt_testing::AsPrinted(report, CreditCardCommon::GetLineEnd()) + "\x1B\x6D";
        EXPECT_TRUE(printer_.WaitUntil(
            [&](const std::string& received) {
              return received.find(expected, printed_before) != std::string::npos;
            },
            Millis(10000)));
        const std::string printed = printer_.Received().substr(printed_before);
        EXPECT_EQ(printed, expected);
        EXPECT_NE(printed.find(z_report ? "CREDIT CARD Z-REPORT" : "CREDIT CARD X-REPORT"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("FUEL CARD") != std::string::npos, !fuel.empty());
      }
}

// Failures: what reached the switch, the panel and whether Continue leads
// back to the report panel.
TEST_F(ReportRunsTest, ReportFailures) {
  struct Case {
    const char* what;
    std::function<void(SwitchScript&)> script;
    const char* fuel;
    bool fatal;
    const char* text;  // part of the panel's text
    size_t requests;
  };
  const Case cases[] = {
      {"the card request refused",
       [](SwitchScript& s) { s.Expect("R").Error(41020, "No report today"); }, "DERV", false,
       "No report today", 1},
      {"the fuel request refused",
       [](SwitchScript& s) {
         ScriptReport(s, "RPT1", kCardRecords);
         s.Expect("R").Error(41021, "No fuel report");
       },
       "DERV", false, "No fuel report", 2},
      {"a bad record: the builder fails and the batch stays open",
       [](SwitchScript& s) { ScriptReport(s, "RPT1", {"1234567890123,C7,A,1500"}); }, "", false,
       "Invalid number of fields in report record", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Run(Session(c.script));
    ReportSettings(0, true, true, c.fuel);
    PrintReport();
    ASSERT_TRUE(AtState(STATE_ERROR));
    EXPECT_EQ(form_.bFatalError(), c.fatal);
    EXPECT_NE(form_["capErrorMsg"].Text().find(c.text), std::string::npos)
        << form_["capErrorMsg"].Text();
    EXPECT_TRUE(form_["cmdContinueTxn"].Enabled());
    EXPECT_EQ(peer_.ContinueState(), STATE_REPORT);
    EXPECT_FALSE(state().bTransactionComplete);
    form_["cmdCancel"].Click();
    ExpectScriptRun();
    EXPECT_EQ(Payloads("R").size(), c.requests);
    EXPECT_EQ(Payloads("B").size(), 0u);
  }
}

TEST_F(ReportRunsTest, ADroppedLinkIsFatal) {
  Run(LoggedIn().Expect("R").Drop());
  ReportSettings(0, true, true, "");
  PrintReport();
  ASSERT_TRUE(AtState(STATE_ERROR));
  EXPECT_TRUE(form_.bFatalError());
  EXPECT_EQ(form_["capErrorMsg"].Text(), "CONNECTION TO SERVER CLOSED");
  EXPECT_FALSE(form_["cmdContinueTxn"].Enabled());
  form_["cmdCancel"].Click();
  EXPECT_FALSE(form_.Loaded());
}

// Semi-integrated: the terminal prints; a Z report closes the batch and
// the run is complete, an X report closes the window not complete.
TEST_F(ReportRunsTest, SemiIntegratedModes) {
  for (const bool z_report : {true, false}) {
    SCOPED_TRACE(z_report ? "Z" : "X");
    TearDown();
    SetUp();
    SwitchScript script = LoggedIn();
    if (z_report) script.Expect("B").Send("B", "12,3,4500,1,250,20151124235959,2");
    Run(script.Expect("o").Send("o"));
    ReportSettings(2, z_report, true, "");
    PrintReport();
    ASSERT_TRUE(Pump([] { return false; }));
    EXPECT_FALSE(form_.Loaded());
    EXPECT_EQ(state().bTransactionComplete, z_report);
    ExpectScriptRun();
    EXPECT_EQ(Payloads("R").size(), 0u);
    EXPECT_EQ(Payloads("B").size(), z_report ? 1u : 0u);
    EXPECT_EQ(ReportFiles(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ccaddin::testing
