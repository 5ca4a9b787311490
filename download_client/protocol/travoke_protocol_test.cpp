#include "download_client/protocol/travoke_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "download_client/protocol/session_testing.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/version.h"
#include "simulators/download_sim.h"
#include "tests/support/local_time.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using sim::DownloadAction;
using sim::DownloadServiceOptions;
using std::chrono::milliseconds;
using testsupport::FileTree;
using testsupport::ReadText;
using testsupport::WriteText;

constexpr int kBlock = 512;

std::string Binary(size_t size) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 7 + 3) % 256);
  // The link's control bytes, inside the data.
  if (size > 8) data.replace(2, 5, std::string("\x02\x03\x05\x06\x15", 5));
  return data;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A wall clock fixed at one moment; everything else from the system clock,
// so the session's real waits are unchanged.
class FixedWallClock final : public platform::Clock {
 public:
  explicit FixedWallClock(std::time_t when) : wall_(platform::WallClock::from_time_t(when)) {}
  platform::MonoClock::time_point Now() override { return system_.Now(); }
  platform::WallClock::time_point WallNow() override { return wall_; }
  void SleepFor(platform::Millis d) override { system_.SleepFor(d); }
  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override {
    return system_.Poll(fds, count, timeout);
  }

 private:
  platform::SystemClock system_;
  platform::WallClock::time_point wall_;
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : config_(LoopbackProfile(root_ / "work", kBlock, 0)) {
    config_.strLogFilePath = root_ / "log";
    config_.strLogFileName = "TravokeClient.log";
    config_.bLoggingEnabled = true;
    config_.strReleaseTitle = "Rel 3";
    config_.strConfigTitle = "Cfg A";
  }

  // Starts the service and runs one session against it.
  int32_t Run(DownloadServiceOptions options = {}) {
    std::string error;
    if (!service_.Start(options, &error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    std::optional<testsupport::ScopedEnv> devices;
    if (options.transport == DownloadServiceOptions::Transport::kPseudoTerminal) {
      config_.lOperatingMode = 1;
      devices.emplace("EFT_SERIAL_DEVICES", "COM7=" + service_.Device());
    } else {
      config_.lServerPort1 = service_.Port();
    }
    const int32_t result = protocol_.DoTravokeProtocol(config_, root_.path(), 1);
    service_.Stop();
    return result;
  }

  // Runs one session of `protocol` against a service of its own that plays
  // `actions`.
  int32_t RunWith(TTravokeProtocol& protocol, std::vector<DownloadAction> actions) {
    sim::DownloadService service;
    std::string error;
    if (!service.Start(Script(std::move(actions)), &error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    config_.lServerPort1 = service.Port();
    const int32_t result = protocol.DoTravokeProtocol(config_, root_.path(), 1);
    service.Stop();
    return result;
  }

  DownloadServiceOptions Script(std::vector<DownloadAction> actions) {
    DownloadServiceOptions options;
    options.ack_wait = milliseconds(3000);
    options.script = std::move(actions);
    return options;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(root_ / "log/TravokeClient.log"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  bool Logged(const std::string& text) const {
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  std::string Work(const std::string& name = {}) const { return root_ / "work/" + name; }

  void ExpectFailure(int32_t code, const std::string& text) {
    EXPECT_EQ(protocol_.lErrorCode(), code);
    EXPECT_EQ(protocol_.strErrorMessage(), text);
  }

  testsupport::TempFolder root_{"dlsession"};
  TTravokeClientConfig config_;
  TTravokeProtocol protocol_;
  sim::DownloadService service_;
};

// The files of a served folder arrive whole over TCP and over a serial line;
// the request carries the profile's fields.
TEST_F(SessionTest, ServedFolderArrivesByteForByte) {
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    testsupport::TempFolder served("served");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a-empty.dat", ""}, {"b-blocks.bin", Binary(3 * kBlock)}, {"c-odd.bin", Binary(1300)}};
    for (const auto& [name, data] : files) WriteText(served / name, data);
    DownloadServiceOptions options;
    options.serve_folder = served.path();
    if (serial) {
      options.transport = DownloadServiceOptions::Transport::kPseudoTerminal;
      options.baud_rate = 0;
    }
    protocol_.bCancelComms = false;
    ASSERT_EQ(Run(options), 0) << protocol_.strErrorMessage();
    const std::string folder = serial ? Work("I/1/") : Work();
    EXPECT_EQ(protocol_.strBaseFolder(), Work());
    EXPECT_EQ(protocol_.lCurrentState(), kStateSuccessful);
    ASSERT_EQ(protocol_.lNumFilesDownloaded(), 3);
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(protocol_.GetFileNameFromDownloadArray(static_cast<int32_t>(i)), files[i].first);
      EXPECT_EQ(protocol_.GetFolderFromDownloadArray(static_cast<int32_t>(i)), folder);
      EXPECT_EQ(ReadText(folder + files[i].first), files[i].second) << files[i].first;
      EXPECT_FALSE(Exists(folder + files[i].first + ".part"));
    }
    const auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], serial ? "VFI,VX520,XDL,F,EFTAPP,T0001,EP7,512,4096,PT42"
                                  : "VFI,VX520,XDL,F,EFTAPP,T0001,EP7,512,4096,PT42,Rel 3,Cfg A");
    EXPECT_TRUE(Logged(platform::FormatText("Travoke Client v{}.{}.{}", platform::kVersionMajor,
                                            platform::kVersionMinor, platform::kVersionRevision)));
    EXPECT_TRUE(Logged("Travoke Profile=1"));
    EXPECT_TRUE(Logged("Travoke Application=EFTAPP"));
    EXPECT_TRUE(Logged("Downloaded file=" + folder + "c-odd.bin, filesize=1300"));
  }
}

TEST_F(SessionTest, PacketsOfEveryKindSetTheirStates) {
  config_.lDownloadType = 1;
  ASSERT_EQ(
      Run(Script({DownloadAction::Packet("T20260101120000"), DownloadAction::Packet("Psecret"),
                  DownloadAction::Packet("Lterm\x1c"
                                         "42"),
                  DownloadAction::Packet("Lmode\x1c"
                                         "2"),
                  DownloadAction::Packet("MHello there"), DownloadAction::Packet("S")})),
      0)
      << protocol_.strErrorMessage();
  EXPECT_EQ(ReadText(Work("config.sys")), "term=42\r\nmode=2\r\n");
  EXPECT_EQ(protocol_.strStatusMessage(), "Hello there");
  EXPECT_EQ(protocol_.lCurrentState(), kStateSuccessful);
  EXPECT_EQ(protocol_.lNumFilesDownloaded(), 0);
  EXPECT_NE(service_.Requests().at(0).find(",XDL,P,"), std::string::npos);
}

TEST_F(SessionTest, TheSetPasswordTextNeverReachesThePacketLog) {
  config_.bLogProcessingPackets = true;
  config_.bLogControlPackets = true;
  ASSERT_EQ(Run(Script({DownloadAction::Packet("PSecret-Word"), DownloadAction::Packet("MShown"),
                        DownloadAction::Packet("pSecret-Word2"), DownloadAction::Packet("S")})),
            0);
  EXPECT_EQ(protocol_.lCurrentState(), kStateSuccessful);
  EXPECT_TRUE(Logged("MShown"));
  EXPECT_FALSE(Logged("Secret-Word"));
  EXPECT_TRUE(Logged("P***********"));
  EXPECT_TRUE(Logged("p************"));
}

TEST_F(SessionTest, SuccessAtOnceGivesAnEmptyList) {
  ASSERT_EQ(Run(Script({DownloadAction::Packet("S")})), 0);
  EXPECT_EQ(protocol_.lNumFilesDownloaded(), 0);
  EXPECT_EQ(protocol_.lCurrentState(), kStateSuccessful);
  EXPECT_EQ(testsupport::FilesIn(Work()), std::vector<std::string>{});
}

TEST_F(SessionTest, EndingPacketsFailAndKeepWhatCame) {
  struct Case {
    std::string packet;
    int32_t code;
    std::string text;
  };
  for (const Case& c : {Case{"U", 1000030, "Travoke download failed."},
                        Case{"I", 1000022, "Unknown travoke packet type"},
                        Case{"Zzz", 1000022, "Unknown travoke packet type"}}) {
    SCOPED_TRACE(c.packet);
    TTravokeProtocol protocol;
    sim::DownloadService service;
    auto options =
        Script({DownloadAction::File("kept.txt", "abc"), DownloadAction::Packet(c.packet)});
    ASSERT_TRUE(service.Start(options));
    config_.lServerPort1 = service.Port();
    EXPECT_EQ(protocol.DoTravokeProtocol(config_, root_.path(), 1), 1);
    EXPECT_EQ(protocol.lErrorCode(), c.code);
    EXPECT_EQ(protocol.strErrorMessage(), c.text);
    EXPECT_EQ(ReadText(Work("kept.txt")), "abc");
    EXPECT_EQ(protocol.lNumFilesDownloaded(), 1);
    EXPECT_TRUE(Logged("Error Code=" + std::to_string(c.code)));
  }
}

TEST_F(SessionTest, DriveAndGroupPseudoFilesChooseTheFolder) {
  struct Case {
    int32_t mode;
    std::vector<std::string> opens;
    std::string folder;  // under the base folder
  };
  for (const Case& c :
       {Case{1, {"SETDRIVE.F", "SETGROUP.2"}, "F/2/"}, Case{0, {"SETGROUP.2"}, "2/"},
        Case{1, {"SETGROUP.5"}, "I/5/"}, Case{0, {"SETDRIVE.D"}, "D/"}}) {
    SCOPED_TRACE(c.folder);
    TTravokeProtocol protocol;
    sim::DownloadService service;
    std::vector<DownloadAction> actions;
    for (const std::string& name : c.opens) {
      actions.push_back(DownloadAction::Packet(sim::OpenFilePacket(name, 0)));
      actions.push_back(DownloadAction::Packet("C"));
    }
    actions.push_back(DownloadAction::File("data.txt", "xyz"));
    actions.push_back(DownloadAction::File("<default>", "dflt"));
    actions.push_back(DownloadAction::Packet("S"));
    DownloadServiceOptions options = Script(actions);
    std::optional<testsupport::ScopedEnv> devices;
    if (c.mode == 1) options.transport = DownloadServiceOptions::Transport::kPseudoTerminal;
    ASSERT_TRUE(service.Start(options));
    if (c.mode == 1) devices.emplace("EFT_SERIAL_DEVICES", "COM7=" + service.Device());
    config_.lOperatingMode = c.mode;
    config_.lServerPort1 = service.Port();
    ASSERT_EQ(protocol.DoTravokeProtocol(config_, root_.path(), 1), 0)
        << protocol.strErrorMessage();
    EXPECT_EQ(ReadText(Work(c.folder + "data.txt")), "xyz");
    EXPECT_EQ(ReadText(Work(c.folder + "default.txt")), "dflt");
    ASSERT_EQ(protocol.lNumFilesDownloaded(), 2);  // no pseudo-file listed
    EXPECT_EQ(protocol.GetFileNameFromDownloadArray(1), "default.txt");
    EXPECT_EQ(protocol.GetFolderFromDownloadArray(0), Work(c.folder));
  }
}

TEST_F(SessionTest, FoldersOfAttempts) {
  // Without per-attempt folders an earlier session's files are gone.
  std::filesystem::create_directories(Work("old"));
  WriteText(Work("old/earlier.txt"), "x");
  ASSERT_EQ(Run(Script({DownloadAction::Packet("S")})), 0);
  EXPECT_FALSE(Exists(Work("old")));

  // Per attempt: a folder named from the local time; with deletion too the
  // working folder is emptied first.
  const testsupport::ScopedTimeZone zone("UTC0");
  FixedWallClock clock(1425564429);  // 2015-03-05 14:07:09
  platform::Clock* previous = &platform::GetClock();
  platform::SetClock(&clock);
  for (const bool delete_first : {false, true}) {
    SCOPED_TRACE(delete_first);
    WriteText(Work("other.txt"), "o");
    config_.bFolderperDownloadAttempt = true;
    config_.bDeleteFolderPerDownloadAttempt = delete_first;
    TTravokeProtocol protocol;
    ASSERT_EQ(RunWith(protocol, {DownloadAction::File("f.txt", "1"), DownloadAction::Packet("S")}),
              0);
    EXPECT_EQ(protocol.strBaseFolder(), Work("20150305-140709/"));
    EXPECT_EQ(ReadText(Work("20150305-140709/f.txt")), "1");
    EXPECT_EQ(Exists(Work("other.txt")), !delete_first);
  }
  platform::SetClock(previous);
}

TEST_F(SessionTest, LinkFaultsAreSurvivedOrReported) {
  // A refused request and a spoiled frame are sent again; a block sent twice
  // is written once.
  {
    auto options =
        Script({DownloadAction::Packet("MHi", true), DownloadAction::File("f.bin", Binary(1500)),
                DownloadAction::Packet("S")});
    options.nak_request = true;
    options.script[1].repeat_block = 1;
    ASSERT_EQ(Run(options), 0) << protocol_.strErrorMessage();
    EXPECT_EQ(ReadText(Work("f.bin")), Binary(1500));
    EXPECT_EQ(protocol_.lFileBytesDownloaded(), 1500);
  }
}

TEST_F(SessionTest, SilenceAfterTheRequestTimesOut) {
  config_.lReadPacketTimeout = 1;
  ASSERT_EQ(Run(Script({DownloadAction::Silence(milliseconds(8000))})), 1);
  ExpectFailure(1000011, "Timed out reading ISO packet");
}

TEST_F(SessionTest, NoEnquiryWithinTenSeconds) {
  platform::ScopedFakeClock fake;
  auto options = Script({DownloadAction::Packet("S")});
  options.enq_delay = milliseconds(20000);
  ASSERT_EQ(Run(options), 1);
  ExpectFailure(1000012, "Failed reading ENQ character");
}

TEST_F(SessionTest, EveryAddressRefused) {
  config_.lConnectAttempts = 3;
  config_.lServerConnectTimeout = 1;
  // A port that nothing listens on: the service's, after it stopped.
  ASSERT_TRUE(service_.Start({}));
  config_.lServerPort1 = service_.Port();
  service_.Stop();
  ASSERT_EQ(protocol_.DoTravokeProtocol(config_, root_.path(), 1), 1);
  EXPECT_EQ(protocol_.lErrorCode(), 1000004);
}

TEST_F(SessionTest, DroppedLinkKeepsThePartialFile) {
  auto file = DownloadAction::File("big.bin", Binary(5 * kBlock));
  file.drop_after_blocks = 2;
  ASSERT_EQ(Run(Script({file})), 1);
  EXPECT_EQ(protocol_.lErrorCode(), 1000006);
  EXPECT_FALSE(Exists(Work("big.bin")));
  EXPECT_EQ(ReadText(Work("big.bin.part")), Binary(5 * kBlock).substr(0, 2 * kBlock));
  EXPECT_EQ(protocol_.lNumFilesDownloaded(), 0);
}

TEST_F(SessionTest, WrongAnnouncedSizeFails) {
  auto file = DownloadAction::File("short.bin", "12345");
  file.announced_size = 9;
  ASSERT_EQ(Run(Script({file, DownloadAction::Packet("S")})), 1);
  ExpectFailure(1000028, "Downloaded file size mismatch : short.bin");
  EXPECT_FALSE(Exists(Work("short.bin")));
  EXPECT_EQ(ReadText(Work("short.bin.part")), "12345");
}

TEST_F(SessionTest, CancelDuringASilentReadEndsAfterItsAttempts) {
  config_.lReadPacketTimeout = 1;
  const auto started = std::chrono::steady_clock::now();
  const platform::PumpHook previous = platform::SetPumpHook([&] {
    if (!protocol_.bCancelComms && std::chrono::steady_clock::now() - started > milliseconds(200))
      protocol_.bCancelComms = true;
  });
  const int32_t result = Run(Script({DownloadAction::Silence(milliseconds(8000))}));
  platform::SetPumpHook(previous);
  ASSERT_EQ(result, 1);
  ExpectFailure(1000031, "Communications aborted by user");
  // The read ran its two attempts of a second each.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1900));
}

TEST_F(SessionTest, NamesFromTheServerAreOnePlainSegment) {
  struct Case {
    std::string open;
    int32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"..", 1000027, "Refused file name from server : .."},
      {".", 1000027, "Refused file name from server : ."},
      {"../escape.txt", 1000027, "Refused file name from server : ../escape.txt"},
      {"a/b.txt", 1000027, "Refused file name from server : a/b.txt"},
      {"..\\up.txt", 1000027, "Refused file name from server : ..\\up.txt"},
      {"C:evil", 1000027, "Refused file name from server : C:evil"},
      {"SETDRIVE.", 1000026, "Refused folder name from server : "},
      {"SETDRIVE...", 1000026, "Refused folder name from server : .."},
      {"SETGROUP./tmp", 1000026, "Refused folder name from server : /tmp"},
      {"SETGROUP.a\\b", 1000026, "Refused folder name from server : a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    TTravokeProtocol protocol;
    sim::DownloadService service;
    ASSERT_TRUE(service.Start(Script({DownloadAction::Packet(sim::OpenFilePacket(c.open, 3)),
                                      DownloadAction::Packet(std::string("W\0\3\0\0\0\0abc", 10)),
                                      DownloadAction::Packet("C"), DownloadAction::Packet("S")})));
    config_.lServerPort1 = service.Port();
    EXPECT_EQ(protocol.DoTravokeProtocol(config_, root_.path(), 1), 1);
    EXPECT_EQ(protocol.lErrorCode(), c.code);
    EXPECT_EQ(protocol.strErrorMessage(), c.text);
    EXPECT_EQ(testsupport::FilesIn(Work()), std::vector<std::string>{});
    EXPECT_EQ(testsupport::FilesIn(root_.path()),
              (std::vector<std::string>{"log", "work", "work.lock"}));
  }
}

// Working folders judged by what they resolve to, in a temporary root where
// the profile file lies in p/cfg and the home folder in home. (The root, the
// system's folders and the program's folder are judged in a throw-away root
// by the shell's tests.)
TEST_F(SessionTest, WorkingFoldersThatMustNotBeEmptiedAreRefused) {
  testsupport::TempFolder t("judged");
  for (const char* folder : {"p/w/own", "p/cfg", "home"})
    std::filesystem::create_directories(t / folder);
  for (const char* file : {"p/w/own/own.txt", "p/keep.txt", "home/sentinel"})
    WriteText(t / file, "keep");
  WriteText(t / "p/cfg/TravokeClient.ini", "[PROFILE_1]\r\n");
  std::filesystem::create_directory_symlink(t / "p", t / "up");
  std::filesystem::create_directory_symlink(t / "home", t / "home-link");
  const testsupport::ScopedEnv home("HOME", t / "home");
  const auto before = FileTree(t.path());
  for (const std::string& folder :
       {std::string(), std::string("relative/work"), t / "p/w/..", t / "p/w/.", t / "p/./w",
        t / "p/w/own\\..\\..", t / "up", t / "p", t / "p/cfg", t / "p/cfg/", t / "home",
        t / "home/", t / "home-link"}) {
    SCOPED_TRACE(folder);
    config_.strWorkingFolder = folder;
    TTravokeProtocol protocol;
    EXPECT_EQ(protocol.DoTravokeProtocol(config_, t / "p/cfg", 1), 1);
    EXPECT_EQ(protocol.lErrorCode(), 1000026);
    EXPECT_EQ(protocol.strErrorMessage(), "Working folder refused : " + folder);
    EXPECT_EQ(FileTree(t.path()), before);  // nothing deleted, no lock made
  }

  // Its own folder is accepted, and only what it holds is deleted.
  config_.strWorkingFolder = t / "p/w";
  ASSERT_EQ(Run(Script({DownloadAction::Packet("S")})), 0) << protocol_.strErrorMessage();
  auto after = before;
  after.erase(t / "p/w/own");
  after.erase(t / "p/w/own/own.txt");
  after[t / "p/w.lock"] = "";
  EXPECT_EQ(FileTree(t.path()), after);
}

// A working folder that is a link to a plain folder is replaced by a real
// folder, whatever the per-attempt settings; its target is never entered.
TEST_F(SessionTest, AWorkingFolderLinkIsReplacedAndItsTargetLeftAlone) {
  testsupport::TempFolder outside("outside");
  WriteText(outside / "target.txt", "keep");
  struct Case {
    bool per_attempt, delete_first;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.per_attempt << c.delete_first);
    testsupport::RemoveTree(root_ / "work");
    std::filesystem::create_directory_symlink(outside.path(), root_ / "work");
    config_.bFolderperDownloadAttempt = c.per_attempt;
    config_.bDeleteFolderPerDownloadAttempt = c.delete_first;
    TTravokeProtocol protocol;
    ASSERT_EQ(RunWith(protocol, {DownloadAction::File("f.txt", "1"), DownloadAction::Packet("S")}),
              0)
        << protocol.strErrorMessage();
    EXPECT_FALSE(std::filesystem::is_symlink(root_ / "work"));
    EXPECT_EQ(ReadText(protocol.strBaseFolder() + "f.txt"), "1");
    EXPECT_EQ(testsupport::FilesIn(outside.path()), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(ReadText(outside / "target.txt"), "keep");
  }
}

// Links planted below the working folder while a session runs: nothing is
// written or deleted outside it, and the session's result tells which way
// it went.
TEST_F(SessionTest, LinksPlantedDuringTheSessionAreNeverFollowed) {
  const std::string outside = root_ / "outside";
  const auto symlink = [](const std::string& target, const std::string& at) {
    return DownloadAction::Call([=] { std::filesystem::create_symlink(target, at); });
  };
  const auto hard_link = [](const std::string& target, const std::string& at) {
    return DownloadAction::Call([=] { std::filesystem::create_hard_link(target, at); });
  };
  const auto open = [](const std::string& name) {
    return DownloadAction::Packet(sim::OpenFilePacket(name, 0));
  };
  const DownloadAction hello = DownloadAction::Packet("MHello");
  const DownloadAction notes = DownloadAction::File("notes.txt", "new notes");
  const DownloadAction close = DownloadAction::Packet("C");
  const DownloadAction variable = DownloadAction::Packet("Lname\x1cvalue");
  const DownloadAction success = DownloadAction::Packet("S");
  struct Case {
    const char* name;
    std::vector<DownloadAction> script;
    int32_t code;  // 0: the session succeeds
    std::string text;
  };
  const std::vector<Case> cases = {
      {"group folder",
       {hello, symlink(outside, Work("G2")), open("SETGROUP.G2"), close, notes, success},
       1000027,
       "Refused link in download folder : " + Work("G2/")},
      {"drive folder",
       {hello, symlink(outside, Work("D")), open("SETDRIVE.D"), close, notes, success},
       1000027,
       "Refused link in download folder : " + Work("D/")},
      {"group folder replaced after it was made",
       {open("SETGROUP.G2"), close, hello,
        DownloadAction::Call([this] { std::filesystem::rename(Work("G2"), Work("G2.old")); }),
        symlink(outside, Work("G2")), notes, success},
       1000027,
       "Refused link in download folder : " + Work("G2/")},
      {"file name",
       {hello, symlink(outside + "/keep.txt", Work("notes.txt")),
        hard_link(outside + "/victim.txt", Work("notes.txt.part")), notes, success},
       0,
       ""},
      {"config.sys, symbolic",
       {hello, symlink(outside + "/victim.txt", Work("config.sys")), variable, success},
       1000024,
       "Failed opening config system file : " + Work("config.sys")},
      {"config.sys, hard",
       {hello, hard_link(outside + "/victim.txt", Work("config.sys")), variable, success},
       1000024,
       "Failed opening config system file : " + Work("config.sys")},
      {"working folder",
       {hello,
        DownloadAction::Call([this] { std::filesystem::rename(Work(), root_ / "work.old"); }),
        symlink(outside, root_ / "work"), notes, success},
       1000027,
       "Working folder replaced : " + root_ / "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RemoveTree(root_ / "work.old");
    testsupport::RemoveTree(outside);
    std::filesystem::create_directories(outside + "/deep");
    WriteText(outside + "/keep.txt", "keep");
    WriteText(outside + "/victim.txt", "victim");
    const auto before = FileTree(outside);
    TTravokeProtocol protocol;
    sim::DownloadService service;
    ASSERT_TRUE(service.Start(Script(c.script)));
    config_.lServerPort1 = service.Port();
    EXPECT_EQ(protocol.DoTravokeProtocol(config_, root_.path(), 1), c.code == 0 ? 0 : 1);
    service.Stop();
    EXPECT_EQ(protocol.lErrorCode(), c.code);
    EXPECT_EQ(protocol.strErrorMessage(), c.text);
    EXPECT_EQ(FileTree(outside), before);
    if (c.code == 0) {
      EXPECT_EQ(ReadText(Work("notes.txt")), "new notes");
      EXPECT_FALSE(std::filesystem::is_symlink(Work("notes.txt")));
    }
    auto names = testsupport::FilesIn(root_.path());
    std::erase(names, "work.old");
    EXPECT_EQ(names, (std::vector<std::string>{"log", "outside", "work", "work.lock"}));
  }
}

TEST_F(SessionTest, EmptyingTheWorkingFolderNeverFollowsALink) {
  testsupport::TempFolder outside("outside");
  WriteText(outside / "target.txt", "keep");
  std::filesystem::create_directories(Work());
  std::filesystem::create_directory_symlink(outside.path(), Work("link"));
  ASSERT_EQ(Run(Script({DownloadAction::Packet("S")})), 0);
  EXPECT_FALSE(Exists(Work("link")));
  EXPECT_EQ(ReadText(outside / "target.txt"), "keep");
}

// A working or attempt folder that another user controls (its own, or one
// any user may write in, sticky or not) is refused with nothing of it
// deleted or written, with and without per-attempt folders. The client's
// own folders (root's here) work, their group may write.
TEST_F(SessionTest, FoldersAnotherUserControlsAreRefused) {
  const testsupport::ScopedUser user("eft-dl-other");
  if (!user.ok()) GTEST_SKIP() << user.why();
  const testsupport::ScopedTimeZone zone("UTC0");
  FixedWallClock clock(1425564429);  // 2015-03-05 14:07:09
  const struct Restore {
    platform::Clock* previous;
    ~Restore() { platform::SetClock(previous); }
  } restore{&platform::GetClock()};
  platform::SetClock(&clock);
  const std::string attempt = "20150305-140709";
  struct Case {
    const char* why;
    bool attempt_folder;  // the folder judged: the attempt's, else the working folder
    bool other_owner;
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {
      {"working folder of another user", false, true, 0750, true},
      {"working folder writable by all", false, false, 0777, true},
      {"working folder writable by others", false, false, 0757, true},
      {"working folder writable by all, sticky", false, false, 01777, true},
      {"attempt folder of another user", true, true, 0750, true},
      {"attempt folder writable by all", true, false, 0777, true},
      {"attempt folder writable by others", true, false, 0757, true},
      {"own working folder", false, false, 0750, false},
      {"own working folder, its group may write", false, false, 0770, false},
      {"own attempt folder", true, false, 0750, false},
  };
  struct Settings {
    bool per_attempt, delete_first;
  };
  for (const Case& c : cases) {
    for (const Settings settings :
         {Settings{false, false}, Settings{true, false}, Settings{true, true}}) {
      // An attempt folder is one only with per-attempt folders kept.
      if (c.attempt_folder && (!settings.per_attempt || settings.delete_first)) continue;
      SCOPED_TRACE(testing::Message() << c.why << ", per attempt " << settings.per_attempt
                                      << ", delete first " << settings.delete_first);
      testsupport::RemoveTree(Work());
      const std::string judged = c.attempt_folder ? Work(attempt) : Work();
      std::filesystem::create_directories(judged);
      WriteText(judged + "/theirs.txt", "theirs");
      ASSERT_EQ(::chmod(judged.c_str(), c.mode), 0);
      if (c.other_owner) {
        for (const std::string& path : {judged, judged + "/theirs.txt"})
          ASSERT_EQ(::chown(path.c_str(), user.uid(), user.gid()), 0);
      }
      const auto before = FileTree(Work());
      config_.bFolderperDownloadAttempt = settings.per_attempt;
      config_.bDeleteFolderPerDownloadAttempt = settings.delete_first;
      TTravokeProtocol protocol;
      const int32_t result =
          RunWith(protocol, {DownloadAction::File("f.txt", "1"), DownloadAction::Packet("S")});
      if (!c.refused) {
        ASSERT_EQ(result, 0) << protocol.strErrorMessage();
        EXPECT_EQ(ReadText(protocol.strBaseFolder() + "f.txt"), "1");
        // Emptied unless it is a working folder that per-attempt folders keep.
        EXPECT_EQ(Exists(judged + "/theirs.txt"),
                  !c.attempt_folder && settings.per_attempt && !settings.delete_first);
        continue;
      }
      EXPECT_EQ(result, 1);
      EXPECT_EQ(protocol.lErrorCode(), 1000026);
      EXPECT_EQ(protocol.strErrorMessage(),
                "Working folder refused : " +
                    (c.attempt_folder ? Work(attempt + "/") : config_.strWorkingFolder));
      EXPECT_EQ(FileTree(Work()), before);
      struct stat info {};
      ASSERT_EQ(::stat(judged.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(info.st_uid, c.other_owner ? user.uid() : 0u);
    }
  }
}

TEST_F(SessionTest, ASecondSessionOnTheFolderFailsAtOnce) {
  platform::FileLock held;
  ASSERT_TRUE(held.Lock(platform::LockPathFor(root_ / "work"), milliseconds(0)).ok());
  EXPECT_EQ(protocol_.DoTravokeProtocol(config_, root_.path(), 1), 1);
  ExpectFailure(1000026, "Working folder in use : " + root_ / "work");
}

TEST_F(SessionTest, ModesBeyondTheDownloadSession) {
  config_.lOperatingMode = 3;
  EXPECT_EQ(protocol_.DoTravokeProtocol(config_, root_.path(), 1), 1);
  ExpectFailure(1000033, "Operating mode 3 is not supported");
  EXPECT_TRUE(Logged("Operating mode 3 is not supported"));
  EXPECT_FALSE(Exists(Work()));
  // Mode 2 is the pass-through session: here no device's COM port opens.
  config_.lOperatingMode = 2;
  EXPECT_EQ(protocol_.DoTravokeProtocol(config_, root_.path(), 1), 1);
  EXPECT_EQ(protocol_.lErrorCode(), 1000018);
  // Any other mode the session does not run reaches no link either.
  config_.lOperatingMode = -1;
  EXPECT_EQ(protocol_.DoTravokeProtocol(config_, root_.path(), 1), 1);
  ExpectFailure(1000033, "Operating mode -1 is not supported");
}

TEST(SetConnectionInfoTest, MapsEitherSideOfTheProfile) {
  using Info = common::TConnectionInfo;
  struct Case {
    std::string parity;
    int16_t data_bits;
    double stop_bits;
    int16_t flow;
    int32_t want_parity, want_data_bits, want_stop_bits, want_flow;
  };
  for (const Case& c : {Case{"even", 7, 1, 0, Info::kParityEven, Info::kDatabits7,
                             Info::kStopbitsOne, Info::kFlowNone},
                        Case{"None", 8, 1.5, 1, Info::kParityNone, Info::kDatabits8,
                             Info::kStopbitsOneAndHalf, Info::kFlowXonXoff},
                        Case{"s", 4, 2, 2, Info::kParitySpace, Info::kDatabits4, Info::kStopbitsTwo,
                             Info::kFlowRtsCts},
                        Case{"Mark", 3, 0, 7, Info::kParityMark, Info::kDatabits8,
                             Info::kStopbitsTwo, Info::kFlowDtrDsr},
                        Case{"", 9, 1, 3, Info::kParityOdd, Info::kDatabits8, Info::kStopbitsOne,
                             Info::kFlowDtrDsr}}) {
    SCOPED_TRACE(c.parity);
    TTravokeClientConfig config;
    config.strClientParity = c.parity;
    config.iClientDatabits = c.data_bits;
    config.dClientStopBit = c.stop_bits;
    config.iClientFlowControl = c.flow;
    config.iClientComPort = 4;
    config.lClientBaudRate = 9600;
    config.lConnectAttempts = 5;
    config.lClientConnectTimeout = 11;
    config.lServerConnectTimeout = 22;
    config.strClientIPAddress2 = "10.0.0.2";
    config.lClientPort3 = 33;
    Info info;
    TTravokeProtocol::SetConnectionInfo(config, info, ConnectionSide::kClient);
    EXPECT_EQ(info.strComPort, "COM4");
    EXPECT_EQ(info.lBaudRate, 9600);
    EXPECT_EQ(info.lParity, c.want_parity);
    EXPECT_EQ(info.lDatabits, c.want_data_bits);
    EXPECT_EQ(info.lStopbit, c.want_stop_bits);
    EXPECT_EQ(info.lFlowControl, c.want_flow);
    EXPECT_EQ(info.lConnectionAttempts, 5);
    EXPECT_EQ(info.lConnectTimeout, 11);
    EXPECT_EQ(info.strIPAddress2, "10.0.0.2");
    EXPECT_EQ(info.lIPPortNo3, 33);
  }
}

}  // namespace
}  // namespace travoke
