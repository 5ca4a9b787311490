// The bridge program's start-up as a real process: the config.xml it takes
// (only what root or its own user alone can change), the line that says
// which config.xml it could not open, and SIGTERM while its start-up box
// waits for an OK that nobody gives, while it waits for its endpoint, and
// once the endpoint takes requests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>

#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "platform/scoped_fd.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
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

// A bridge that waits for the endpoint another program still serves (as
// after an update) ends on SIGTERM at once with 0, leaving the name to that
// program. Here a bare socket of the test holds the name: each look of the
// waiting bridge, whether the name is still served, is a connection to it.
TEST_F(BridgeStartE2eTest, SigtermEndsAStartUpWaitingForTheEndpoint) {
  const std::string folder = env_.folder / "second";
  MakeFolder(folder);
  WriteConfig(folder + "/config.xml", 0644);
  const platform::Result<std::string> path = platform::EndpointPath("CastruneEFTApp");
  ASSERT_TRUE(path.ok()) << path.status().ToString();
  const platform::ScopedFd holder(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path->size(), sizeof address.sun_path);
  path->copy(address.sun_path, path->size());
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << *path;
  ASSERT_EQ(::listen(holder.get(), 128), 0);
  struct stat held {};
  ASSERT_EQ(::stat(path->c_str(), &held), 0);

  platform::Process& bridge = StartBridge(folder);
  pollfd look{holder.get(), POLLIN, 0};
  ASSERT_TRUE(
      platform::PumpUntil([&] { return ::poll(&look, 1, 0) > 0; }, Deadline::In(Millis(20000))))
      << "it never looked for the name: " << Errors();
  // It has found the name served and waits (for up to 10 s).
  ::kill(bridge.Id(), SIGTERM);
  bridge.Wait(Deadline::In(Millis(5000)));
  ASSERT_TRUE(bridge.Ended()) << "it waited on for the name: " << Errors();
  EXPECT_EQ(bridge.ExitCode(), 0) << Errors();
  struct stat after {};
  ASSERT_EQ(::stat(path->c_str(), &after), 0) << "the holder's socket is left";
  EXPECT_EQ(after.st_ino, held.st_ino);
}

// A signal that comes once the endpoint takes requests, before the start-up
// has ended: the request the endpoint took meanwhile is answered as one the
// add-in could not run, and the bridge exits 0. The bridge runs in a child
// of the test, its start-up held at that point until it has taken the
// signal (it then asks a box of its start-up to close).
TEST_F(BridgeStartE2eTest, ARequestTakenBeforeASigtermEndsTheStartUpIsAnswered) {
  const std::string folder = env_.folder / "bridge";
  MakeFolder(folder);
  WriteConfig(folder + "/config.xml", 0644);
  int opened[2];
  ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(opened[0]);
    // Every thread of the child blocks them: the bridge's own takes them.
    halcyra::BlockCloseSignals();
    const platform::ScopedFd taken(::eventfd(0, EFD_CLOEXEC));
    halcyra::BridgeProgramOptions options =
        bridgetesting::InProcessOptions(folder, [](const std::string&) {});
    options.close_on_signals = true;
    options.cancel_window = [&taken] {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(taken.get(), &one, sizeof one);
    };
    options.endpoint_opened = [&] {
      [[maybe_unused]] ssize_t n = ::write(opened[1], "o", 1);
      pollfd signalled{taken.get(), POLLIN, 0};
      ::poll(&signalled, 1, 20000);
    };
    ::_exit([&] {
      halcyra::BridgeProgram program(std::move(options));
      const int status = program.Start();
      return status != 0 ? status : program.Run();
    }());
  }
  ::close(opened[1]);
  testsupport::RecordingEndpoint till("till");
  ASSERT_TRUE(till.status().ok()) << till.status().ToString();
  pollfd ready{opened[0], POLLIN, 0};
  char byte = 0;
  const bool held = ::poll(&ready, 1, 20000) > 0 && ::read(opened[0], &byte, 1) == 1;
  ::close(opened[0]);
  if (held) {
    const auto sale = platform::SendCopyData("CastruneEFTApp", 1, "1|250|x|1", "till",
                                             Deadline::In(Millis(5000)));
    EXPECT_TRUE(sale.ok()) << sale.status().ToString();
  }
  ::kill(child, SIGTERM);
  const bool ended = platform::WaitForExit(child, Deadline::In(Millis(15000)));
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(held) << "the start-up never opened the endpoint";
  ASSERT_TRUE(ended) << "SIGTERM left it running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(till.WaitForMessages(1, std::chrono::seconds(5))) << "the sale is not answered";
  const platform::CopyData answer = till.Messages()[0];
  EXPECT_EQ(answer.code, 2u);
  EXPECT_EQ(answer.bytes, std::string("0|250|0|0\0", 10));
}

}  // namespace
