// The retail host's tender hook paying a sale with cashback through the
// transaction window's Qt view (offscreen), against the real payment
// client, the simulated switch and the simulated serial printer, with the
// host played by the fake retail host. The cashier types the cashback on
// the cashback panel and accepts; the host's tenders get the cash back.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/hooks/retail_host_hooks.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/settings/retail_host_testing.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/window_testing.h"
#include "payment_client/record/code_tables.h"
#include "platform/forms/timer_service.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/addin/authorisation_testing.h"
#include "tests/support/widgets.h"

namespace ccaddin::testing {
namespace {

using fakes::Child;
using fakes::HostAmount;

// The port name that the serial printer settings use; while the test runs it is mapped to the
// simulated printer's device.
constexpr const char* kPort = "COM7";

class RmsCashbackSaleTest : public AddinSessionTest {
 protected:
  // The printer is stopped and its port mapping cleared first. The add-in state is reached through
  // CreditCardCommon and is not owned by the test, so its fields, transaction info and host
  // session are reset before the base teardown.
  void TearDown() override {
    printer_.Stop();
    platform::MapSerialDevice(kPort, "");
    CreditCardCommon::State().ResetFields();
    CreditCardCommon::State().oQvTransInfo.reset();
    CreditCardCommon::State().oRmsSession.reset();
    AddinSessionTest::TearDown();
  }
  fakes::ScopedSettingsStore store_;
  sim::SimulatedSerialPrinter printer_;
};

// True only when some journal entry equals `entry` exactly; an entry that merely contains it does
// not count.
bool Journaled(const fakes::HostJournal& journal, const std::string& entry) {
  return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

TEST_F(RmsCashbackSaleTest, SaleWithCashbackWritesTheCashBackToTheHost) {
  ASSERT_TRUE(printer_.Start());
  // The port named in the printer settings reaches the simulator only while this mapping stands.
  platform::MapSerialDevice(kPort, printer_.Device());
  SwitchScript script = LoggedIn();
  script.Expect("A").Send(
      "A", Answer({.ref = 1234, .sale = "1500", .type = QVTRANSINFO_TT_SWC, .cash = "2000"}));
  // The Confirm button sends client C7, reference 1234, the letter A and the authorisation code
  // A1B2C3.
  script.Expect("$", "C7,1234,A,A1B2C3").Send("$", "O,,");
  // The "o" exchange closes the switch session; ExpectScriptRun at the end checks that every step
  // was reached.
  script.Expect("&").Send("&").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  TCcAddinRegistry r = LoginSettings();
  r.strRmsCcTenderType = "Card";
  r.strRmsCashTenderType = "Cash";
  r.lBaseCurrencyExponent = 2;
  r.bCashback = true;
  r.lCashbackEntryType = 2;  // whole units typed
  r.strReceiptFileLocation = dir_ / "receipts";
  r.lPrinterType = 2;  // the serial printer
  r.strPrinterPort = kPort;
  r.lPrinterBaudRate = 9600;
  r.lPrinterdatabits = 8;
  r.dPrinterStopbit = 1;
  // WriteRegistry is called once for each number from 0 to 90, so every value set on r is in the
  // store before the hook reads its settings.
  for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);

  // session_object keeps the fake's own type so a transaction can be added to it; the hook gets
  // the same object through the Dispatch pointer.
  auto session_object = fakes::MakeHostSession();
  std::shared_ptr<platform::automation::Dispatch> session = session_object;
  // Two tenders named as the settings' tender types: Cash at 0 and Card at 15.00, the same amount
  // as the switch's 1500.
  fakes::FakeHostTransaction host = fakes::AddHostTransaction(
      *session_object, 1,
      {{"Cash", HostAmount("0"), HostAmount("0")}, {"Card", HostAmount("15.00"), HostAmount("0")}});

  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  // Manual timers fire only when ticked, so the window's start timer runs inside the modal
  // callback and never on its own.
  platform::forms::ManualTimers timers;
  platform::forms::ScopedTimerService use_timers(timers);
  frmTransaction& form = CreditCardCommon::TransactionWindow();
  bool acted = false;
  // The callback runs once the hook shows the window modally. A failing ASSERT inside it leaves
  // only the callback, and `acted` shows whether it ran at all.
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    ASSERT_TRUE(timers.Tick("tmrStart"));  // connects and logs in
    ASSERT_NE(form.lState(), STATE_ERROR) << form.strPanelMessage();
    // What the card read leaves, then the cashback panel.
    TransactionFormTestPeer peer(form);
    peer.TransInfo() = receipt_testing::SignedSale();
    peer.TransInfo().strSaleAmount = "1500";
    peer.SetState(STATE_CASHBACK);
    peer.DisplayState();
    auto& cash = Child<QLineEdit>(view, "txtCashAmount");
    cash.setFocus();
    // With whole units typed, "20" becomes the cash amount 2000 that the request carries.
    QTest::keyClicks(&cash, "20");
    EXPECT_EQ(cash.text(), "20");
    QTest::mouseClick(&Child<QPushButton>(view, "cmdContinueCashback"), Qt::LeftButton);
    ASSERT_EQ(form.lState(), STATE_CONFIRM) << form.strPanelMessage();
    QTest::mouseClick(&Child<QPushButton>(view, "cmdConfirmAuth"), Qt::LeftButton);
    // A window still open after the confirmation is closed without an answer, so the modal call
    // returns and the hook can finish.
    if (form.Loaded()) form.CloseUnanswered();
  });
  TRmsTransactionHook hook;
  EXPECT_TRUE(hook.Process(session));
  EXPECT_TRUE(acted);

  // The first authorisation request carries the sale-with-cash type code, the sale 1500 and the
  // cash 2000 that the panel set.
  const std::vector<std::string> sent = Fields(Payloads("A").at(0));
  EXPECT_EQ(sent.at(kType), CodeTables::GetTransTypeStr(QVTRANSINFO_TT_SWC, false));
  EXPECT_EQ(sent.at(kSale), "1500");
  EXPECT_EQ(sent.at(kCash), "2000");
  std::string journal;
  for (const std::string& entry : *host.journal) journal += entry + "\n";
  // The cash tender pays out the 20.00 cashback and the card tender takes 35, that is the 15.00
  // sale plus the 20.00 cash.
  EXPECT_TRUE(Journaled(*host.journal, "Tender1.AmountOut=20")) << journal;
  EXPECT_TRUE(Journaled(*host.journal, "Tender2.AmountIn=35")) << journal;
  // Totals are calculated twice, and that call is the last journal entry, so nothing changes the
  // transaction after it.
  EXPECT_EQ(host.transaction->Calls("CalculateTotals"), 2) << journal;
  EXPECT_EQ(host.journal->back(), "Transaction.CalculateTotals()") << journal;
  ExpectScriptRun();
}

}  // namespace
}  // namespace ccaddin::testing
