/*
 * Tests the download status window against a simulated download service. StateText is checked
 * across its whole table and outside it. StatusWindowTest starts the service with a script of
 * packets, files and silences, writes a profile that points at its port, and loads profile 1. It
 * then shows the window modally with manual timers. A pump hook counts the service's "silence"
 * transcript lines; for each one it ticks tmrUpdate once and runs the test's check, so progress is
 * seen at known points of the session. Afterwards the four boxes are kept in window_texts_, and
 * prompts_ holds the outcome boxes.
 */
#include "download_client/shell/status_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "download_client/shell/travoke_profile_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/timer_service.h"
#include "simulators/download_codec.h"
#include "simulators/download_sim.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Form;
using platform::forms::ManualTimers;
using platform::windows::PromptIcon;
using sim::DownloadAction;
using sim::DownloadServiceOptions;
using std::chrono::milliseconds;

// A fixed day/month/year form built from the tm fields, so row dates do not depend on the locale's
// %x. For example, 5 March 2026 gives 05/03/2026.
std::string PinnedDate(const std::tm& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  return text;
}

// The main window's list, as the status window sees it.
class FileList final : public Form {
 public:
  // Only the list view matters; the window receives it as files_ and adds rows to it.
  FileList() : Form("frmFiles") {
    Add("lstFiles", ControlKind::kListView).SetColumns({"Date", "Download Folder", "File Name"});
  }
  Control& Files() { return (*this)["lstFiles"]; }
};

TEST(StatusTextTest, EveryStateHasItsText) {
  const char* texts[] = {"IDLE",
                         "PROCESSING SET TIME REQUEST",
                         "PROCESSING CONFIG SYS VARIABLE REQUEST",
                         "PROCESSING MESSAGE REQUEST",
                         "DOWNLOADING FILE",
                         "PROCESSING SET PASSWORD REQUEST",
                         "CONNECTING TO TRAVOKE SERVER",
                         "DISCONNECTING FROM TRAVOKE SERVER",
                         "UPLOADING FILE",
                         "DOWNLOADING TMS APPLICATION...",
                         "WAITING FOR DEVICE TO REBOOT. PLEASE WAIT..."};
  // All 11 states, 0 to 10, then values below, just past and far past the table.
  for (int32_t state = 0; state <= 10; ++state)
    EXPECT_EQ(frmTravokeStatus::StateText(state), texts[state]);
  for (int32_t state : {-1, 11, 1000})
    EXPECT_EQ(frmTravokeStatus::StateText(state), "UNKNOWN") << state;
}

// Each run: profile 1 of the folder against the service, the window shown
// with manual timers. Where the service falls silent, the engine's wait
// ticks the update timer once and then runs the case's check of the window.
class StatusWindowTest : public ::testing::Test {
 protected:
  // The script runner reads the process's own objects.
  StatusWindowTest() {
    // State() is shared by the whole process, so each test starts from empty objects rather than
    // those left by an earlier test.
    state_ = TravokeClnt::ProcessObjects{};
    files_.Load();
  }
  // The script runner changes the process's folder to the download folder.
  ~StatusWindowTest() override {
    service_.Stop();
    std::filesystem::current_path(cwd_);
  }

  void Start(DownloadServiceOptions options) {
    // Every test gets a 5000 ms ack_wait, whatever it set itself.
    options.ack_wait = milliseconds(5000);
    service_.SetTranscriptSink([this](const std::string& line) {
      // The atomic counter is compared by the pump hook against the silences it has already
      // handled.
      if (line == "silence") ++silences_;
    });
    ASSERT_TRUE(service_.Start(options));
  }

  using Check = std::function<void(frmTravokeStatus& window, int tick)>;
  void Run(const Check& at_silence = {}) {
    state_.oConfig = std::make_unique<TTravokeClientConfig>();
    // Profile 1 must load from the folder the test wrote. The window takes the config through
    // state_.
    ASSERT_EQ(state_.oConfig->GetConfiguration(root_.path(), 1), 0);
    state_.lProfileId = 1;
    ManualTimers timers;
    platform::forms::ScopedTimerService use(timers);
    frmTravokeStatus window(state_, root_.path(), prompts_, files_.Files(), PinnedDate);
    int handled = 0;
    // On each pump during the engine's waits, an unhandled silence is turned into one update tick
    // and one check, numbered from 1. The previous hook is put back after the run.
    const platform::PumpHook before = platform::SetPumpHook([&] {
      if (handled < silences_.load()) {
        ++handled;
        EXPECT_TRUE(timers.Tick("tmrUpdate"));
        if (at_silence) at_silence(window, handled);
      }
    });
    // The 30 s deadline bounds a session that hangs. The load callback checks the cleared boxes
    // and the armed 300 ms start timer, then ticks it. That tick runs the whole session and closes
    // the window before Tick returns.
    platform::forms::RunModal(window, platform::Deadline::In(milliseconds(30000)), [&](Form& f) {
      EXPECT_EQ(f.Caption(), "Download Status");
      for (int i = 0; i < 4; ++i) EXPECT_EQ(f("txtTravoke", i).Text(), "");
      EXPECT_EQ(timers.StateOf("tmrStart"), (ManualTimers::State{milliseconds(300), true}));
      EXPECT_TRUE(timers.Tick("tmrStart"));
      EXPECT_EQ(timers.StateOf("tmrStart"), std::nullopt) << "closed after the session";
    });
    platform::SetPumpHook(before);
    // After the session the window is unloaded and no longer busy.
    EXPECT_FALSE(window.Loaded());
    EXPECT_FALSE(window.Busy());
    window_texts_.clear();
    // The texts are kept for checks made after the run.
    for (int i = 0; i < 4; ++i) window_texts_.push_back(window("txtTravoke", i).Text());
  }

  std::string Bytes(size_t n) const { return std::string(n, 'x'); }
  std::string Work(const std::string& name = "") const { return root_ / "work/" + name; }

  std::filesystem::path cwd_ = std::filesystem::current_path();
  testsupport::TempFolder root_{"dlstatus"};
  TravokeClnt::ProcessObjects& state_ = TravokeClnt::State();
  platform::windows::ScriptedPrompts prompts_;
  sim::DownloadService service_;
  std::atomic<int> silences_{0};
  FileList files_;
  std::vector<std::string> window_texts_;
};

// One session watched at three silences: half a file; a file of size 0
// after it (the bar keeps its value); four files between two ticks (rows
// in the engine's order, consecutive keys) and a file reporting more bytes
// than its size (the bar stays). Its close then fails the session.
TEST_F(StatusWindowTest, ProgressRowsAndAFailedSession) {
  // A row already in the list makes the session's keys start at 2K.
  files_.Files().AddRow("1K", {"01/01/2026 00:00:00", "/old/", "kept.txt"});
  DownloadServiceOptions options;
  // Three silences, one per tick: half.bin at 50 of 100 bytes, just after empty.bin opens, and
  // big.bin reporting 20 of 10 bytes.
  options.script = {DownloadAction::Packet(sim::OpenFilePacket("half.bin", 100)),
                    DownloadAction::Packet(sim::WriteBlockPacket(0, Bytes(50))),
                    DownloadAction::Silence(milliseconds(200)),
                    DownloadAction::Packet(sim::WriteBlockPacket(50, Bytes(50))),
                    DownloadAction::Packet("C"),
                    DownloadAction::Packet(sim::OpenFilePacket("empty.bin", 0)),
                    DownloadAction::Silence(milliseconds(200)),
                    DownloadAction::Packet("C"),
                    DownloadAction::File("a.txt", "a"),
                    DownloadAction::File("b.txt", "b"),
                    DownloadAction::File("c.txt", "c"),
                    DownloadAction::Packet(sim::OpenFilePacket("big.bin", 10)),
                    DownloadAction::Packet(sim::WriteBlockPacket(0, Bytes(20))),
                    DownloadAction::Silence(milliseconds(200)),
                    DownloadAction::Packet("C")};
  Start(options);
  shelltest::WriteTestProfile(root_.path(), service_.Port());
  std::vector<int> bars;
  Run([&](frmTravokeStatus& w, int tick) {
    Control& bar = w["ProgressBar1"];
    bars.push_back(bar.Value());
    EXPECT_EQ(bar.Maximum(), 100);
    EXPECT_EQ(w("txtTravoke", 0).Text(), "DOWNLOADING FILE") << tick;
    EXPECT_EQ(w("txtTravoke", 1).Text(), Work()) << tick;
    const char* names[] = {"half.bin", "empty.bin", "big.bin"};
    const char* sizes[] = {"100", "0", "10"};
    EXPECT_EQ(w("txtTravoke", 2).Text(), names[tick - 1]);
    EXPECT_EQ(w("txtTravoke", 3).Text(), sizes[tick - 1]);
    const int rows[] = {1, 2, 6};
    EXPECT_EQ(files_.Files().RowCount(), rows[tick - 1]) << tick;
    EXPECT_TRUE(w.Busy());
    EXPECT_FALSE(w.Unload()) << "no close while the session runs";
    EXPECT_TRUE(w.Loaded());
  });
  // The bar reads 50 at every tick: 50/100 for half.bin, then unchanged through the size-0 file
  // and through the 200 percent share.
  EXPECT_EQ(bars, (std::vector<int>{50, 50, 50}));
  const auto& rows = files_.Files().Rows();
  ASSERT_EQ(rows.size(), 6u);
  const std::regex when(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
  const char* names[] = {"half.bin", "empty.bin", "a.txt", "b.txt", "c.txt"};
  // Row 0 is the one the test added. Rows 1 to 5 are the session's, keyed 2K to 6K. big.bin is
  // never counted as downloaded.
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, std::to_string(i + 1) + "K");
    ASSERT_EQ(rows[i].cells.size(), 3u);
    EXPECT_TRUE(std::regex_match(rows[i].cells[0], when)) << rows[i].cells[0];
    EXPECT_EQ(rows[i].cells[1], Work());
    EXPECT_EQ(rows[i].cells[2], names[i - 1]);
  }
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  const auto& box = prompts_.Asked()[0];
  EXPECT_EQ(box.icon, PromptIcon::kWarning);
  EXPECT_EQ(box.text.rfind("Communications with Travoke Server failed.\r\n", 0), 0u) << box.text;
  // 44 is the length of kFailed plus CRLF, so the rest must be exactly the engine's message.
  EXPECT_EQ(box.text.size() > 44, true) << "the engine's message follows";
  EXPECT_EQ(box.text.substr(44), state_.oProtocol->strErrorMessage());
}

TEST_F(StatusWindowTest, CancelEndsInTheFailureBox) {
  DownloadServiceOptions options;
  options.script = {DownloadAction::Packet(sim::OpenFilePacket("half.bin", 100)),
                    DownloadAction::Silence(milliseconds(200)),
                    DownloadAction::Packet(sim::WriteBlockPacket(0, Bytes(100))),
                    DownloadAction::Packet("C"), DownloadAction::Packet("S")};
  Start(options);
  shelltest::WriteTestProfile(root_.path(), service_.Port());
  // Cancel is pressed at the single silence. The session then fails with the engine's abort
  // message.
  Run([](frmTravokeStatus& w, int) { w["cmdCancel"].Click(); });
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text,
            "Communications with Travoke Server failed.\r\nCommunications aborted by user");
  EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kWarning);
}

// A script flagged in the profile, its digest allowed, served with "S".
class StatusScriptTest : public StatusWindowTest {
 protected:
  // Writes ran.txt in the current folder, which the script runner sets to the download folder.
  const std::string kScript = "echo ran > ran.txt\n";
  void Serve(DownloadServiceOptions::Transport transport, std::vector<std::string> extra) {
    DownloadServiceOptions options;
    options.transport = transport;
    options.script = {DownloadAction::File("run.sh", kScript), DownloadAction::Packet("S")};
    Start(options);
    extra.insert(extra.end(), {"ScriptFileName=run.sh", "ExecuteScriptFile=TRUE"});
    // The profile flags run.sh for execution and lists its SHA-256 as entry 1 of the scripts
    // section, so the runner accepts it.
    shelltest::WriteTestProfile(root_.path(), service_.Port(), extra,
                                {"[SCRIPTS]", "1=" + shelltest::Sha256Of(kScript, root_ / "sum")});
  }
  void ExpectOnlyTheSuccessBox() {
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].text,
              "Communications with Travoke Server completed successfully");
    EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kInformation);
  }
};

TEST_F(StatusScriptTest, ModeZeroShowsTheScriptStepThenTheSuccessBox) {
  Serve(DownloadServiceOptions::Transport::kTcp, {});
  Run();
  // No silence occurs, so no update tick overwrites what RunSession wrote for the script step, and
  // the size box stays empty from Form_Load.
  EXPECT_EQ(window_texts_,
            (std::vector<std::string>{"PROCESSING DOWNLOADED SCRIPT FILE...PLEASE WAIT",
                                      root_ / "work", "run.sh", ""}));
  // The client log is printed when the script did not run.
  EXPECT_EQ(testsupport::ReadText(Work("ran.txt")), "ran\n")
      << testsupport::ReadText(root_ / "log/TravokeClient.log");
  // RunSession points strConfigFileDir at the window's config folder, where the allow-list is
  // read.
  EXPECT_EQ(state_.strConfigFileDir, root_.path());
  ExpectOnlyTheSuccessBox();
}

TEST_F(StatusScriptTest, TheSerialModeShowsOnlyTheSuccessBox) {
  // In mode 1 over a pseudo-terminal the script is downloaded into I/1 but not run, because only
  // mode 0 runs scripts.
  Serve(DownloadServiceOptions::Transport::kPseudoTerminal, {"Mode=1"});
  // COM7 is mapped to the simulator's device for the length of this test.
  testsupport::ScopedEnv devices("EFT_SERIAL_DEVICES", "COM7=" + service_.Device());
  Run();
  EXPECT_NE(window_texts_[0], "PROCESSING DOWNLOADED SCRIPT FILE...PLEASE WAIT");
  EXPECT_TRUE(std::filesystem::exists(Work("I/1/run.sh")));
  EXPECT_FALSE(std::filesystem::exists(Work("I/1/ran.txt")));
  ExpectOnlyTheSuccessBox();
}

}  // namespace
}  // namespace travoke
