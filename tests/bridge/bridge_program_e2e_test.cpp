// The bridge program and the simulated till as real processes: the bridge
// without a display in a folder with its config.xml, the add-in double
// answering at once, the till program running a script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::Deadline;
using platform::Millis;

class BridgeProgramE2eTest : public ::testing::Test {
 protected:
  BridgeProgramE2eTest() { env_.Script("fixed=1\n"); }
  ~BridgeProgramE2eTest() override {
    for (platform::Process* bridge : {&bridge_, &second_})
      if (bridge->Started() && !bridge->Ended()) bridge->Kill();
  }

  // Starts a bridge in `folder` (made with its config.xml).
  void StartBridge(platform::Process& bridge, const std::string& folder) {
    std::filesystem::create_directories(folder);
    testsupport::WriteText(
        folder + "/config.xml",
        "<CONFIG><MERCHANT><NAME>Corner Shop</NAME></MERCHANT><REPORTS><REPORTDIR>" + reports_ +
            "</REPORTDIR></REPORTS><ADDIN><LIBRARY>" MERVASCO_CREDITCARD_DOUBLE_PATH
            "</LIBRARY></ADDIN><PRINTPORT><PORT>0</PORT></PRINTPORT></CONFIG>");
    platform::ProcessOptions options;
    options.working_folder = folder;
    options.error_path = folder + "/stderr.txt";
    ASSERT_TRUE(bridge.Start({HALCYRAEFTAPP_PROGRAM}, options).ok());
  }
  // Waits until the bridge's endpoint is served.
  bool Served() {
    const Deadline deadline = Deadline::In(Millis(20000));
    while (!platform::FindEndpoint("CastruneEFTApp")) {
      if (deadline.Expired()) return false;
      platform::PumpFor(Millis(20));
    }
    return true;
  }
  // Runs the till program with `script`; its exit status, output in *out.
  int RunTill(const std::string& script, std::string* out) {
    testsupport::WriteText(folder_ / "till.txt", script);
    platform::Process till;
    platform::ProcessOptions options;
    options.capture_output = true;
    if (!till.Start({TILL_SIM_PROGRAM, "--name", "till", "--script", folder_ / "till.txt",
                     "--timeout", "30"},
                    options)
             .ok())
      return -1;
    till.Wait(Deadline::In(Millis(60000)));
    *out = till.Output();
    return till.Ended() ? till.ExitCode() : -1;
  }
  // SIGTERM, then the exit status.
  int Terminate(platform::Process& bridge) {
    ::kill(bridge.Id(), SIGTERM);
    bridge.Wait(Deadline::In(Millis(15000)));
    return bridge.Ended() ? bridge.ExitCode() : -1;
  }

  bridgetesting::DoubleEnvironment env_{"bridge_e2e"};
  const testsupport::TempFolder& folder_ = env_.folder;
  const testsupport::TempFolder& runtime_ = env_.runtime;
  const std::string& reports_ = env_.reports;
  platform::Process bridge_;
  platform::Process second_;
};

TEST_F(BridgeProgramE2eTest, TheTillsScriptIsAnsweredAndSigtermEndsTheBridgeCleanly) {
  StartBridge(bridge_, folder_ / "one");
  ASSERT_TRUE(Served());
  std::string out;
  EXPECT_EQ(RunTill("sale 12.34 1 7 3\nrefund 2.50\nreport x\nwait-report\nreprint\n"
                    "offline\nsend 6 nothing\n",
                    &out),
            0)
      << out;
  for (const char* expected :
       {"1|1234|0|0", "1|250|0|0", "1|0|0|0", "X REPORT", "MERCHANT COPY", "CUSTOMER COPY"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  EXPECT_EQ(out.find("NOT FROM THE BRIDGE"), std::string::npos) << out;
  EXPECT_NE(testsupport::ReadText(folder_ / "transcript.txt")
                .find("TTransactionHook.Process type=0 amount=1234 till=Corner Shop||||"
                      "|7|3|00000001"),
            std::string::npos);

  const std::string socket = runtime_ / "eft/CastruneEFTApp";
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_EQ(Terminate(bridge_), 0);
  EXPECT_NE(::stat(socket.c_str(), &info), 0) << "the socket file is removed";
  const std::string errors = testsupport::ReadText(folder_ / "one/stderr.txt");
  EXPECT_EQ(errors.find("MERCHANT COPY"), std::string::npos) << errors;
}

TEST_F(BridgeProgramE2eTest, ASecondBridgeTakesOverOnceTheFirstStops) {
  StartBridge(bridge_, folder_ / "one");
  ASSERT_TRUE(Served());
  StartBridge(second_, folder_ / "two");
  // The second waits for the name while the first serves.
  EXPECT_EQ(second_.Wait(Deadline::In(Millis(1000))).value_or(platform::WaitResult::kEnded),
            platform::WaitResult::kTimedOut);
  EXPECT_EQ(Terminate(bridge_), 0);
  ASSERT_TRUE(Served());
  std::string out;
  EXPECT_EQ(RunTill("sale 5.00\n", &out), 0) << out;
  EXPECT_NE(out.find("1|500|0|0"), std::string::npos) << out;
  EXPECT_FALSE(second_.Ended());
  EXPECT_EQ(Terminate(second_), 0);
}

}  // namespace
