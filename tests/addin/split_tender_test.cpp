// The split-tender dialog end to end through the attended hook: the
// cashier asks for a split in the transaction window, divides the amount in
// frmTender and processes each row; the window's authorisation is another
// step's, so each tender's window is played; the tenders' confirmations and
// cancellations go to the simulated switch in a session of their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/transaction_results.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/window/tender_form.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/number_locale.h"
#include "tests/addin/addin_session_testing.h"

namespace ccaddin::testing {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

class SplitTenderTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oQvTransInfo.reset();
  }
  void TearDown() override {
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oQvTransInfo.reset();
    AddinSessionTest::TearDown();
  }
  void Run(const SwitchScript& script) {
    StartSwitch(script, {1});
    WriteConfigFile();
    TCcAddinRegistry r = LoginSettings();
    r.bSplitTender = true;
    r.bDecimalInSplitTender = true;
    r.lBaseCurrencyExponent = 2;
    for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);
    // The first window: the cashier presses "Split Tender".
    dialogs_.Play("frmTransaction",
                  [](Form&) { CreditCardCommon::State().bSplitTenderRequested = true; });
  }
  // A tender's window: authorised as `ref` (and finished), or declined.
  void Tender(bool authorised, int32_t ref) {
    dialogs_.Play("frmTransaction", [authorised, ref](Form&) {
      AddinState& state = CreditCardCommon::State();
      const int32_t i = state.lTenderIndex;
      qvclient::QVClientTransInfo record;
      record.lResponseCode =
          authorised ? qvclient::QVTRANSINFO_RC_AUTHORISED : qvclient::QVTRANSINFO_RC_DECLINED;
      record.lTransRefNo = ref;
      record.strAuthCode = "AC" + std::to_string(ref);
      record.strSaleAmount = std::to_string(state.oTender.GetSaleAmount(i));
      CreditCardCommon::CopyTransInfo(record);
      state.oTender.UpdateState(i, authorised ? kTenderAuthorised : kTenderDeclined);
      if (authorised) {
        state.oTender.UpdateTransRefNo(i, ref);
        state.oTender.UpdateAuthCode(i, record.strAuthCode);
      }
      state.bTransactionComplete = authorised;
    });
  }
  static std::string Request(int32_t ref, const char* letter) {
    return std::string(kClient) + "," + std::to_string(ref) + "," + letter + ",AC" +
           std::to_string(ref);
  }
  // The tenders' own session: the login, the requests, the logout.
  static SwitchScript& Confirmations(SwitchScript& s, const std::vector<std::string>& requests,
                                     const std::vector<bool>& taken = {}) {
    s.Login(kPassword);
    for (size_t i = 0; i < requests.size(); ++i) {
      if (taken.empty() || taken[i])
        s.Expect("$", requests[i]).Send("$", "O,,");
      else
        s.Expect("$", requests[i]).Error(41001, "Not now");
    }
    return s.Expect("o").Send("o");
  }
  // The split dialog: rows 1 and 2 get 6.00 and 4.00; then `act`.
  void Divide(const std::function<void(frmTender&)>& act) {
    dialogs_.WhenShown("frmTender", [act](Form& form) {
      auto& dialog = dynamic_cast<frmTender&>(form);
      dialog["txtTender1"].SetText("6.00");
      dialog["txtTender2"].SetText("4.00");
      act(dialog);
    });
  }
  std::string AddinLog() const {
    return testsupport::ReadText(dir_ / std::string(TAddinLog::kLogFileName));
  }
  size_t Count(const std::string& text) const {
    const std::string log = AddinLog();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The confirmation requests the switch received: client, reference,
  // type and code.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& payload : Payloads("$")) {
      size_t end = 0;
      for (int field = 0; field < 4 && end != std::string::npos; ++field)
        end = payload.find(',', field == 0 ? 0 : end + 1);
      sent.push_back(payload.substr(0, end));
    }
    return sent;
  }

  platform::ScopedDecimalSeparator point_{"."};
  fakes::ScopedSettingsStore store_;
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_{dialogs_};
  TTransactionHook hook_;
  TTillInformation till_;
  TTransactionInfo info_;
};

TEST_F(SplitTenderTest, TwoTendersAuthorisedAreConfirmedTogether) {
  SwitchScript script;
  Run(Confirmations(script, {Request(101, "A"), Request(102, "A")}));
  // Row 2 declined first, then paid with another card.
  Tender(true, 101);
  Tender(false, 0);
  Tender(true, 102);
  Divide([](frmTender& d) {
    d["cmdProcess1"].Click();
    d["cmdProcess2"].Click();
    EXPECT_TRUE(d.Loaded()) << "a declined tender leaves the dialog open";
    EXPECT_TRUE(d["cmdProcess2"].Enabled());
    d["cmdProcess2"].Click();
  });
  EXPECT_TRUE(hook_.Process(MRV_TT_SALE, 1000, till_, info_));
  ExpectScriptRun();
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(101, "A"), Request(102, "A")}));
  EXPECT_EQ(Payloads("L").size(), 1u) << "one session for both";
  EXPECT_EQ(info_.lResponseCode, TRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(Count("INPUT  : Tender index"), 3u) << AddinLog();
  EXPECT_EQ(Count("OUTPUT : Response"), 3u) << AddinLog();
}

// A confirmation the switch refuses: Retry sends only what is missing; No
// leaves Cancel All, which cancels both.
TEST_F(SplitTenderTest, AFailedConfirmationIsRetriedThenCancelled) {
  SwitchScript script;
  Confirmations(script, {Request(101, "A"), Request(102, "A")}, {true, false});
  Confirmations(script, {Request(102, "A")}, {false});
  Confirmations(script, {Request(101, "C"), Request(102, "C")});
  Run(script);
  Tender(true, 101);
  Tender(true, 102);
  dialogs_.Answer(true);   // Retry
  dialogs_.Answer(false);  // No
  bool cancel_only = false;
  Divide([&cancel_only](frmTender& d) {
    d["cmdProcess1"].Click();
    d["cmdProcess2"].Click();
    ASSERT_TRUE(d.Loaded()) << "not complete while a confirmation is missing";
    cancel_only = d["cmdCancel"].Enabled() && !d["cmdKeyPad"].Enabled() &&
                  !d["cmdProcess1"].Enabled() && !d["cmdProcess2"].Enabled() &&
                  !d["cmdProcess3"].Enabled();
    d["cmdCancel"].Click();
  });
  EXPECT_FALSE(hook_.Process(MRV_TT_SALE, 1000, till_, info_));
  ExpectScriptRun();
  EXPECT_TRUE(cancel_only);
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{Request(101, "A"), Request(102, "A"), Request(102, "A"),
                                      Request(101, "C"), Request(102, "C")}));
  ASSERT_EQ(dialogs_.Asked().size(), 2u);
  EXPECT_EQ(dialogs_.Asked()[0].title, "CARD TENDERS NOT CONFIRMED");
  EXPECT_EQ(dialogs_.Asked()[0].text, "Confirming the card tenders failed. Try again?");
  EXPECT_EQ(dialogs_.Asked()[0].yes_caption, "Retry");
  EXPECT_EQ(dialogs_.Asked()[0].no_caption, "No");
  EXPECT_EQ(info_.lResponseCode, TRANSINFO_RC_CANCELLED);
}

// A cancellation the switch refuses: No closes not complete with a line
// for the tender left authorised.
TEST_F(SplitTenderTest, AFailedCancellationIsLogged) {
  SwitchScript script;
  Confirmations(script, {Request(101, "C")}, {false});
  Run(script);
  Tender(true, 101);
  dialogs_.Answer(false);
  Divide([](frmTender& d) {
    d["cmdProcess1"].Click();
    d["cmdCancel"].Click();
  });
  EXPECT_FALSE(hook_.Process(MRV_TT_SALE, 1000, till_, info_));
  ExpectScriptRun();
  ASSERT_EQ(dialogs_.Asked().size(), 1u);
  EXPECT_EQ(dialogs_.Asked()[0].title, "CARD TENDERS NOT CANCELLED");
  EXPECT_EQ(Count("ERROR  : Card tender 1 not cancelled, transaction reference 101"), 1u)
      << AddinLog();
}

}  // namespace
}  // namespace ccaddin::testing
