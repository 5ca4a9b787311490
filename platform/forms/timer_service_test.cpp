/*
 * Checks the rules of form timers on both services. On the program's timers, a fake clock and
 * DoEvents() drive a table of cases, and the tick count is compared after each step. On
 * ManualTimers, installed with ScopedTimerService before the form loads, the test reads each
 * timer's recorded state and ticks it by name. TimerForm counts its ticks and can pump inside its
 * own tick, so a tick that runs again too early would show as an extra count.
 */
#include "platform/forms/timer_service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "platform/forms/form.h"

namespace platform::forms {
namespace {

// A window with one timer that counts its ticks; a tick may wait and pump.
class TimerForm final : public Form {
 public:
  // The timer exists in no service until Load(): the ManualTimers test finds no state for it
  // before loading, so a service must be installed before the form loads.
  TimerForm(Millis interval, bool enabled) : Form("frmTimer") {
    tmrWork = &AddTimer("tmrWork", interval, enabled);
    tmrWork->OnTick([this] {
      ++ticks;
      // A non-zero wait makes the tick pump events while it is still running, which is where a
      // second tick of the same timer would be counted.
      if (tick_waits.count() > 0) PumpFor(tick_waits);
    });
  }
  TimerControl* tmrWork;
  int ticks = 0;
  Millis tick_waits{0};
};

// kAdvance and kPumpOnOtherThread move the fake clock and pump; the others only change the timer
// or the form.
enum class Op { kAdvance, kInterval, kEnable, kDisable, kPumpOnOtherThread, kUnload };

struct Step {
  Op op;
  int ms;           // for kAdvance, kInterval and kPumpOnOtherThread
  // A running total since the form loaded, not the ticks of this step alone.
  int ticks_after;  // the ticks counted once the step has pumped
};

// The rules of a form timer, on the program's timers and the fake clock:
// each step is followed by one pump of the window's thread.
TEST(TimerService, FormTimerRules) {
  // In "missed intervals are not made up", 450 ms gives one tick, not four. The next 99 ms give
  // none and 1 ms more gives the second, so the next count is expected to start from the pump that
  // ticked.
  struct Case {
    const char* why;
    int interval;
    bool enabled;
    int tick_waits;
    std::vector<Step> steps;
  } cases[] = {
      {"ticks once an interval",
       100,
       true,
       0,
       {{Op::kAdvance, 99, 0}, {Op::kAdvance, 1, 1}, {Op::kAdvance, 100, 2}}},
      {"missed intervals are not made up",
       100,
       true,
       0,
       {{Op::kAdvance, 450, 1}, {Op::kAdvance, 99, 1}, {Op::kAdvance, 1, 2}}},
      {"an interval of 0 never ticks",
       0,
       true,
       0,
       {{Op::kAdvance, 1000, 0}, {Op::kInterval, 0, 0}, {Op::kAdvance, 1000, 0}}},
      {"a new interval starts a new count",
       100,
       true,
       0,
       {{Op::kAdvance, 60, 0},
        {Op::kInterval, 100, 0},
        {Op::kAdvance, 60, 0},
        {Op::kAdvance, 40, 1}}},
      {"a shorter interval",
       500,
       true,
       0,
       {{Op::kAdvance, 100, 0}, {Op::kInterval, 50, 0}, {Op::kAdvance, 50, 1}}},
      {"enabling starts a new count",
       100,
       false,
       0,
       {{Op::kAdvance, 500, 0}, {Op::kEnable, 0, 0}, {Op::kAdvance, 99, 0}, {Op::kAdvance, 1, 1}}},
      {"enabling an enabled timer keeps its count",
       100,
       true,
       0,
       {{Op::kAdvance, 60, 0}, {Op::kEnable, 0, 0}, {Op::kAdvance, 40, 1}}},
      {"a disabled timer stops",
       100,
       true,
       0,
       {{Op::kAdvance, 100, 1}, {Op::kDisable, 0, 1}, {Op::kAdvance, 500, 1}}},
      {"never again while its own tick waits",
       100,
       true,
       350,
       {{Op::kAdvance, 100, 1}, {Op::kAdvance, 99, 1}, {Op::kAdvance, 1, 2}}},
      {"only the window's thread ticks it",
       100,
       true,
       0,
       {{Op::kPumpOnOtherThread, 100, 0}, {Op::kAdvance, 0, 1}}},
      {"an unloaded window's timer stops",
       100,
       true,
       0,
       {{Op::kAdvance, 100, 1}, {Op::kUnload, 0, 1}, {Op::kAdvance, 500, 1}}},
  };
  for (const Case& c : cases) {
    // A fresh fake clock for each case, so no case inherits another's time or pending ticks.
    ScopedFakeClock clock;
    TimerForm form(Millis(c.interval), c.enabled);
    form.tick_waits = Millis(c.tick_waits);
    // Loading after tick_waits is set means the first tick already runs with the wait.
    form.Load();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.op) {
        case Op::kAdvance:
          clock->Advance(Millis(step.ms));
          DoEvents();
          break;
        case Op::kInterval:
          form.tmrWork->SetInterval(Millis(step.ms));
          break;
        case Op::kEnable:
          form.tmrWork->SetEnabled(true);
          break;
        case Op::kDisable:
          form.tmrWork->SetEnabled(false);
          break;
        case Op::kPumpOnOtherThread:
          clock->Advance(Millis(step.ms));
          // The clock is already past the interval, but a pump on another thread must not tick the
          // timer. The next kAdvance of 0 ms pumps the window's thread, and the tick that is due
          // fires there.
          std::thread([] { DoEvents(); }).join();
          break;
        case Op::kUnload:
          // Unloading destroys the form's timer, so later advances must not tick it.
          form.Unload();
          break;
      }
      EXPECT_EQ(form.ticks, step.ticks_after) << c.why << ", step " << i;
    }
  }
}

TEST(TimerService, ManualTimersRecordAndTickOnRequest) {
  ManualTimers timers;
  // Installed before the form loads, so Load() takes its timer from ManualTimers rather than the
  // program's timers.
  ScopedTimerService use(timers);
  TimerForm form(Millis(200), false);
  EXPECT_EQ(timers.StateOf("tmrWork"), std::nullopt) << "no timer before the window loads";
  form.Load();
  EXPECT_EQ(timers.StateOf("tmrWork"), (ManualTimers::State{Millis(200), false}));
  EXPECT_FALSE(timers.Tick("tmrWork")) << "a disabled timer does not tick";

  form.tmrWork->SetEnabled(true);
  // Both changes reach the service's record, as the next check shows.
  form.tmrWork->SetInterval(Millis(300));
  EXPECT_EQ(timers.StateOf("tmrWork"), (ManualTimers::State{Millis(300), true}));
  EXPECT_TRUE(timers.Tick("tmrWork"));
  EXPECT_EQ(form.ticks, 1);

  // A tick that ticks itself again: the window's rule holds.
  form.tmrWork->OnTick([&] {
    ++form.ticks;
    timers.Tick("tmrWork");
  });
  timers.Tick("tmrWork");
  EXPECT_EQ(form.ticks, 2);

  // Still enabled, but an interval of 0 alone is enough to refuse the tick.
  form.tmrWork->SetInterval(Millis(0));
  EXPECT_FALSE(timers.Tick("tmrWork")) << "an interval of 0 does not tick";
  form.Unload();
  // The record lives only as long as the timer, so after unloading there is no state and nothing
  // to tick.
  EXPECT_EQ(timers.StateOf("tmrWork"), std::nullopt);
  EXPECT_FALSE(timers.Tick("tmrWork"));
}

TEST(TimerService, ATickMayCloseItsWindow) {
  ManualTimers timers;
  ScopedTimerService use(timers);
  TimerForm form(Millis(50), true);
  // The tick destroys its own timer while it runs. Tick() still reports the tick, and the form
  // ends up unloaded.
  form.tmrWork->OnTick([&] { form.Unload(); });
  form.Load();
  EXPECT_TRUE(timers.Tick("tmrWork"));
  EXPECT_FALSE(form.Loaded());
}

}  // namespace
}  // namespace platform::forms
