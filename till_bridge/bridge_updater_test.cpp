/*
 * Tests the bridge's self-update against a local update server (ServedUpdate) that serves files,
 * publishes signed tables and records every request. Each test builds a fresh server and install
 * folder, runs either one BridgeUpdater call or a whole check, and then asserts three things: the
 * outcome, the files left in the install folder, and the diagnostic lines said. Request counts
 * show how far a check got: the table and its signature make two requests, and each fetched file
 * adds one. Launch tests run small shell scripts, and some swap in fake clocks so that ten-minute
 * waits pass at once.
 */
#include "till_bridge/bridge_updater.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "platform/process.h"
#include "tests/support/loopback.h"
#include "tests/support/peer_clock.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_updater_testing.h"
#include "till_bridge/update_install.h"

namespace halcyra {
namespace {

using platform::Deadline;
using platform::Millis;
using testing::FileEntry;
using testing::Gzip;
using testing::ServedUpdate;
using testsupport::FilesIn;
using testsupport::ReadText;
using testsupport::WriteText;
using V = std::vector<std::string>;

// Uses lstat so a symbolic link reports its own mode rather than its target's.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // Keeps the permission and special bits. A path that cannot be read gives 0, which fails any
  // mode expectation.
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// ---- the request and its replies ---------------------------------------------

TEST(UpdateHttpGetTest, SendsAProperRequestWithAndWithoutFrom) {
  ServedUpdate update;
  update.Serve("a.txt", "abc");
  // The empty address must drop the From header altogether, not send it empty.
  for (const std::string from : {"tests@example.com", ""}) {
    UpdateSettings settings = update.Settings();
    settings.from = from;
    // The request path below shows the slashes added around the base.
    settings.base = "updates";  // given without its slashes
    BridgeUpdater updater(settings, update.Context());
    std::string reply;
    EXPECT_EQ(updater.UpdateHttpGet("a.txt", &reply), 3);
    EXPECT_EQ(reply, "abc");
  }
  // The Host header carries the server's port after the address.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(update.server().Port()) + "\r\n";
  EXPECT_EQ(update.server().RawRequests(),
            (V{"GET /updates/halcyra/a.txt?ver=10404 HTTP/1.0\r\n" + host +
                   "From: tests@example.com\r\nUser-Agent: halcyra\r\n\r\n",
               "GET /updates/halcyra/a.txt?ver=10404 HTTP/1.0\r\n" + host +
                   "User-Agent: halcyra\r\n\r\n"}));
}

// A name rather than an address must be resolved before connecting, and the Host header keeps the
// name as given.
TEST(UpdateHttpGetTest, AHostNameIsResolved) {
  ServedUpdate update;
  update.Serve("a.txt", "abc");
  UpdateSettings settings = update.Settings();
  settings.host = "localhost";
  BridgeUpdater updater(settings, update.Context());
  std::string reply;
  EXPECT_EQ(updater.UpdateHttpGet("a.txt", &reply), 3);
  ASSERT_EQ(update.server().RawRequests().size(), 1u);
  EXPECT_NE(update.server().RawRequests()[0].find("\r\nHost: localhost:"), std::string::npos);
}

// Each case gives the expected result: the body length when accepted, 0 when the reply is refused.
TEST(UpdateHttpGetTest, RefusesEveryReplyButAWholeDocumentWithStatus200) {
  struct Case {
    const char* why;
    sim::UpdateFault fault;
    std::string file;  // served as "f"; empty: not there
    int64_t result;
  } cases[] = {
      {"200", sim::UpdateFault::kNone, "abc", 3},
      {"404", sim::UpdateFault::kNone, "", 0},
      {"no status line", sim::UpdateFault::kNoStatus, "abc", 0},
      {"headers only", sim::UpdateFault::kHeadersOnly, "abc", 0},
      {"closed half-way through the body", sim::UpdateFault::kHalfBody, "abcdef", 0},
      {"an HTML page with 200", sim::UpdateFault::kHtml, "abc", 0},
      {"a message with 200", sim::UpdateFault::kMessage, "abc", 0},
      {"a header over 16 KiB", sim::UpdateFault::kBigHeader, "abc", 0},
      {"<HTML> after 200 bytes", sim::UpdateFault::kNone, std::string(200, 'x') + "<HTML>", 206},
      {"message: in the first 200 bytes", sim::UpdateFault::kNone, "x\nmessage: busy", 0},
      {"an empty body", sim::UpdateFault::kNone, "\x01", 0},
      {"a body over the limit", sim::UpdateFault::kNone, std::string(11, 'b'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sim::UpdateServerOptions options;
    options.fault = c.fault;
    ServedUpdate update(options);
    // A file of "\x01" marks a served empty body, since an empty `file` means nothing is served at
    // all.
    if (!c.file.empty()) update.Serve("f", c.file == "\x01" ? "" : c.file);
    UpdateContext context = update.Context();
    // The limit is 10 bytes, so the 11-byte body is over it. Only the accepted 206-byte case
    // raises it, to 10 + 206 = 216, so that its body fits.
    context.max_body = 10 + (c.result > 10 ? c.result : 0);
    BridgeUpdater updater(update.Settings(), context);
    std::string reply;
    EXPECT_EQ(updater.UpdateHttpGet("f", &reply), c.result);
    // A refused reply must leave `reply` empty, not partly filled.
    EXPECT_EQ(reply.size(), static_cast<size_t>(c.result));
    if (c.result == 0) {
      EXPECT_TRUE(update.SaidSomething("refused the reply for f"));
    }
  }
}

// A server that accepts but never answers must give 0 after the document wait, while a refused
// connection gives -1.
TEST(UpdateHttpGetTest, ASilentServerEndsAtTheDeadlineAndARefusedPortGivesMinusOne) {
  sim::UpdateServerOptions options;
  options.fault = sim::UpdateFault::kSilence;
  ServedUpdate update(options);
  update.Serve("f", "abc");
  {
    testsupport::PeerClock clock;
    // Marking the server's port silent lets the PeerClock move time past the wait instead of
    // really waiting 60 s.
    clock.silent.insert(update.server().Port());
    const auto start = clock.Now();
    BridgeUpdater updater(update.Settings(), update.Context());
    std::string reply;
    EXPECT_EQ(updater.UpdateHttpGet("f", &reply), 0);
    // The elapsed clock time must reach the full document wait (60 s), not end early.
    EXPECT_GE(clock.Now() - start, kDocumentWait);
  }
  EXPECT_TRUE(update.SaidSomething("no complete reply for f within 60 s"));

  // A listener that refuses connections separates the connection failure (-1) from a refused reply
  // (0).
  testsupport::LoopbackListener refusing(testsupport::LoopbackListener::kRefusing);
  UpdateSettings settings = update.Settings();
  settings.port = refusing.port();
  BridgeUpdater updater(settings, update.Context());
  std::string reply;
  EXPECT_EQ(updater.UpdateHttpGet("f", &reply), -1);
  EXPECT_TRUE(update.SaidSomething("cannot connect to 127.0.0.1"));
}

// ---- off, signature, selection -----------------------------------------------

TEST(BridgeUpdaterTest, IsOffWithoutAHostOrAValidKeyAndAsksNothing) {
  // A table is published so that a check that wrongly went ahead would find something to fetch.
  ServedUpdate update;
  update.Publish(ServedUpdate::Toc(""));
  struct Case {
    const char* why;
    std::string host;
    std::string key;
    const char* said;
  } cases[] = {
      {"no host", "", testing::TestPublicKeyText(), "off: no UPDATE/HOST"},
      {"no key", "127.0.0.1", "", "off: UPDATE/PUBLICKEY"},
      {"a key of 63 digits", "127.0.0.1", testing::TestPublicKeyText().substr(1),
       "off: UPDATE/PUBLICKEY"},
      {"a host with a blank", "127.0.0.1 x", testing::TestPublicKeyText(), "off: UPDATE/HOST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UpdateSettings settings = update.Settings();
    settings.host = c.host;
    settings.public_key = c.key;
    BridgeUpdater updater(settings, update.Context());
    EXPECT_EQ(updater.CheckForUpdate(), UpdateOutcome::kOff);
    EXPECT_TRUE(update.SaidSomething(c.said));
  }
  // No case may reach the server, not even for the table.
  EXPECT_TRUE(update.server().Requests().empty());
}

TEST(BridgeUpdaterTest, ATableWithoutItsValidSignatureStopsBeforeAnyFetchOrWrite) {
  const std::string toc = ServedUpdate::Toc(FileEntry("a", "a", "new"));
  Ed25519PrivateKey other = testing::TestPrivateKey();
  // Flipping one bit of the private key gives a signature that the configured public key must
  // reject.
  other[0] ^= 1;
  struct Case {
    const char* why;
    std::string signature;  // served as gettoc.sig; empty: none
    std::string served_toc;
  } cases[] = {
      {"a table changed by one byte", SignMessage(toc, testing::TestPrivateKey()),
       toc.substr(0, 20) + "x" + toc.substr(21)},
      {"a signature by another key", SignMessage(toc, other), toc},
      {"no signature", "", toc},
      {"a signature that is not hex", std::string(127, '0') + "g", toc},
      {"a signature cut short", SignMessage(toc, testing::TestPrivateKey()).substr(2), toc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ServedUpdate update;
    update.Serve("a", "new");
    update.Serve(kTocName, c.served_toc);
    if (!c.signature.empty()) update.Serve(kSignatureName, c.signature);
    EXPECT_EQ(update.Check(), UpdateOutcome::kRefused);
    // Exactly the table and its signature are requested, so no listed file is fetched.
    ASSERT_EQ(update.server().Requests().size(), 2u);
    // The signature is fetched with the same version query as the table.
    EXPECT_NE(update.server().Requests()[1].find("/gettoc.sig?ver=10404 "), std::string::npos);
    // The install folder stays empty, so nothing is written before the signature is accepted.
    EXPECT_EQ(FilesIn(update.install()), V{});
    EXPECT_TRUE(update.SaidSomething("refused the table"));
  }
}

TEST(BridgeUpdaterTest, InstallsASignedOfferAndSaysWhatItDid) {
  ServedUpdate update;
  update.Serve("a.bin", "new a");
  update.Serve("b.txt", "new b");
  // The third entry is limited to another operating system and must be passed over.
  update.Publish(ServedUpdate::Toc(FileEntry("a.bin", "a", "new a") +
                                   FileEntry("b.txt", "sub/deeper/b", "new b") +
                                   FileEntry("win.dll", "c", "x", "<OS>Win32</OS>")));
  WriteText(update.install() + "/a", "old a");
  EXPECT_EQ(update.Check(), UpdateOutcome::kInstalled);
  EXPECT_EQ(update.Installed("a"), "new a");
  EXPECT_EQ(update.Installed("sub/deeper/b"), "new b");
  EXPECT_EQ(update.InstallFolderNames(), (V{"a", "sub"}));
  // Installed files get mode 0640 and created subfolders 0750, whatever the process umask gives.
  EXPECT_EQ(ModeOf(update.install() + "/a"), 0640u);
  EXPECT_EQ(ModeOf(update.install() + "/sub"), 0750u);
  EXPECT_EQ(ModeOf(update.install() + "/sub/deeper"), 0750u);
  EXPECT_TRUE(update.SaidSomething("installed a (sha256 " + Sha256Hex("new a") + ")"));
  // Four requests: the table, the signature, a.bin and b.txt.
  EXPECT_EQ(update.server().Requests().size(), 4u);  // the Win32 file is not fetched

  // Already at the offered version: nothing more.
  UpdateContext context = update.Context();
  // With its own version id raised, the same table offers nothing newer.
  context.own_version_id = 10405;
  BridgeUpdater updater(update.Settings(), context);
  EXPECT_EQ(updater.CheckForUpdate(), UpdateOutcome::kNoOffer);
  EXPECT_TRUE(update.SaidSomething("no newer version is offered (own version id 10405)"));
}

// ---- all or nothing ------------------------------------------------------------

TEST(BridgeUpdaterTest, AFailedFileInstallsNothingAndLeavesNoPrivateFolder) {
  // In every case the first file "a" is good and only the second fails, so the test shows that a
  // good file is not installed on its own.
  struct Case {
    const char* why;
    std::string second_served;  // what the server has for the second file
    std::string second_entry;
  } cases[] = {
      {"served with other bytes than its digest", "tampered", FileEntry("b", "b", "genuine")},
      {"not there", "", FileEntry("missing", "b", "genuine")},
      {"a corrupt gzip with a matching digest", Gzip("genuine").substr(0, 12) + "garbage!",
       FileEntry("b.gz", "b", Gzip("genuine").substr(0, 12) + "garbage!")},
      {"a .gz that is no gzip at all", "plain text", FileEntry("b.gz", "b", "plain text")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ServedUpdate update;
    update.Serve("a", "new a");
    // The served name follows the entry, so the gzip cases are served under "b.gz". The "not
    // there" case serves nothing.
    if (!c.second_served.empty())
      update.Serve(c.second_entry.find("b.gz") != std::string::npos ? "b.gz" : "b",
                   c.second_served);
    update.Publish(ServedUpdate::Toc(FileEntry("a", "a", "new a") + c.second_entry));
    WriteText(update.install() + "/a", "old a");
    EXPECT_EQ(update.Check(), UpdateOutcome::kFailed);
    // The old content of "a" survives even though the new "a" was fetched and checked
    // successfully.
    EXPECT_EQ(update.Installed("a"), "old a");
    // Only "a" remains, so the check's private folder was removed too.
    EXPECT_EQ(update.InstallFolderNames(), V{"a"});
    EXPECT_TRUE(update.SaidSomething("nothing installed"));
  }
}

// A target is refused when it escapes the folder, passes through a link or a file, or would
// replace a link or a folder. A new subfolder is allowed.
TEST(BridgeUpdaterTest, TargetsStayInsideTheInstallFolder) {
  struct Case {
    const char* why;
    std::string target;
    bool refused;
  } cases[] = {
      {"through a symbolic-link subfolder", "linked/x", true},
      {"onto a symbolic link", "link-file", true},
      {"onto a folder", "folder", true},
      {"through a file", "plain/x", true},
      {"up and out", "sub/../../x", true},
      {"absolute", "/etc/x", true},
      {"a new subfolder", "sub/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ServedUpdate update;
    testsupport::TempFolder outside("outside");
    ASSERT_EQ(::symlink(outside.path().c_str(), (update.install() + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "f").c_str(), (update.install() + "/link-file").c_str()), 0);
    ASSERT_EQ(::mkdir((update.install() + "/folder").c_str(), 0700), 0);
    WriteText(update.install() + "/plain", "p");
    const V before = FilesIn(update.install());
    update.Serve("ok", "ok");
    update.Serve("x", "x");
    update.Publish(ServedUpdate::Toc(FileEntry("ok", "ok", "ok") + FileEntry("x", c.target, "x")));
    // Refusal happens when the table is checked, so even the harmless "ok" entry is not installed.
    EXPECT_EQ(update.Check(), c.refused ? UpdateOutcome::kRefused : UpdateOutcome::kInstalled);
    // The folder that the links point to must never receive a file.
    EXPECT_EQ(FilesIn(outside.path()), V{});
    if (c.refused) {
      EXPECT_EQ(FilesIn(update.install()), before);
      // Two requests means the targets are checked before any file is fetched.
      EXPECT_EQ(update.server().Requests().size(), 2u) << "no file fetched";
    } else {
      EXPECT_EQ(update.Installed("sub/x"), "x");
      EXPECT_EQ(ModeOf(update.install() + "/sub"), 0750u);
    }
  }
}

TEST(BridgeUpdaterTest, GzipFilesAreCheckedThenDecompressed) {
  ServedUpdate update;
  const std::string content(5000, 'z');
  // The suffix is matched in any case, so "PROG.GZ" is decompressed too.
  update.Serve("PROG.GZ", Gzip(content));
  update.Serve("empty.gz", Gzip(""));
  // The digest in each entry is over the gzip bytes as served, not over the decompressed content.
  update.Publish(ServedUpdate::Toc(FileEntry("PROG.GZ", "prog", Gzip(content)) +
                                   FileEntry("empty.gz", "empty", Gzip(""))));
  EXPECT_EQ(update.Check(), UpdateOutcome::kInstalled);
  EXPECT_EQ(update.Installed("prog"), content);
  // The empty gzip produces no target, and no ".gz" file is kept.
  EXPECT_EQ(update.InstallFolderNames(), V{"prog"}) << "the empty one is skipped, no .gz left";
  EXPECT_TRUE(update.SaidSomething("skipped empty.gz: it decompresses to nothing"));
}

// A NOOVERWRITE target that already exists is kept and not even fetched: 2 requests instead of 3.
TEST(BridgeUpdaterTest, NoOverwriteKeepsAnExistingTarget) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "with the target" : "without it");
    ServedUpdate update;
    if (exists) WriteText(update.install() + "/settings.xml", "mine");
    update.Serve("settings.xml", "theirs");
    update.Publish(
        ServedUpdate::Toc(FileEntry("settings.xml", "settings.xml", "theirs", "<NOOVERWRITE/>")));
    EXPECT_EQ(update.Check(), UpdateOutcome::kInstalled);
    EXPECT_EQ(update.Installed("settings.xml"), exists ? "mine" : "theirs");
    EXPECT_EQ(update.server().Requests().size(), exists ? 2u : 3u);
  }
}

TEST(BridgeUpdaterTest, ASecondCheckIsKeptOutAndALeftOverPrivateFolderRemoved) {
  ServedUpdate update;
  update.Serve("a", "a");
  update.Publish(ServedUpdate::Toc(FileEntry("a", "a", "a")));
  {
    // A Begin that holds the install folder makes a concurrent check end as busy, before any
    // install.
    UpdateInstall running;
    ASSERT_TRUE(running.Begin(update.install()).ok());
    EXPECT_EQ(update.Check(), UpdateOutcome::kBusy);
    EXPECT_TRUE(update.SaidSomething("another update is running"));
  }
  // A crashed check's private folder, with a file in it.
  const std::string left = update.install() + "/" + kPrivateFolderPrefix + "99-1";
  ASSERT_EQ(::mkdir(left.c_str(), 0700), 0);
  WriteText(left + "/0", "half");
  EXPECT_EQ(update.Check(), UpdateOutcome::kInstalled);
  EXPECT_EQ(update.InstallFolderNames(), V{"a"});
}

// ---- launches ------------------------------------------------------------------

// A fake clock for a check whose fetches talk to a real server: polls on a
// socket wait in real time, every other wait (a started program's) moves
// the fake time on at once.
class ProgramWaitClock final : public platform::FakeClock {
 public:
  // Sockets are polled in real time, each poll capped at 10 s. Any other descriptor goes to the
  // fake clock, which moves time on at once.
  int Poll(pollfd* fds, nfds_t count, Millis timeout) override {
    struct stat info {};
    if (count > 0 && ::fstat(fds[0].fd, &info) == 0 && S_ISSOCK(info.st_mode))
      return ::poll(fds, count, static_cast<int>(std::min(timeout, Millis(10000)).count()));
    return FakeClock::Poll(fds, count, timeout);
  }
};

// Ends the children of this process that still run (a program left running
// by a test).
void KillOurChildren() {
  // Scans /proc for processes whose parent is this test process and kills them.
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
    const std::string stat = ReadText(std::string("/proc/") + e->d_name + "/stat");
    // The name in parentheses may itself contain ')', so the last one is taken. Four bytes on,
    // past ") S ", is the parent id.
    const size_t close = stat.rfind(')');
    // Entries without a readable stat, such as "." or "..", read as empty and are skipped.
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    // Only direct children are killed. The number at the start of the stat line is the process id.
    if (std::atoi(stat.c_str() + close + 4) == ::getpid()) ::kill(std::atoi(stat.c_str()), SIGKILL);
  }
  if (proc) ::closedir(proc);
}

class UpdateLaunchTest : public ::testing::Test {
 protected:
  // Serves the scripts, a table with `launches`, and runs the check.
  UpdateOutcome Run(const std::string& launches) {
    // Each script is served and listed under its own name as target.
    std::string files;
    for (const auto& [name, script] : scripts_) {
      update_.Serve(name, script);
      files += FileEntry(name, name, script);
    }
    update_.Publish(ServedUpdate::Toc(files + launches));
    return update_.Check();
  }
  std::string Out(const std::string& name) const {
    return ReadText(update_.install() + "/" + name);
  }

  ServedUpdate update_;
  // args.sh records its working folder and its arguments separated by '|'. setup.sh ends with exit
  // code 3. forever.sh never ends. detached.sh writes its parent id through a rename, so the file
  // appears only when complete.
  std::vector<std::pair<std::string, std::string>> scripts_ = {
      {"args.sh", "#!/bin/sh\nprintf '%s|' \"$PWD\" \"$@\" > args.out\n"},
      {"setup.sh", "#!/bin/sh\necho ran > setup.out\nexit 3\n"},
      {"forever.sh", "#!/bin/sh\nexec sleep 3600\n"},
      {"detached.sh", "#!/bin/sh\necho $PPID > detached.tmp && mv detached.tmp detached.out\n"},
  };
};

TEST_F(UpdateLaunchTest, ProgramsRunWithAnArgumentVectorInTheInstallFolder) {
  // The quotes group "b c" into one argument, while $(id) and ;x reach the program as plain text,
  // so no shell interprets them.
  EXPECT_EQ(Run("<LAUNCH><FILENAME>args.sh</FILENAME><PARM>-a \"b c\" $(id) ;x</PARM></LAUNCH>\n"
                "<LAUNCH><FILENAME>setup.sh</FILENAME><DELETE/></LAUNCH>\n"),
            UpdateOutcome::kInstalled);
  EXPECT_EQ(Out("args.out"), update_.install() + "|-a|b c|$(id)|;x|");
  // A launched program is made executable (0750), while a file that is not launched keeps 0640.
  EXPECT_EQ(ModeOf(update_.install() + "/args.sh"), 0750u) << "a launched file";
  EXPECT_EQ(ModeOf(update_.install() + "/forever.sh"), 0640u) << "a file not launched";
  EXPECT_EQ(Out("setup.out"), "ran\n");
  // DELETE removes the program after it ends, even though it ended with a nonzero code.
  EXPECT_FALSE(::access((update_.install() + "/setup.sh").c_str(), F_OK) == 0) << "deleted";
  EXPECT_TRUE(update_.SaidSomething("setup.sh ended with exit code 3"));
  EXPECT_TRUE(update_.SaidSomething("deleted setup.sh"));
  EXPECT_FALSE(update_.closed_down());
}

TEST_F(UpdateLaunchTest, AProgramThatNeverEndsIsLeftAfterTenMinutesWithoutDelete) {
  {
    ProgramWaitClock clock;
    // The fake clock must be installed before the check, so the ten-minute program wait passes at
    // once.
    platform::SetClock(&clock);
    const auto start = clock.Now();
    EXPECT_EQ(Run("<LAUNCH><FILENAME>forever.sh</FILENAME><DELETE/></LAUNCH>\n"),
              UpdateOutcome::kInstalled);
    // The wait must last the full program wait, and under a minute more.
    EXPECT_GE(clock.Now() - start, kProgramWait);
    EXPECT_LT(clock.Now() - start, kProgramWait + Millis(60000));
    // The global clock is reset before this scope destroys it.
    platform::SetClock(nullptr);
  }
  // The sleeping program is still running and would outlive the test otherwise.
  KillOurChildren();
  EXPECT_TRUE(update_.SaidSomething("forever.sh still runs after 10 minutes; going on"));
  // DELETE is not carried out for a program that still runs.
  EXPECT_EQ(::access((update_.install() + "/forever.sh").c_str(), F_OK), 0) << "not deleted";
}

TEST_F(UpdateLaunchTest, NoWaitStartsDetachedAndCloseDownPostsTheClose) {
  EXPECT_EQ(Run("<LAUNCH><FILENAME>detached.sh</FILENAME><NOWAIT/><CLOSEDOWN/></LAUNCH>\n"
                "<LAUNCH><FILENAME>args.sh</FILENAME></LAUNCH>\n"),
            UpdateOutcome::kClosedDown);
  EXPECT_TRUE(update_.closed_down());
  // The detached program may finish after the check returns, so the test waits up to 10 s of real
  // time for its output.
  ASSERT_TRUE(platform::PumpUntil([&] { return !Out("detached.out").empty(); },
                                  Deadline::In(Millis(10000))));
  // Its parent is not this process, so it was not started as our child.
  EXPECT_NE(Out("detached.out"), std::to_string(::getpid()) + "\n") << "not our child";
  // The launch listed after CLOSEDOWN never runs.
  EXPECT_EQ(Out("args.out"), "") << "nothing runs after the close";
  EXPECT_TRUE(update_.SaidSomething("closing the bridge for the update"));
}

TEST_F(UpdateLaunchTest, OnlyProgramsThisUpdateInstalledAreStarted) {
  // A program that was already in the folder, not installed by this update, must never be started,
  // even when executable.
  WriteText(update_.install() + "/local.sh", "#!/bin/sh\necho ran > local.out\n");
  ::chmod((update_.install() + "/local.sh").c_str(), 0700);
  // A skipped launch posts no close even with CLOSEDOWN. An absolute path and an empty name are
  // skipped too, and the check still counts as installed.
  EXPECT_EQ(Run("<LAUNCH><FILENAME>local.sh</FILENAME><CLOSEDOWN/></LAUNCH>\n"
                "<LAUNCH><FILENAME>/bin/sh</FILENAME></LAUNCH>\n"
                "<LAUNCH><FILENAME></FILENAME></LAUNCH>\n"),
            UpdateOutcome::kInstalled);
  EXPECT_EQ(Out("local.out"), "");
  EXPECT_FALSE(update_.closed_down());
  EXPECT_TRUE(update_.SaidSomething("skipped the launch of \"local.sh\""));
  EXPECT_TRUE(update_.SaidSomething("skipped the launch of \"/bin/sh\""));
}

// ---- the worker ------------------------------------------------------------------

TEST(UpdateWorkerTest, StopEndsACheckThatWaitsForASilentServer) {
  sim::UpdateServerOptions options;
  options.fault = sim::UpdateFault::kSilence;
  ServedUpdate update(options);
  update.Publish(ServedUpdate::Toc(""));
  UpdateWorker worker;
  // The second Start must fail while the first check runs, so only one check happens per worker.
  ASSERT_TRUE(worker.Start(update.Settings(), update.Context()));
  EXPECT_FALSE(worker.Start(update.Settings(), update.Context())) << "one check per run";
  // Waiting for the first request makes Stop interrupt a check that is blocked on the silent
  // server.
  ASSERT_TRUE(update.server().WaitRequests(1));
  EXPECT_FALSE(worker.Outcome().has_value());
  // Stop must end the blocked check within 5 s, well before the 60 s document wait.
  EXPECT_TRUE(worker.Stop(Millis(5000)));
  EXPECT_EQ(worker.Outcome(), UpdateOutcome::kStopped);
}

TEST(UpdateWorkerTest, RunsACheckToItsEnd) {
  ServedUpdate update;
  update.Serve("a", "a");
  update.Publish(ServedUpdate::Toc(FileEntry("a", "a", "a")));
  UpdateWorker worker;
  ASSERT_TRUE(worker.Start(update.Settings(), update.Context()));
  ASSERT_TRUE(worker.WaitEnded(Millis(20000)));
  EXPECT_EQ(worker.Outcome(), UpdateOutcome::kInstalled);
  EXPECT_EQ(update.Installed("a"), "a");
}

// ---- the self-replace step -----------------------------------------------------

// The probe program, copied into `folder` as `name` and run: what it printed.
std::string RunProbe(const std::string& folder, const std::string& name, int* exit_code) {
  // The probe program's path comes from UPDATE_SELF_REPLACE_PROBE. It is copied under the given
  // name so that it runs from that file.
  std::string program;
  EXPECT_TRUE(platform::ReadWholeFile(UPDATE_SELF_REPLACE_PROBE, program).ok());
  EXPECT_TRUE(platform::WriteFileAtomically(folder + "/" + name, program, 0750).ok());
  platform::Process process;
  platform::ProcessOptions options;
  options.capture_output = true;
  EXPECT_TRUE(process.Start({folder + "/" + name}, options).ok());
  // A wait that gives no result counts as timed out, so the expectation fails rather than
  // crashing.
  EXPECT_EQ(process.Wait(Deadline::In(Millis(20000))).value_or(platform::WaitResult::kTimedOut),
            platform::WaitResult::kEnded);
  *exit_code = process.ExitCode();
  return process.Output();
}

TEST(ReplaceOwnFileTest, AProgramStartedUnderItsUpdateNameTakesThePlainName) {
  // The suffix is matched in any case.
  for (const std::string name : {"halcyraeftapp.update", "halcyraeftapp.UPDATE"}) {
    SCOPED_TRACE(name);
    testsupport::TempFolder folder("self-replace");
    WriteText(folder / "halcyraeftapp", "the old program");
    int exit_code = -1;
    const std::string said = RunProbe(folder.path(), name, &exit_code);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(said, "replaced; running as " + (folder / "halcyraeftapp") + "\n");
    // Only the plain name remains, now holding the probe's own bytes in place of the old program.
    EXPECT_EQ(FilesIn(folder.path()), V{"halcyraeftapp"});
    std::string program;
    ASSERT_TRUE(platform::ReadWholeFile(UPDATE_SELF_REPLACE_PROBE, program).ok());
    EXPECT_EQ(ReadText(folder / "halcyraeftapp"), program);
  }
}

TEST(ReplaceOwnFileTest, AFailedRenameKeepsTheProgramRunningUnderItsUpdateName) {
  testsupport::TempFolder folder("self-replace");
  // A folder where the plain name goes cannot be renamed over.
  ASSERT_EQ(::mkdir((folder / "halcyraeftapp").c_str(), 0700), 0);
  WriteText(folder / "halcyraeftapp/keep", "k");
  int exit_code = -1;
  const std::string said = RunProbe(folder.path(), "halcyraeftapp.update", &exit_code);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(said, "failed; running as " + (folder / "halcyraeftapp.update") + "\n");
  // Both entries remain after the failure, and the probe still ended with code 0.
  EXPECT_EQ(FilesIn(folder.path()), (V{"halcyraeftapp", "halcyraeftapp.update"}));
}

TEST(ReplaceOwnFileTest, OtherNamesAreLeftAlone) {
  std::vector<std::string> said;
  const UpdateDiagnostic keep = [&](const std::string& line) { said.push_back(line); };
  // A name that is only the suffix, a longer suffix, and a ".update" folder name all leave the
  // file alone. Nothing is touched, so these paths need not exist.
  for (const std::string path :
       {"/x/halcyraeftapp", "/x/.update", "/x/halcyraeftapp.updater", "/x/a.update/halcyraeftapp"})
    EXPECT_EQ(ReplaceOwnFileAfterUpdate(path, keep), ReplaceOutcome::kNothingToDo) << path;
  // Leaving a file alone says nothing.
  EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace halcyra
