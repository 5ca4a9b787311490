// The transaction window's Qt view: the confirm panel as the cashier sees
// it, and the status line updated while a request waits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "addin/window/ui/addin_form_view.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/window_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/timer_service.h"
#include "platform/windows/snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

using fakes::Child;

TEST(TransactionFormViewTest, ConfirmPanelAndTheStatusLineDuringAWait) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  testsupport::TempFolder folder;
  const char* keep = std::getenv("W2_PNG");
  platform::forms::ManualTimers timers;  // the start does not run
  platform::forms::ScopedTimerService use_timers(timers);
  CreditCardCommon::Settings().Reset();
  CreditCardCommon::Settings().lOperatingMode = 1;
  CreditCardCommon::Settings().bDisplayHalcyraLogo = true;
  frmTransaction& form = CreditCardCommon::TransactionWindow();
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    TransactionFormTestPeer peer(form);
    auto& t = peer.TransInfo();
    t.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
    t.lCustomerVerification = qvclient::QVTRANSINFO_CV_SIGNATURE;
    t.lTransactionType = qvclient::QVTRANSINFO_TT_SALE;
    t.strMessage = "AUTH CODE:A1B2C3";
    t.strCV2AVSRespMessage = "CV2 MATCHED";
    peer.SetState(STATE_CONFIRM);
    peer.DisplayState();
    EXPECT_TRUE(Child<QWidget>(view, "fraConfirm").isVisible());
    EXPECT_FALSE(Child<QWidget>(view, "fraGeneric").isVisible());
    EXPECT_EQ(Child<QLabel>(view, "capConfirmState").text(), "TRANSACTION HAS BEEN AUTHORISED");
    EXPECT_EQ(Child<QLabel>(view, "capCheckSignature").text(), "CHECK CUSTOMER'S SIGNATURE");
    EXPECT_TRUE(Child<QPushButton>(view, "cmdConfirmAuth").isVisible());
    EXPECT_FALSE(Child<QPushButton>(view, "cmdCancel").isEnabled());
    EXPECT_FALSE(Child<QLabel>(view, "picLogo").pixmap().isNull());
    EXPECT_EQ(view.windowTitle(), "Credit Card Transaction");
    const std::string path =
        keep ? std::string(keep) : (std::filesystem::path(folder.path()) / "confirm.png").string();
    ASSERT_TRUE(platform::windows::SaveWindowPng(view, path));
    EXPECT_FALSE(platform::windows::IsBlankImage(QImage(QString::fromStdString(path))));

    // A wait (as a payment-client request makes) during which the status
    // text arrives: the status line shows it before the wait ends.
    auto& status = Child<QLineEdit>(view, "txtStatus");
    bool seen = false;
    platform::Timer arrives([&] { form["txtStatus"].SetText("WAITING FOR THE SWITCH"); },
                            platform::Millis(20));
    arrives.SetEnabled(true);
    platform::PumpUntil([&] { return seen = status.text() == "WAITING FOR THE SWITCH"; },
                        platform::Deadline::In(platform::Millis(5000)));
    EXPECT_TRUE(seen);
    arrives.SetEnabled(false);
    EXPECT_TRUE(status.isReadOnly() || form["txtStatus"].TakesNoTyping());

    form["cmdCancel"].SetEnabled(true);
    view.close();
  });
  platform::forms::ShowModal(form);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(form.Loaded());
  CreditCardCommon::Settings().Reset();
}

// A keyboard reader's burst typed into the masked key-swipe box in the card
// wait reaches the swipe buffer whole and in order; the box shows only "*".
TEST(TransactionFormViewTest, KeyboardWedgeBurstInTheCardWait) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  platform::forms::ManualTimers timers;  // the start does not run
  platform::forms::ScopedTimerService use_timers(timers);
  CreditCardCommon::Settings().Reset();
  CreditCardCommon::Settings().lOperatingMode = 1;
  frmTransaction& form = CreditCardCommon::TransactionWindow();
  const std::string burst = "%B4761^X?;4761739001010010=22122011143804400000?";
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    TransactionFormTestPeer peer(form);
    peer.SetState(STATE_WAIT_CARD);
    peer.DisplayState();
    auto& box = Child<QLineEdit>(view, "txtKeySwipe");
    box.setFocus();
    QTest::keyClicks(&box, QString::fromStdString(burst));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(peer.SwipeData(), burst + "\r");
    EXPECT_EQ(box.echoMode(), QLineEdit::Password);
    EXPECT_EQ(form["txtKeySwipe"].PasswordChar(), "*");
    EXPECT_NE(box.styleSheet().indexOf(QString::number(QChar('*').unicode())), -1);
    form["cmdCancel"].SetEnabled(true);
    view.close();
  });
  platform::forms::ShowModal(form);
  EXPECT_TRUE(acted);
  CreditCardCommon::Settings().Reset();
}

// The cashback box with the amount typed in decimal form: each key goes
// through the amount's format, so "2000" shows "20.00" with the caret at
// the end; in minor units only the digits are taken.
TEST(TransactionFormViewTest, CashbackTypedIntoTheBox) {
  struct Case {
    int32_t entry_type;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{1, "2000", "20.00"}, {0, "20a00", "2000"}};
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  platform::forms::ManualTimers timers;  // the start does not run
  platform::forms::ScopedTimerService use_timers(timers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    AddinSettings& s = CreditCardCommon::Settings();
    s.Reset();
    s.lOperatingMode = 1;
    s.lBaseCurrencyExponent = 2;
    s.lCashbackEntryType = c.entry_type;
    frmTransaction& form = CreditCardCommon::TransactionWindow();
    bool acted = false;
    testsupport::WhenModalShows([&](QWidget& view) {
      acted = true;
      TransactionFormTestPeer peer(form);
      peer.SetState(STATE_CASHBACK);
      peer.DisplayState();
      auto& box = Child<QLineEdit>(view, "txtCashAmount");
      EXPECT_EQ(view.focusWidget(), &box);
      QTest::keyClicks(&box, c.typed);
      EXPECT_EQ(box.text().toStdString(), c.shown);
      EXPECT_EQ(form["txtCashAmount"].Text(), c.shown);
      EXPECT_EQ(box.cursorPosition(), box.text().size());
      form["cmdCancel"].SetEnabled(true);
      view.close();
    });
    platform::forms::ShowModal(form);
    EXPECT_TRUE(acted);
  }
  CreditCardCommon::Settings().Reset();
}

}  // namespace
}  // namespace ccaddin
