#include "platform/windows/qt_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::windows {
namespace {

// A polling wait must keep both Qt's queue and our timers moving, on a fake
// clock so nothing waits in real time.
TEST(QtPump, PollingWaitRunsQtEventsAndDueTimers) {
  ScopedFakeClock clock;
  ScopedQtPump pump;
  bool qt_ran = false;
  int timer_ticks = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { qt_ran = true; }, Qt::QueuedConnection);
  Timer timer([&] { ++timer_ticks; }, Millis(50));
  timer.SetEnabled(true);

  EXPECT_TRUE(PumpUntil([&] { return qt_ran && timer_ticks >= 2; }, Deadline::In(Millis(1000))));
}

// A Qt event handler that itself waits (a dialog polling a port) pumps again.
TEST(QtPump, PumpingNestsInsideAQtEvent) {
  ScopedFakeClock clock;
  ScopedQtPump pump;
  bool inner_ran = false;
  bool outer_saw_inner = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { inner_ran = true; }, Qt::QueuedConnection);
        outer_saw_inner = PumpUntil([&] { return inner_ran; }, Deadline::In(Millis(500)));
      },
      Qt::QueuedConnection);
  PumpFor(Millis(100));
  EXPECT_TRUE(outer_saw_inner);
}

TEST(QtPump, ScopeRestoresThePreviousHook) {
  int calls = 0;
  PumpHook before = SetPumpHook([&] { ++calls; });
  {
    ScopedQtPump pump;
    DoEvents();
    EXPECT_EQ(calls, 0);
  }
  DoEvents();
  EXPECT_EQ(calls, 1);
  SetPumpHook(before);
}

}  // namespace
}  // namespace platform::windows
