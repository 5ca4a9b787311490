// The transaction window's administrative runs against the real payment
// client and the simulated switch: duplicate receipts, the void and the X
// and Z reports with the batch close, each from its panel and from a hook's
// reference. Printing the receipts is another step's: it stands in here,
// so the duplicate runs stop where the copies are printed.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/receipts/receipt_testing.h"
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
  }
  void TearDown() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  void Run(const SwitchScript& script) {
    StartSwitch(script, {1});
    WriteConfigFile();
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
  // The switch's receipt information of a past transaction.
  static std::string ReceiptAnswer(int32_t ref, QVTRANSINFO_RESPONSECODE response,
                                   bool cancelled = false) {
    return qvclient::testing::NumberedPayload(
        77, {{0, "20241115"},
             {1, "093000"},
             {2, cancelled ? "H" : "A"},
             {11, "1500"},
             {16, "476173******0010"},
             {30, "A1B2C3"},
             {33, response == QVTRANSINFO_RC_AUTHORISED ? "A" : "D"},
             {45, std::to_string(ref)}});
  }
  std::string AddinLog() const {
    return testsupport::ReadText(dir_ / std::string(TAddinLog::kLogFileName));
  }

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
    Run(Session([&](SwitchScript& s) {
      s.Expect("z").Send("z", ReceiptAnswer(kReference, QVTRANSINFO_RC_AUTHORISED));
    }));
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
      s.Expect("z").Send("z", ReceiptAnswer(kReference, QVTRANSINFO_RC_AUTHORISED));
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
      s.Expect("z").Send("z", ReceiptAnswer(c.ref, c.response, c.cancelled));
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
    s.Expect("z").Send("z", ReceiptAnswer(kReference, QVTRANSINFO_RC_AUTHORISED));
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

}  // namespace
}  // namespace ccaddin::testing
