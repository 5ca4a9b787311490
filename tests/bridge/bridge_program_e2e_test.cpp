// The bridge program and the simulated till as real processes: the bridge
// without a display in a folder with its config.xml, the add-in double
// answering at once (or holding a sale), the till program running a script
// (as a user of its own where the test needs one), tills of the test's own
// where many must wait at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/preload.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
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

  // Starts a bridge in `folder` (made with its config.xml, `extra` settings
  // in its root).
  void StartBridge(platform::Process& bridge, const std::string& folder,
                   const std::string& extra = "") {
    std::filesystem::create_directories(folder);
    testsupport::WriteText(
        folder + "/config.xml",
        "<CONFIG><MERCHANT><NAME>Corner Shop</NAME></MERCHANT><REPORTS><REPORTDIR>" + reports_ +
            "</REPORTDIR></REPORTS><ADDIN><LIBRARY>" MERVASCO_CREDITCARD_DOUBLE_PATH
            "</LIBRARY></ADDIN><PRINTPORT><PORT>0</PORT></PRINTPORT>" +
            extra + "</CONFIG>");
    platform::ProcessOptions options;
    options.working_folder = folder;
    options.error_path = folder + "/stderr.txt";
    ASSERT_TRUE(bridge.Start({HALCYRAEFTAPP_PROGRAM}, options).ok());
  }
  // Runs the till program with `script` (as `user`, when given); its exit
  // status, output in *out.
  int RunTill(const std::string& script, std::string* out,
              const testsupport::ScopedUser* user = nullptr, int timeout_seconds = 10) {
    testsupport::WriteText(folder_ / "till.txt", script);
    ::chmod((folder_ / "till.txt").c_str(), 0644);
    platform::Process till;
    platform::ProcessOptions options;
    options.capture_output = true;
    std::vector<std::string> argv{TILL_SIM_PROGRAM,
                                  "--name",
                                  "till",
                                  "--script",
                                  folder_ / "till.txt",
                                  "--timeout",
                                  std::to_string(timeout_seconds)};
    if (user != nullptr) argv = user->RunAs(argv);
    if (!till.Start(argv, options).ok()) return -1;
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
  // The double's calls of TTransactionHook.Process so far.
  size_t Sales() {
    const std::string transcript = testsupport::ReadText(folder_ / "transcript.txt");
    size_t count = 0;
    for (size_t at = transcript.find("TTransactionHook.Process"); at != std::string::npos;
         at = transcript.find("TTransactionHook.Process", at + 1))
      ++count;
    return count;
  }
  // Sends a sale of `amount` as till `from`: taken at once.
  void Sale(const std::string& from, int amount) {
    const auto taken =
        platform::SendCopyData("CastruneEFTApp", 1, "1|" + std::to_string(amount) + "|x|1", from,
                               Deadline::In(Millis(5000)));
    ASSERT_TRUE(taken.ok()) << taken.status().ToString();
  }
  // Holds each sale (after its merchant copy) until the file "release" exists.
  std::string HoldSales() {
    const std::string release = folder_ / "release";
    env_.Script("fixed=1\nhold=" + release + "\nhold_ms=60000\n");
    return release;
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
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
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

// On a file system that refuses the no-replace rename the add-in publishes
// its report by a link: the report reaches the till all the same.
TEST_F(BridgeProgramE2eTest, AReportPublishedByALinkReachesTheTill) {
  {
    const testsupport::ScopedEnv preload("LD_PRELOAD",
                                         testsupport::PreloadList(NO_REPLACE_REFUSED_LIBRARY));
    StartBridge(bridge_, folder_ / "one");
  }
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
  ASSERT_NE(testsupport::ReadText("/proc/" + std::to_string(bridge_.Id()) + "/maps")
                .find(NO_REPLACE_REFUSED_LIBRARY),
            std::string::npos)
      << "the bridge runs with the rename refused";
  std::string out;
  EXPECT_EQ(RunTill("report x\nwait-report\n", &out), 0) << out;
  EXPECT_NE(out.find("X REPORT"), std::string::npos) << out;
  EXPECT_EQ(Terminate(bridge_), 0);
}

TEST_F(BridgeProgramE2eTest, ASecondBridgeTakesOverOnceTheFirstStops) {
  StartBridge(bridge_, folder_ / "one");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
  StartBridge(second_, folder_ / "two");
  // The second waits for the name while the first serves.
  EXPECT_EQ(second_.Wait(Deadline::In(Millis(1000))).value_or(platform::WaitResult::kEnded),
            platform::WaitResult::kTimedOut);
  EXPECT_EQ(Terminate(bridge_), 0);
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
  std::string out;
  EXPECT_EQ(RunTill("sale 5.00\n", &out), 0) << out;
  EXPECT_NE(out.find("1|500|0|0"), std::string::npos) << out;
  EXPECT_FALSE(second_.Ended());
  EXPECT_EQ(Terminate(second_), 0);
}

// SIGTERM: the sale in progress runs to its end; the twenty queued behind
// it never start, and each of their tills is answered at once as a sale the
// add-in could not run; then the bridge closes as usual.
TEST_F(BridgeProgramE2eTest, SigtermAnswersTheQueuedTillsAtOnceAndTheSaleInProgressEnds) {
  const std::string release = HoldSales();
  StartBridge(bridge_, folder_ / "one", "<CloseWaitSeconds>5</CloseWaitSeconds>");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
  std::vector<std::unique_ptr<testsupport::RecordingEndpoint>> tills;
  for (int i = 0; i <= 20; ++i)
    tills.push_back(std::make_unique<testsupport::RecordingEndpoint>("till" + std::to_string(i)));
  Sale("till0", 100);
  ASSERT_TRUE(platform::PumpUntil([&] { return Sales() == 1; }, Deadline::In(Millis(20000))));
  for (int i = 1; i <= 20; ++i) Sale("till" + std::to_string(i), i * 100);

  ::kill(bridge_.Id(), SIGTERM);
  const Deadline bound = Deadline::In(Millis((5 + 2) * 1000));
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(tills[i]->WaitForMessages(1, std::chrono::seconds(5))) << "till" << i;
    const platform::CopyData answer = tills[i]->Messages()[0];
    EXPECT_EQ(answer.code, 2u);
    EXPECT_EQ(answer.bytes, "0|" + std::to_string(i * 100) + "|0|0" + std::string(1, '\0'));
  }
  testsupport::WriteText(release, "");
  bridge_.Wait(bound);
  ASSERT_TRUE(bridge_.Ended()) << "the bridge ran past CloseWaitSeconds + 2 s";
  EXPECT_EQ(bridge_.ExitCode(), 0);
  EXPECT_EQ(Sales(), 1u) << "no sale started after the signal";
  bool answered = false;
  for (const platform::CopyData& message : tills[0]->Messages())
    answered = answered || (message.code == 2 && message.bytes == std::string("1|100|0|0\0", 10));
  EXPECT_TRUE(answered) << "the sale in progress ended with its own answer";
  struct stat info {};
  EXPECT_NE(::stat((runtime_ / "eft/CastruneEFTApp").c_str(), &info), 0);
}

// A second signal ends the bridge at once, the sale in progress or not.
TEST_F(BridgeProgramE2eTest, ASecondSignalEndsTheBridgeAtOnceWithStatus1) {
  HoldSales();
  StartBridge(bridge_, folder_ / "one");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());
  testsupport::RecordingEndpoint first("till0");
  testsupport::RecordingEndpoint queued("till1");
  Sale("till0", 100);
  ASSERT_TRUE(platform::PumpUntil([&] { return Sales() == 1; }, Deadline::In(Millis(20000))));
  Sale("till1", 200);
  ::kill(bridge_.Id(), SIGTERM);
  ASSERT_TRUE(queued.WaitForMessages(1, std::chrono::seconds(5))) << "the first signal was taken";
  ::kill(bridge_.Id(), SIGINT);
  bridge_.Wait(Deadline::In(Millis(2000)));
  ASSERT_TRUE(bridge_.Ended());
  EXPECT_EQ(bridge_.ExitCode(), 1);
  EXPECT_NE(testsupport::ReadText(folder_ / "one/stderr.txt").find("a second signal"),
            std::string::npos);
}

TEST_F(BridgeProgramE2eTest, UnknownArgumentsPrintTheUsageOnStandardErrorAndExit2) {
  const std::string folder = folder_ / "args";
  std::filesystem::create_directories(folder);
  testsupport::WriteText(folder + "/config.xml", "<CONFIG/>");
  for (const char* argument : {"-h", "--bogus"}) {
    platform::Process bridge;
    platform::ProcessOptions options;
    options.working_folder = folder;
    options.output_path = folder + "/stdout.txt";
    options.error_path = folder + "/stderr.txt";
    ASSERT_TRUE(bridge.Start({HALCYRAEFTAPP_PROGRAM, argument}, options).ok());
    bridge.Wait(Deadline::In(Millis(5000)));
    if (!bridge.Ended()) bridge.Kill();
    ASSERT_TRUE(bridge.Ended()) << argument << ": it served instead";
    EXPECT_EQ(bridge.ExitCode(), 2) << argument;
    const std::string errors = testsupport::ReadText(folder + "/stderr.txt");
    EXPECT_NE(errors.find(std::string("unknown argument \"") + argument + "\""), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("usage: halcyraeftapp"), std::string::npos) << errors;
    EXPECT_EQ(testsupport::ReadText(folder + "/stdout.txt"), "") << argument;
  }
}

// SECURITY/ALLOWUID naming a till's user: a till of that user reaches the
// bridge run as root and gets its answer; a till of a third user is
// refused and the bridge says so.
TEST_F(BridgeProgramE2eTest, AnAllowedUsersTillIsServedAndAThirdUsersIsRefusedAndLogged) {
  const testsupport::ScopedUser allowed("eftba");
  if (!allowed.ok()) GTEST_SKIP() << "a till of another user: " << allowed.why();
  const testsupport::ScopedUser third("eftbt");
  ASSERT_TRUE(third.ok()) << third.why();
  // The users' way to the runtime folder and the script.
  for (const std::string& folder : {runtime_.path(), folder_.path()})
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  StartBridge(bridge_, folder_ / "one",
              "<SECURITY><ALLOWUID>" + std::to_string(::geteuid()) + "</ALLOWUID><ALLOWUID>" +
                  std::to_string(allowed.uid()) + "</ALLOWUID></SECURITY>");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());

  std::string out;
  EXPECT_EQ(RunTill("sale 12.34\n", &out, &allowed), 0) << out;
  EXPECT_NE(out.find("1|1234|0|0"), std::string::npos) << out;
  EXPECT_NE(out.find("MERCHANT COPY"), std::string::npos) << out;
  EXPECT_EQ(out.find("NOT FROM THE BRIDGE"), std::string::npos) << out;

  EXPECT_NE(RunTill("sale 5.00\n", &out, &third), 0) << out;
  EXPECT_NE(out.find("request failed"), std::string::npos) << out;
  EXPECT_EQ(Sales(), 1u) << "the third user's sale never ran";
  EXPECT_NE(testsupport::ReadText(folder_ / "one/stderr.txt")
                .find("refused a message from uid " + std::to_string(third.uid())),
            std::string::npos);
  EXPECT_EQ(Terminate(bridge_), 0);
}

// A till of an allowed user that the bridge could not hand a folder for
// its endpoint (as a bridge not run as root cannot) would have its sale run
// with no way to answer it: the sale is refused and runs nothing.
TEST_F(BridgeProgramE2eTest, AnAllowedUsersSaleThatCannotBeAnsweredRunsNothing) {
  const testsupport::ScopedUser allowed("eftbn");
  if (!allowed.ok()) GTEST_SKIP() << "a till of another user: " << allowed.why();
  for (const std::string& folder : {runtime_.path(), folder_.path()})
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  // Where the bridge would make that user's folder, something else is.
  const std::string uid = std::to_string(allowed.uid());
  ASSERT_EQ(::mkdir((runtime_ / "eft").c_str(), 0700), 0);
  testsupport::WriteText(runtime_ / ("eft/.uid-" + uid), "");
  StartBridge(bridge_, folder_ / "one",
              "<SECURITY><ALLOWUID>" + std::to_string(::geteuid()) + "</ALLOWUID><ALLOWUID>" + uid +
                  "</ALLOWUID></SECURITY>");
  ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint());

  std::string out;
  EXPECT_NE(RunTill("sale 5.00\n", &out, &allowed, 1), 0) << out;
  const std::string refused =
      "refused a request from \"till\" of uid " + uid + " (its answer cannot reach it";
  EXPECT_TRUE(platform::PumpUntil(
      [&] {
        return testsupport::ReadText(folder_ / "one/stderr.txt").find(refused) != std::string::npos;
      },
      Deadline::In(Millis(10000))))
      << testsupport::ReadText(folder_ / "one/stderr.txt");
  EXPECT_EQ(Sales(), 0u) << "the sale never ran";
  EXPECT_EQ(Terminate(bridge_), 0);
}

}  // namespace
