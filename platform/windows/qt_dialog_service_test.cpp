#include "platform/windows/qt_dialog_service.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include "platform/event_pump.h"
#include "platform/forms/yes_no_form_testing.h"
#include "tests/support/widgets.h"

namespace platform::windows {
namespace {

using forms::YesNoForm;

void ClickWhenShown(const char* button) {
  testsupport::WhenModalShows([button](QWidget& modal) {
    auto* b = modal.findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
  });
}

// Whether DoEvents() runs Qt's events now: a queued call runs inside a wait.
bool PumpRunsQtEvents() {
  bool ran = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  return PumpUntil([&ran] { return ran; }, Deadline::In(Millis(2000)));
}

class QtDialogServiceTest : public testing::Test {
 protected:
  QtDialogServiceTest() : use_(QtDialogs()) {
    QtDialogs().Register("frmOuter");
    QtDialogs().Register("frmInner");
  }
  forms::ScopedDialogService use_;
};

TEST_F(QtDialogServiceTest, AShowAnswersThroughThePresenter) {
  bool answer = false;
  YesNoForm dialog("frmOuter", answer);
  ClickWhenShown("cmdYes");
  forms::ShowModal(dialog);
  EXPECT_TRUE(answer);
  EXPECT_EQ(dialog.loads, 1);
}

TEST_F(QtDialogServiceTest, ADialogWithNoViewIsClosedAtOnce) {
  bool answer = true;
  YesNoForm dialog("frmUnregistered", answer);
  forms::ShowModal(dialog);
  EXPECT_FALSE(answer);
  EXPECT_EQ(dialog.loads, 0);
  EXPECT_FALSE(dialog.Loaded());
}

// An idle dialog runs a due platform timer: nothing but its own loop runs.
TEST_F(QtDialogServiceTest, TheNormalPointerDropsEveryOverrideCursor) {
  forms::RestoreNormalPointer();  // none set: nothing to drop
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  forms::RestoreNormalPointer();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtDialogServiceTest, AnIdleExecRunsADueTimer) {
  ScopedFakeClock clock;
  QDialog dialog;
  Timer timer([&dialog] { dialog.accept(); }, Millis(50));
  timer.SetEnabled(true);
  clock->Advance(Millis(50));
  QTimer::singleShot(20000, &dialog, &QDialog::reject);  // a failing test ends
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// A timer stays due while its own tick runs a nested loop: that loop
// sleeps until its own event instead of waking for the timer again and again.
TEST_F(QtDialogServiceTest, ALoopDoesNotSpinOnATimerWhoseTickRuns) {
  ScopedFakeClock clock;
  int blocks = 0;
  QObject scope;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   &scope, [&blocks] { ++blocks; });
  QDialog outer;
  int nested_blocks = -1;
  Timer timer(
      [&] {
        QDialog inner;
        QTimer::singleShot(100, &inner, &QDialog::accept);
        const int before = blocks;
        inner.exec();
        nested_blocks = blocks - before;
        outer.accept();
      },
      Millis(50));
  timer.SetEnabled(true);
  clock->Advance(Millis(50));
  QTimer::singleShot(20000, &outer, &QDialog::reject);  // a failing test ends
  EXPECT_EQ(outer.exec(), QDialog::Accepted);
  EXPECT_GE(nested_blocks, 1);
  EXPECT_LT(nested_blocks, 50);
}

// The Qt pump is the hook from the outermost show's start to its end; a
// nested show keeps it; the hook before comes back after.
TEST_F(QtDialogServiceTest, ThePumpHookDuringShowsAndAfter) {
  int own_hook = 0;
  PumpHook before = SetPumpHook([&own_hook] { ++own_hook; });
  bool outer_answer = false;
  bool inner_answer = false;
  YesNoForm outer("frmOuter", outer_answer);
  YesNoForm inner("frmInner", inner_answer);
  bool during_outer = false;
  bool during_inner = false;
  bool after_inner = false;
  testsupport::WhenModalShows([&](QWidget&) {
    during_outer = PumpRunsQtEvents();
    testsupport::WhenModalShows([&](QWidget&) {
      during_inner = PumpRunsQtEvents();
      inner.Unload();
    });
    forms::ShowModal(inner);
    after_inner = PumpRunsQtEvents();
    outer.Unload();
  });
  forms::ShowModal(outer);
  EXPECT_TRUE(during_outer);
  EXPECT_TRUE(during_inner);
  EXPECT_TRUE(after_inner) << "the nested show left the Qt pump";
  EXPECT_EQ(own_hook, 0);
  DoEvents();
  EXPECT_EQ(own_hook, 1) << "the hook before the show is back";
  SetPumpHook(before);
}

// A modal's timer tick waits (PumpUntil); inside the wait another timer
// opens a second modal, answered there; the wait then ends on its own
// condition and the first modal closes.
TEST_F(QtDialogServiceTest, ATickWaitsWhileASecondModalOpensAndCloses) {
  ScopedFakeClock clock;
  bool outer_answer = false;
  bool inner_answer = false;
  YesNoForm outer("frmOuter", outer_answer);
  YesNoForm inner("frmInner", inner_answer);
  auto& tmrWork = outer.AddTimer("tmrWork", Millis(50), true);
  auto& tmrOpen = outer.AddTimer("tmrOpen", Millis(10), false);
  bool inner_done = false;
  bool waited = false;
  tmrWork.OnTick([&] {
    tmrWork.SetEnabled(false);
    tmrOpen.SetEnabled(true);
    waited = PumpUntil([&] { return inner_done; }, Deadline::In(Millis(5000)));
    outer["cmdYes"].Click();
  });
  tmrOpen.OnTick([&] {
    tmrOpen.SetEnabled(false);
    ClickWhenShown("cmdYes");
    forms::ShowModal(inner);
    inner_done = true;
  });
  // Time moves once the first modal is up; its loop ticks tmrWork.
  testsupport::WhenModalShows([&](QWidget&) { clock->Advance(Millis(50)); });
  QObject scope;  // a failing test ends; the timer goes with the test
  QTimer::singleShot(20000, &scope, [&outer] { outer.CloseUnanswered(); });
  forms::ShowModal(outer);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(inner_answer);
  EXPECT_TRUE(outer_answer);
}

}  // namespace
}  // namespace platform::windows
