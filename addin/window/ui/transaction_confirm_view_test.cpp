// The transaction window's Qt view after "Accept Transaction": the confirm
// panel with "Complete" and "Re-Print Receipt".
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addin/core/addin_state.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/window_testing.h"
#include "platform/forms/timer_service.h"
#include "platform/serial_port.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

using fakes::Child;

TEST(TransactionConfirmViewTest, AcceptedSaleOffersCompleteAndReprint) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  testsupport::TempFolder folder;
  platform::forms::ManualTimers timers;  // the start does not run
  platform::forms::ScopedTimerService use_timers(timers);
  // The customer copy goes to a serial port that nobody reads.
  platform::PseudoTerminal port;
  ASSERT_TRUE(port.Open().ok());
  platform::MapSerialDevice("COM9", port.device());
  AddinSettings& s = CreditCardCommon::Settings();
  s.Reset();
  CreditCardCommon::State().ResetFields();
  receipt_testing::UseSerialPrinter(s, "COM9");
  s.strReceiptFileLocation = folder / "receipts";
  s.bSaveReceipts = true;
  s.bRePrintReceipt = true;
  s.lOperatingMode = 1;  // no remove card at the close
  // Split tender: the accepted tender is confirmed later by the split
  // dialog, so no payment-client call is made here.
  CreditCardCommon::State().bSplitTenderRequested = true;
  frmTransaction& form = CreditCardCommon::TransactionWindow();
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    TransactionFormTestPeer peer(form);
    peer.TransInfo() = receipt_testing::SignedSale();
    peer.SetState(STATE_CONFIRM);
    peer.DisplayState();
    QTest::mouseClick(&Child<QPushButton>(view, "cmdConfirmAuth"), Qt::LeftButton);
    EXPECT_TRUE(form.bAccepted());
    EXPECT_EQ(form.lState(), STATE_CONFIRM);
    EXPECT_TRUE(Child<QWidget>(view, "fraConfirm").isVisible());
    EXPECT_TRUE(Child<QPushButton>(view, "cmdComplete").isVisible());
    EXPECT_FALSE(Child<QPushButton>(view, "cmdConfirmAuth").isVisible());
    EXPECT_TRUE(Child<QPushButton>(view, "cmdReprint").isVisible());
    EXPECT_EQ(Child<QPushButton>(view, "cmdReprint").text(), "Re-Print Receipt");
    EXPECT_EQ(Child<QLabel>(view, "capConfirmState").text(), "TRANSACTION HAS BEEN AUTHORISED");
    const char* keep = std::getenv("W5_PNG");
    EXPECT_TRUE(testsupport::SavedPicture(view, keep ? keep : folder / "confirm-complete.png"));
    QTest::mouseClick(&Child<QPushButton>(view, "cmdComplete"), Qt::LeftButton);
  });
  platform::forms::ShowModal(form);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(form.Loaded());
  platform::MapSerialDevice("COM9", "");
  CreditCardCommon::State().ResetFields();
  s.Reset();
}

}  // namespace
}  // namespace ccaddin
