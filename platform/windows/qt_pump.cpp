/*
 * Connects the platform pump to Qt both ways: PumpQtEvents is the DoEvents hook, and a per-thread
 * LoopTimers wakes Qt loops for due platform timers. ScopedQtPump instances nest per thread; the
 * first one makes the LoopTimers and the last one deletes it.
 */
#include "platform/windows/qt_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace platform::windows {
namespace {

// Runs the due platform timers of its thread from inside Qt's loops.
class LoopTimers final : public QObject {
 public:
  explicit LoopTimers(QAbstractEventDispatcher& dispatcher) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [] { RunDueTimers(); });
    connect(&dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Arm(); });
  }

 private:
  // Before the loop blocks: wake it when the next timer is due.
  void Arm() {
    const auto next = TimeToNextTimer();
    if (!next) {
      // Nothing is due, so the loop may block without a wake-up.
      wake_.stop();
      return;
    }
    // QTimer takes int milliseconds, so the wait is capped at INT_MAX; a timer due in 50 ms wakes
    // the loop in 50 ms.
    wake_.start(static_cast<int>(std::min<Millis::rep>(next->count(), INT_MAX)));
  }

  QTimer wake_;
};

thread_local int t_pumps = 0;
thread_local LoopTimers* t_loop_timers = nullptr;

}  // namespace

void PumpQtEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  RunDueTimers();
}

ScopedQtPump::ScopedQtPump()
    : previous_(SetPumpHook(Throttled(&PumpQtEvents, kToolkitPumpInterval))) {
  ++t_pumps;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (t_loop_timers == nullptr && dispatcher != nullptr) {
    t_loop_timers = new LoopTimers(*dispatcher);
  }
}

ScopedQtPump::~ScopedQtPump() {
  if (--t_pumps == 0) {
    delete t_loop_timers;
    t_loop_timers = nullptr;
  }
  SetPumpHook(std::move(previous_));
}

}  // namespace platform::windows
