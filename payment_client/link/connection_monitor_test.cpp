/*
 * Drives frmTimer on a fake clock against a scripted connection controller placed in the module
 * state. Each test counts BackgroundCheckConnection calls to pin down the 20-second period, the
 * disabled start, the pause around an exchange, and the swallowing of failures and of a missing
 * controller.
 */
#include "payment_client/link/connection_monitor.h"

#include <gtest/gtest.h>

#include <memory>

#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "platform/clock.h"

namespace qvclient {
namespace {

// Each test installs a fresh scripted controller as the process's controller before it runs.
class ConnectionMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = std::make_shared<testing::ScriptedConnectionControl>();
    QVClient::State().oConnectionControl = control_;
  }
  // Replaces the whole module state with a default one, so no controller outlives the test.
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }
  // Moves the fake clock, then pumps events so that a timer which fell due runs its handler.
  void Pass(platform::Millis d) {
    clock_->Advance(d);
    platform::DoEvents();
  }

  platform::ScopedFakeClock clock_;
  std::shared_ptr<testing::ScriptedConnectionControl> control_;
};

TEST_F(ConnectionMonitorTest, ChecksEveryTwentySecondsWhileEnabled) {
  frmTimer monitor;
  // A full minute passes before Enable, yet nothing is counted.
  Pass(platform::Millis(60000));
  EXPECT_EQ(control_->checks, 0) << "created disabled";
  monitor.Enable();
  // The first check falls exactly 20000 ms after Enable, so 19999 ms is one short.
  Pass(platform::Millis(19999));
  EXPECT_EQ(control_->checks, 0);
  Pass(platform::Millis(1));
  EXPECT_EQ(control_->checks, 1);
  Pass(platform::Millis(20000));
  EXPECT_EQ(control_->checks, 2);
  monitor.Disable();
  Pass(platform::Millis(60000));
  EXPECT_EQ(control_->checks, 2);
}

TEST_F(ConnectionMonitorTest, QuietDuringAnExchangeThenStartsAFreshInterval) {
  frmTimer monitor;
  monitor.Enable();
  {
    MonitorPausedForExchange exchange(monitor);
    // 45 seconds spans two periods, yet the paused monitor checks nothing.
    Pass(platform::Millis(45000));
    EXPECT_EQ(control_->checks, 0);
  }
  EXPECT_TRUE(monitor.Enabled());
  // Re-enabling starts the interval afresh, so the check comes a full 20000 ms after the exchange
  // ends.
  Pass(platform::Millis(19999));
  EXPECT_EQ(control_->checks, 0);
  Pass(platform::Millis(1));
  EXPECT_EQ(control_->checks, 1);

  // The guard restores only what it found, so a monitor stopped before the exchange stays stopped.
  monitor.Disable();
  { MonitorPausedForExchange exchange(monitor); }
  EXPECT_FALSE(monitor.Enabled()) << "an exchange does not start a stopped monitor";
}

TEST_F(ConnectionMonitorTest, SwallowsFailuresAndMissingController) {
  frmTimer monitor;
  monitor.Enable();
  // Failing checks are still counted as calls, and the tick keeps running afterwards.
  control_->fail_checks = true;
  Pass(platform::Millis(20000));
  Pass(platform::Millis(20000));
  EXPECT_EQ(control_->checks, 2);
  // With no controller in the module state, the tick calls nothing.
  QVClient::State().oConnectionControl.reset();
  Pass(platform::Millis(20000));
  EXPECT_EQ(control_->checks, 2);
}

}  // namespace
}  // namespace qvclient
