// The bridge program's start-up as a real process: the config.xml it takes
// (only what root or its own user alone can change), the line that says
// which config.xml it could not open, and SIGTERM while its start-up box
// waits for an OK that nobody gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>

#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::Deadline;
using platform::Millis;

class BridgeStartE2eTest : public ::testing::Test {
 protected:
  ~BridgeStartE2eTest() override {
    for (platform::Process& bridge : bridges_)
      if (bridge.Started() && !bridge.Ended()) bridge.Kill();
  }

  static void MakeFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
  }
  static void WriteConfig(const std::string& path, mode_t mode) {
    testsupport::WriteText(path,
                           "<CONFIG><ADDIN><LIBRARY>" MERVASCO_CREDITCARD_DOUBLE_PATH
                           "</LIBRARY></ADDIN><PRINTPORT><PORT>0</PORT></PRINTPORT></CONFIG>");
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  // A bridge started in `folder`, its standard error in "stderr.txt" of
  // the test's folder.
  platform::Process& StartBridge(const std::string& folder) {
    platform::ProcessOptions options;
    options.working_folder = folder;
    options.error_path = errors_path_;
    platform::Process& bridge = bridges_.emplace_back();
    EXPECT_TRUE(bridge.Start({HALCYRAEFTAPP_PROGRAM}, options).ok());
    return bridge;
  }
  std::string Errors() const { return testsupport::ReadText(errors_path_); }
  // Whether the main thread of `bridge` has blocked SIGTERM: its program
  // has begun, and takes the signal itself from then on.
  static bool BlocksSigterm(const platform::Process& bridge) {
    std::istringstream status(
        testsupport::ReadText("/proc/" + std::to_string(bridge.Id()) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    }
    return false;
  }

  bridgetesting::DoubleEnvironment env_{"bridge_start"};
  const std::string errors_path_ = env_.folder / "stderr.txt";
  std::deque<platform::Process> bridges_;
};

// config.xml names the add-in library and the users let in: the bridge
// starts only on one that root or its own user alone can change, and
// otherwise exits 1 with one line naming it and why.
TEST_F(BridgeStartE2eTest, AConfigurationOthersCanChangeIsRefusedWithExit1AndNamed) {
  const testsupport::ScopedUser other("eftbcfg");
  const std::string at = env_.folder.path();
  const std::string other_uid = std::to_string(other.uid());
  // Each places config.xml in `folder` and gives why it is refused ("" when
  // the bridge serves).
  const struct {
    const char* placement;
    std::function<std::string(const std::string& folder, const std::string& config)> place;
    bool other_user = false;
  } cases[] = {
      {"the normal placement",
       [](const std::string&, const std::string& config) {
         WriteConfig(config, 0640);
         return std::string();
       }},
      {"writable by all (0666)",
       [](const std::string&, const std::string& config) {
         WriteConfig(config, 0666);
         return "file " + config + " is writable by group or others";
       }},
      {"owned by another user",
       [&](const std::string&, const std::string& config) {
         WriteConfig(config, 0644);
         EXPECT_EQ(::chown(config.c_str(), other.uid(), other.gid()), 0);
         return "file " + config + " is owned by uid " + other_uid;
       },
       true},
      {"in another user's folder",
       [&](const std::string& folder, const std::string& config) {
         WriteConfig(config, 0644);
         EXPECT_EQ(::chown(folder.c_str(), other.uid(), other.gid()), 0);
         return "folder " + folder + " is owned by uid " + other_uid;
       },
       true},
  };
  std::string skipped;
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    if (c.other_user && !other.ok()) {
      skipped += std::string(" ") + c.placement + ";";
      continue;
    }
    const std::string folder = at + "/bridge" + std::to_string(round++);
    const std::string config = folder + "/config.xml";
    MakeFolder(folder);
    const std::string why = c.place(folder, config);
    platform::Process& bridge = StartBridge(folder);
    if (why.empty()) {
      ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint()) << Errors();
      ::kill(bridge.Id(), SIGTERM);
      bridge.Wait(Deadline::In(Millis(15000)));
      ASSERT_TRUE(bridge.Ended());
      EXPECT_EQ(bridge.ExitCode(), 0) << Errors();
      continue;
    }
    bridge.Wait(Deadline::In(Millis(15000)));
    ASSERT_TRUE(bridge.Ended()) << "it served instead: " << Errors();
    EXPECT_EQ(bridge.ExitCode(), 1);
    EXPECT_EQ(Errors(), "halcyraeftapp: configuration file " + config + " refused: " + why +
                            ": Operation not permitted\n");
    EXPECT_FALSE(platform::FindEndpoint("CastruneEFTApp")) << "nothing served";
  }
  if (!skipped.empty()) GTEST_SKIP() << other.why() << "; not tried:" << skipped;
}

// Without config.xml, on Qt's offscreen platform as a service runs it: the
// bridge says which file it tried, its box "Unable to open configuration
// file" waits for an OK nobody gives, and SIGTERM still ends it with 0.
// Every line it writes on standard error, Qt's own included, is its own.
TEST_F(BridgeStartE2eTest, WithoutConfigurationItNamesThePathAndSigtermEndsItsStartUp) {
  const testsupport::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const testsupport::ScopedEnv sanitizer("TSAN_OPTIONS", bridgetesting::QtSanitizerOptions());
  const std::string folder = env_.folder / "empty";
  MakeFolder(folder);
  platform::Process& bridge = StartBridge(folder);
  const std::string said = "halcyraeftapp: cannot open configuration file " + folder +
                           "/config.xml: open " + folder +
                           "/config.xml: No such file or directory\n";
  ASSERT_TRUE(platform::PumpUntil([&] { return Errors().find(said) != std::string::npos; },
                                  Deadline::In(Millis(20000))))
      << Errors();

  ::kill(bridge.Id(), SIGTERM);
  bridge.Wait(Deadline::In(Millis(15000)));
  ASSERT_TRUE(bridge.Ended()) << "SIGTERM left it waiting: " << Errors();
  EXPECT_EQ(bridge.ExitCode(), 0) << Errors();
  std::istringstream lines(Errors());
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("halcyraeftapp: ", 0), 0u) << line;
}

// A bridge that waits for the endpoint another bridge still serves (as after
// an update) ends on SIGTERM at once with 0, the first serving on.
TEST_F(BridgeStartE2eTest, SigtermEndsAStartUpWaitingForTheEndpoint) {
  for (const char* name : {"first", "second"}) {
    MakeFolder(env_.folder / name);
    WriteConfig(env_.folder / name + "/config.xml", 0644);
  }
  platform::Process& first = StartBridge(env_.folder / "first");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint()) << Errors();
  platform::Process& second = StartBridge(env_.folder / "second");
  // It waits for the name (for up to 10 s) while the first serves.
  ASSERT_TRUE(
      platform::PumpUntil([&] { return BlocksSigterm(second); }, Deadline::In(Millis(5000))));
  ::kill(second.Id(), SIGTERM);
  second.Wait(Deadline::In(Millis(5000)));
  ASSERT_TRUE(second.Ended()) << "it waited on for the name: " << Errors();
  EXPECT_EQ(second.ExitCode(), 0) << Errors();
  EXPECT_FALSE(first.Ended());
  EXPECT_TRUE(bridgetesting::WaitForBridgeEndpoint(Millis(0))) << "the first serves on";
}

}  // namespace
