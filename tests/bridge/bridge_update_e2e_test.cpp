// The bridge's self-update end to end: an old bridge, started from an
// install folder, finds a signed update of itself on the simulated update
// server, installs it as "halcyraeftapp.update", launches it and closes;
// the new program replaces the old file, waits for the endpoint name and
// serves the till.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_updater.h"
#include "till_bridge/bridge_updater_testing.h"

namespace halcyra {
namespace {

using platform::Deadline;
using platform::Millis;
using testing::FileEntry;
using testing::Gzip;
using testing::ServedUpdate;

// The processes running the program file `path`.
std::vector<pid_t> RunningFrom(const std::string& path) {
  std::vector<pid_t> found;
  auto table = platform::OpenProcessTable();
  if (!table.ok()) return found;
  auto ids = platform::ListProcessIds(*table);
  if (ids.ok())
    for (pid_t pid : *ids) {
      auto exe = platform::ProcessExecutablePath(*table, pid);
      if (exe.ok() && *exe == path) found.push_back(pid);
    }
  ::close(*table);
  return found;
}

// Whether the bridge answers a till's report request.
bool Answers(testsupport::RecordingEndpoint& till) {
  const size_t before = till.Messages().size();
  auto sent = platform::SendCopyData("CastruneEFTApp", 2, std::string("2|1") + '\0', "till",
                                     Deadline::In(Millis(5000)));
  return sent.ok() && till.WaitForMessages(before + 1);
}

TEST(BridgeUpdateE2eTest, AnUpdatedBridgeReplacesItselfAndServesAfterTheOldOneClosed) {
  testsupport::TempFolder runtime{"rt"};
  testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path()};
  testsupport::ScopedEnv no_x{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform{"QT_QPA_PLATFORM", std::nullopt};
  sim::UpdateServerOptions served_options;
  served_options.once = {kTocName};
  ServedUpdate update(served_options);
  const std::string program = testsupport::ReadText(HALCYRAEFTAPP_PROGRAM);
  ASSERT_FALSE(program.empty());
  const std::string installed = update.install() + "/halcyraeftapp";
  testsupport::WriteText(installed, program);
  ASSERT_EQ(::chmod(installed.c_str(), 0750), 0);
  const UpdateSettings settings = update.Settings();
  testsupport::WriteText(update.install() + "/config.xml",
                         "<CONFIG><UPDATE><HOST>127.0.0.1</HOST><PORT>" +
                             std::to_string(settings.port) + "</PORT><PUBLICKEY>" +
                             settings.public_key + "</PUBLICKEY></UPDATE></CONFIG>");
  const std::string gz = Gzip(program);
  update.Serve("halcyraeftapp.gz", gz);
  update.Publish(ServedUpdate::Toc(
      FileEntry("halcyraeftapp.gz", "halcyraeftapp.update", gz) +
          "<LAUNCH><FILENAME>halcyraeftapp.update</FILENAME><NOWAIT/><CLOSEDOWN/></LAUNCH>\n",
      OwnVersionId() + 1));

  testsupport::RecordingEndpoint till{"till"};
  platform::Process old_bridge;
  platform::ProcessOptions options;
  options.working_folder = update.install();
  options.error_path = runtime / "old.txt";
  ASSERT_TRUE(old_bridge.Start({installed}, options).ok());
  EXPECT_TRUE(bridgetesting::WaitForBridgeEndpoint()) << testsupport::ReadText(runtime / "old.txt");
  EXPECT_TRUE(Answers(till)) << "the old bridge serves";

  // The check runs 2 s after start; the old program closes once the new one is launched.
  old_bridge.Wait(Deadline::In(Millis(60000)));
  ASSERT_TRUE(old_bridge.Ended()) << testsupport::ReadText(runtime / "old.txt");
  EXPECT_EQ(old_bridge.ExitCode(), 0);

  // The new program serves under the plain name, with the served bytes.
  std::vector<pid_t> running;
  const Deadline replaced = Deadline::In(Millis(20000));
  while ((running = RunningFrom(installed)).empty() && !replaced.Expired())
    platform::PumpFor(Millis(50));
  ASSERT_EQ(running.size(), 1u) << testsupport::ReadText(runtime / "old.txt");
  EXPECT_TRUE(bridgetesting::WaitForBridgeEndpoint()) << testsupport::ReadText(runtime / "old.txt");
  EXPECT_TRUE(Answers(till)) << "the new bridge serves";
  EXPECT_EQ(testsupport::ReadText(installed), program);
  for (const std::string& name : update.InstallFolderNames())
    EXPECT_TRUE(name == "halcyraeftapp" || name == "config.xml") << name << " left behind";

  platform::ProcessHandle handle;
  ASSERT_TRUE(handle.Open(running[0]).ok());
  ASSERT_TRUE(handle.Signal(SIGTERM).ok());
  EXPECT_TRUE(handle.WaitForExit(Deadline::In(Millis(15000))).value_or(false));
}

}  // namespace
}  // namespace halcyra
