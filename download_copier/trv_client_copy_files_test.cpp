/*
 * Exercises the copier through TrvClientCopyFiles::Main, called in process with output captured
 * and local time fixed, and, for cases flagged kProgram, through the built program run as a child.
 * Each run gets a fresh Folders root. Prepare fills it from a CopyCase, RunAndCheck expands $IN,
 * $OUT and $LOG in the arguments and runs the copier, and Check compares the exit status, the
 * empty output, the target folder's files, the absence of stray files and the log lines between
 * the option lines and the closing line. Further tests cover an unreadable source folder, a link
 * and a FIFO, the whole log text, the usage and StripClientIdFromFileName.
 */
#include "download_copier/trv_client_copy_files.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/scoped_fd.h"
#include "platform/version.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"

namespace travokecopyfiles {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;
using Files = std::vector<std::pair<std::string, std::string>>;

// A source file with this content is a link to a file that does not exist.
constexpr char kDanglingLink[] = "<dangling link>";
// A source file with this content is a link to the source's folder
// "folder.csv", which is made for it.
constexpr char kFolderLink[] = "<link to a folder>";
// Its name matches "*.csv", yet the link-to-a-folder case expects no log line and no copy for it,
// so the listing is expected to leave folders out.
constexpr char kLinkedFolder[] = "folder.csv";

// Folder and file names hold dashes and blanks, which the options must
// take whole.
constexpr char kSourceName[] = "in-box dir";
constexpr char kTargetName[] = "out-1 dir";
constexpr char kLogName[] = "copy log-1.txt";

// The copier's own closing line, repeated here so that a change to either side shows up as a
// failed comparison.
constexpr char kClosingLine[] =
    "----------------------------------------------------------------------------";
// Counted on the example: 11 characters before the first colon, then ": ", 8 for the time and " :
// ", so 11 + 2 + 8 + 3 = 24. LogLines checks the last three characters and, in process, the whole
// prefix.
constexpr int kPrefixSize = 24;  // "05 Mar 2015: 14:07:09 : "

// Built from the version constants rather than the copier's format string, so the three "{}" of
// kBanner are checked as major, minor and revision, in that order.
std::string Banner() {
  return "----------- TravokeClientCopyFiles v" + std::to_string(platform::kVersionMajor) + "." +
         std::to_string(platform::kVersionMinor) + "." +
         std::to_string(platform::kVersionRevision) + " -----------------";
}

// One run's folders: $IN, $OUT and $LOG in arguments and log lines stand
// for the source folder, the target folder and the log file.
struct Folders {
  TempFolder root{"copier"};
  // root is declared first, and members are initialized in declaration order, so these paths are
  // built from a root that already exists.
  std::string source = root / kSourceName;
  std::string target = root / kTargetName;
  std::string log = root / kLogName;

  // Replaces every mark with its path: $IN first, then $OUT, then $LOG. For example, "$IN/b.cfg"
  // becomes source + "/b.cfg". No mark is a prefix of another, so the order does not change the
  // result.
  std::string Expand(std::string text) const {
    const std::pair<std::string_view, const std::string*> marks[] = {
        {"$IN", &source}, {"$OUT", &target}, {"$LOG", &log}};
    for (const auto& [mark, path] : marks) {
      // The search resumes after the inserted path, so a path that itself held a mark is not
      // replaced again and the loop cannot run forever.
      for (auto at = text.find(mark); at != std::string::npos;
           at = text.find(mark, at + path->size()))
        text.replace(at, mark.size(), *path);
    }
    return text;
  }
};

// The lines of a log without their CR LF and date prefix; each prefix has
// the log's layout (the fixed one when `prefix` is given).
std::vector<std::string> LogLines(const std::string& path, const char* prefix) {
  std::vector<std::string> lines;
  const std::string text = ReadText(path);
  // Splits on CR LF; a final piece without CR LF is reported once and dropped by the break below.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    // Every line must be at least as long as the prefix it should start with.
    EXPECT_GE(line.size(), static_cast<std::size_t>(kPrefixSize)) << line;
    // A fixed prefix is given only for in-process runs under FixedLocalTime. The child's clock is
    // real, so for it only the " : " that ends the prefix is checked.
    if (prefix) {
      EXPECT_EQ(line.substr(0, kPrefixSize), prefix);
    }
    // Characters 21 to 23, the end of the 24-character prefix.
    EXPECT_EQ(line.substr(kPrefixSize - 3, 3), " : ") << line;
    // std::min turns a line shorter than the prefix, already reported above, into an empty string
    // instead of letting substr throw std::out_of_range.
    lines.push_back(line.substr(std::min<std::size_t>(kPrefixSize, line.size())));
  }
  return lines;
}

// Each name is paired with its content. Check's EXPECT_EQ compares order too, and the cases list
// their files in byte order of the names.
Files FilesIn(const std::string& folder) {
  Files found;
  for (const std::string& name : testsupport::FilesIn(folder))
    found.emplace_back(name, ReadText(folder + "/" + name));
  return found;
}

struct Outcome {
  // Stays -1 when the program could not be started.
  int status = -1;
  std::string output;  // standard output and standard error
};

Outcome RunInProcess(const std::vector<std::string>& args) {
  Outcome outcome;
  // Standard output (descriptor 1) and standard error (2) are captured for the whole call and then
  // joined, output first.
  testsupport::OutputCapture out(1), err(2);
  outcome.status = TrvClientCopyFiles::Main(args);
  outcome.output = out.Text() + err.Text();
  return outcome;
}

Outcome RunProgram(const Folders& run, const std::vector<std::string>& args) {
  // The program's path comes first as argv[0]; the copier's main drops it before calling Main.
  std::vector<std::string> argv = {TRAVOKECOPYFILES_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  // Both streams go to files in the root, removed at the end so that Check's rule of nothing
  // beside the folders and the log still holds.
  options.output_path = run.root / "stdout";
  options.error_path = run.root / "stderr";
  platform::Process program;
  Outcome outcome;
  const platform::Status started = program.Start(argv, options);
  EXPECT_TRUE(started.ok()) << started.ToString();
  if (!started.ok()) return outcome;
  // A run still going after 60 seconds counts as a failure and is killed below, so no child
  // outlives the test.
  const auto waited = program.Wait(platform::Deadline::In(platform::Millis(60000)));
  EXPECT_TRUE(waited.ok() && *waited == platform::WaitResult::kEnded);
  if (!program.Ended()) program.Kill();
  outcome.status = program.ExitCode();
  outcome.output = ReadText(options.output_path) + ReadText(options.error_path);
  std::filesystem::remove(options.output_path);
  std::filesystem::remove(options.error_path);
  return outcome;
}

struct CopyCase {
  // Shown through SCOPED_TRACE with every failure in the case.
  const char* why;
  Files sources;   // in the source folder, created unless `no_source`
  Files existing;  // already in the target folder
  std::vector<std::string> args;
  // The expected exit status: 0 done, 1 failed.
  int status;
  Files targets;                    // the target folder afterwards
  // Compared after $IN, $OUT and $LOG are expanded; without "$LOG" in args the log is not read at
  // all.
  std::vector<std::string> report;  // log lines between the option lines and the closing line
  // A bitwise OR of kNoSource, kNoTarget and kProgram.
  int flags = 0;
};

// CopyCase::flags
constexpr int kNoSource = 1;  // the source folder is not made
constexpr int kNoTarget = 2;  // the target folder is not made
// Cases without it run only in process; cases with it run twice, each time in fresh folders.
constexpr int kProgram = 4;   // run the built program too

// "$LOG" among the arguments is what tells Check to read and compare the log.
std::vector<std::string> Args(const char* type) {
  return {"-fromdir", "$IN", "-todir", "$OUT", "-filetype", type, "-logfile", "$LOG"};
}

void Prepare(const Folders& run, const CopyCase& c) {
  if (!(c.flags & kNoSource)) std::filesystem::create_directory(run.source);
  if (!(c.flags & kNoTarget)) std::filesystem::create_directory(run.target);
  for (const auto& [name, content] : c.sources) {
    const std::string path = run.source + "/" + name;
    if (content == kDanglingLink) {
      // The link points at gone.cfg in the root, which is never made; Check's rule on the root's
      // contents would also catch it if it were.
      ASSERT_EQ(::symlink((run.root / "gone.cfg").c_str(), path.c_str()), 0);
    } else if (content == kFolderLink) {
      // The folder lives inside the source and holds a file, so following the link could only
      // reach a folder, never a regular file.
      std::filesystem::create_directory(run.source + "/" + kLinkedFolder);
      WriteText(run.source + "/" + kLinkedFolder + "/inner.csv", "inner");
      // A relative link target is resolved against the link's own folder, so it reaches the
      // source's folder.csv wherever the root lies.
      ASSERT_EQ(::symlink(kLinkedFolder, path.c_str()), 0);
    } else {
      WriteText(path, content);
    }
  }
  // Written into the target folder, so a case with kNoTarget must list no existing files.
  for (const auto& [name, content] : c.existing) WriteText(run.target + "/" + name, content);
}

void Check(const Folders& run, const CopyCase& c, const Outcome& outcome, const char* prefix) {
  EXPECT_EQ(outcome.status, c.status);
  // Main shows only the usage, so a copy run must leave both streams empty.
  EXPECT_EQ(outcome.output, "") << "nothing is shown";
  // Without a target folder its listing is skipped; the missing-target case still checks the
  // status and the log line.
  if (!(c.flags & kNoTarget)) {
    EXPECT_EQ(FilesIn(run.target), c.targets);
  }
  // Decided on the unexpanded arguments, by the literal "$LOG" mark.
  const bool logged = std::find(c.args.begin(), c.args.end(), "$LOG") != c.args.end();
  // Besides source, target and log the root may hold nothing, because RunProgram has already
  // removed its output files.
  for (const std::string& name : testsupport::FilesIn(run.root.path()))
    EXPECT_TRUE(name == kSourceName || name == kTargetName || (logged && name == kLogName))
        << name << ": nothing is written beside the folders and the log";
  if (!logged) return;
  const std::vector<std::string> lines = LogLines(run.log, prefix);
  // Five fixed lines surround the report: the banner, the three option lines and the closing line.
  ASSERT_EQ(lines.size(), c.report.size() + 5) << ReadText(run.log);
  EXPECT_EQ(lines[0], Banner());
  // Only up to "= " is compared, 22 characters, so the logged values are not checked here;
  // WholeLogWithTheOptionsAsGiven checks them exactly.
  EXPECT_EQ(lines[1].substr(0, 22), "[-fromdir           = ");
  EXPECT_EQ(lines[2].substr(0, 22), "[-todir             = ");
  EXPECT_EQ(lines[3].substr(0, 22), "[-filetype          = ");
  for (std::size_t i = 0; i < c.report.size(); ++i)
    EXPECT_EQ(lines[4 + i], run.Expand(c.report[i]));
  EXPECT_EQ(lines.back(), kClosingLine);
}

// Runs the case in the prepared folders, in process or as the program, and
// checks the outcome.
void RunAndCheck(const Folders& run, const CopyCase& c, bool child) {
  std::vector<std::string> args;
  // Each argument is expanded before the run, so "$IN/" becomes the source path followed by "/".
  for (const std::string& arg : c.args) args.push_back(run.Expand(arg));
  if (child) {
    // nullptr, because the child's local time is not fixed and its prefixes vary.
    Check(run, c, RunProgram(run, args), nullptr);
  } else {
    // Kept in scope while Main runs, so every line it logs starts with kLogPrefix.
    testsupport::FixedLocalTime time(testsupport::kLogTime);
    Check(run, c, RunInProcess(args), testsupport::kLogPrefix);
  }
}

// Order of checks is part of the table: "no source folder named" also gives type 9 yet expects the
// -fromdir message. "a source option without its value" expects "-fromdir" followed by "-todir" to
// leave the source empty while -todir is still read.
TEST(TrvClientCopyFilesTest, CopyTable) {
  // Worked case: the sorted names 55-1.cfg, 55-2.cfg, 55-3.CFG and 56-1.cfg strip to 55.cfg three
  // times and 56.cfg once. Each repeat logs the previous source and the new one, every copy is
  // counted (4), and 55.cfg ends up holding "three". Type 1 also takes "a.CSV", so the listing is
  // expected to match the pattern in any letter case.
  const CopyCase cases[] = {
      {"type 1 takes the fuel files",
       {{"b.csv", "B"}, {"a.CSV", "A"}, {"c.cfg", "C"}},
       {},
       Args("1"),
       0,
       {{"a.CSV", "A"}, {"b.csv", "B"}},
       {"2 files(s) successfully copied"},
       kProgram},
      {"type 2 keeps the names",
       {{"123-456.cfg", "1"}, {"x.cfg", "X"}, {"z.csv", "Z"}},
       {},
       Args("2"),
       0,
       {{"123-456.cfg", "1"}, {"x.cfg", "X"}},
       {"2 files(s) successfully copied"}},
      {"type 3 strips the client ids",
       {{"123-456.cfg", "1"},
        {"abc.cfg", "2"},
        {"-abc.cfg", "3"},
        {"a-b-c.cfg", "4"},
        {"9-8.CFG", "5"}},
       {},
       Args("3"),
       0,
       {{"-abc.cfg", "3"}, {"123.cfg", "1"}, {"9.cfg", "5"}, {"a-b.cfg", "4"}, {"abc.cfg", "2"}},
       {"5 files(s) successfully copied"},
       kProgram},
      {"a folder given with its separator",
       {{"x.cfg", "X"}},
       {},
       {"-fromdir", "$IN/", "-todir", "$OUT/", "-filetype", "2", "-logfile", "$LOG"},
       0,
       {{"x.cfg", "X"}},
       {"1 files(s) successfully copied"}},
      {"options in another order",
       {{"x.cfg", "X"}},
       {},
       {"-logfile", "$LOG", "-filetype", "2", "-todir", "$OUT", "-fromdir", "$IN"},
       0,
       {{"x.cfg", "X"}},
       {"1 files(s) successfully copied"}},
      {"type 01 is not 1",
       {{"a.csv", "A"}},
       {},
       Args("01"),
       1,
       {},
       {"-filetype in invalid, must 1=fuel config files, 2=offline configuration file, "
        "3=offline configuration file (remove client id from file name)"},
       kProgram},
      {"type 4",
       {{"a.cfg", "A"}},
       {},
       Args("4"),
       1,
       {},
       {"-filetype in invalid, must 1=fuel config files, 2=offline configuration file, "
        "3=offline configuration file (remove client id from file name)"}},
      {"no type",
       {{"a.cfg", "A"}},
       {},
       {"-fromdir", "$IN", "-todir", "$OUT", "-logfile", "$LOG"},
       1,
       {},
       {"-filetype in invalid, must 1=fuel config files, 2=offline configuration file, "
        "3=offline configuration file (remove client id from file name)"}},
      {"no source folder named, the first check",
       {{"a.cfg", "A"}},
       {},
       {"-todir", "$OUT", "-filetype", "9", "-logfile", "$LOG"},
       1,
       {},
       {"-fromdir must be specified"},
       kProgram},
      {"a source option without its value",
       {{"a.cfg", "A"}},
       {},
       {"-fromdir", "-todir", "$OUT", "-filetype", "2", "-logfile", "$LOG"},
       1,
       {},
       {"-fromdir must be specified"}},
      {"no target folder named",
       {{"a.cfg", "A"}},
       {},
       {"-fromdir", "$IN", "-filetype", "2", "-logfile", "$LOG"},
       1,
       {},
       {"-todir must be specified"}},
      {"missing source folder",
       {},
       {},
       Args("2"),
       1,
       {},
       {"-fromdir folder does not exist"},
       kNoSource | kProgram},
      {"missing target folder",
       {{"a.cfg", "A"}},
       {},
       Args("2"),
       1,
       {},
       {"-todir folder does not exist"},
       kNoTarget},
      {"no file matches",
       {{"a.cfg", "A"}},
       {},
       Args("1"),
       0,
       {},
       {"No files found matching pattern [*.csv]"},
       kProgram},
      {"an empty source folder: nothing to copy is no failure",
       {},
       {},
       Args("2"),
       0,
       {},
       {"No files found matching pattern [*.cfg]"},
       kProgram},
      {"a '*' in a name is a character the pattern's '*' takes",
       {{"*23-457.cfg", "A"}, {"a*b.cfg", "B"}, {"*.cfg", "C"}},
       {},
       Args("3"),
       0,
       {{"*.cfg", "C"}, {"*23.cfg", "A"}, {"a*b.cfg", "B"}},
       {"3 files(s) successfully copied"},
       kProgram},
      {"names are taken byte for byte: a backslash is part of the name",
       {{"-.cfg", "dash"}, {"\\-.CFG", "backslash"}, {"..\\up.cfg", "up"}, {"x\\a.cfg", "x"}},
       {},
       Args("2"),
       0,
       {{"-.cfg", "dash"}, {"..\\up.cfg", "up"}, {"\\-.CFG", "backslash"}, {"x\\a.cfg", "x"}},
       {"4 files(s) successfully copied"},
       kProgram},
      {"an existing target is replaced and counted",
       {{"a.cfg", "new"}},
       {{"a.cfg", "old"}, {"keep.txt", "K"}},
       Args("2"),
       0,
       {{"a.cfg", "new"}, {"keep.txt", "K"}},
       {"1 files(s) successfully copied"}},
      {"a source that is a link (here to nothing) fails alone",
       {{"a.cfg", "A"}, {"b.cfg", kDanglingLink}, {"c.cfg", "C"}},
       {{"b.cfg", "old"}},
       Args("2"),
       1,
       {{"a.cfg", "A"}, {"b.cfg", "old"}, {"c.cfg", "C"}},
       {"Failed copying file [$IN/b.cfg] to [$OUT/b.cfg] - CopyFile() Failed - $IN/b.cfg is a "
        "symbolic link",
        "2 files(s) successfully copied"},
       kProgram},
      {"a source that is a link to a folder fails alone; a folder is no file to copy",
       {{"a.csv", "A"}, {"d.csv", kFolderLink}, {"e.csv", "E"}},
       {},
       Args("1"),
       1,
       {{"a.csv", "A"}, {"e.csv", "E"}},
       {"Failed copying file [$IN/d.csv] to [$OUT/d.csv] - CopyFile() Failed - $IN/d.csv is a "
        "symbolic link",
        "2 files(s) successfully copied"},
       kProgram},
      {"sources that map to one target: the later stays",
       {{"55-2.cfg", "two"}, {"55-1.cfg", "one"}, {"55-3.CFG", "three"}, {"56-1.cfg", "x"}},
       {},
       Args("3"),
       0,
       {{"55.cfg", "three"}, {"56.cfg", "x"}},
       {"Files [$IN/55-1.cfg] and [$IN/55-2.cfg] both copy to [$OUT/55.cfg]",
        "Files [$IN/55-2.cfg] and [$IN/55-3.CFG] both copy to [$OUT/55.cfg]",
        "4 files(s) successfully copied"},
       kProgram},
      {"no log file: nothing logged, the copying runs",
       {{"a.cfg", "A"}},
       {},
       {"-fromdir", "$IN", "-todir", "$OUT", "-filetype", "2"},
       0,
       {{"a.cfg", "A"}},
       {},
       kProgram},
      {"an empty log file name",
       {{"a.cfg", "A"}},
       {},
       {"-fromdir", "$IN", "-todir", "$OUT", "-filetype", "2", "-logfile"},
       0,
       {{"a.cfg", "A"}},
       {}},
  };
  // Each case is traced by its why, then by where it ran.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Runs in process first, then as the program when kProgram is set.
    for (const bool child : {false, true}) {
      if (child && !(c.flags & kProgram)) continue;
      SCOPED_TRACE(child ? "program" : "in process");
      // A new Folders, so the second run starts from empty folders and does not see the first
      // run's copies or log.
      Folders run;
      Prepare(run, c);
      RunAndCheck(run, c, child);
    }
  }
}

// Run by a user who may not read the source folder: the listing fails,
// which is logged with its reason and is the run's failure, never "no
// files found".
TEST(TrvClientCopyFilesTest, AnUnreadableSourceFolderFailsTheRun) {
  // Needs a second account; the test is skipped when ScopedUser cannot provide one.
  testsupport::ScopedUser user("trvcopy-test");
  if (!user.ok()) GTEST_SKIP() << user.why();
  Folders run;
  // 0711 lets the other user pass through the root to the folders without listing it.
  ASSERT_EQ(::chmod(run.root.path().c_str(), 0711), 0);
  std::filesystem::create_directory(run.source);
  // The source stays the test's own with mode 0700, so the other user cannot list it.
  ASSERT_EQ(::chmod(run.source.c_str(), 0700), 0);
  WriteText(run.source + "/a.csv", "A");
  std::filesystem::create_directory(run.target);
  const std::string logs = run.root / "logs";
  std::filesystem::create_directory(logs);
  // The user owns the target and the log folder, so writing the log works and only the listing can
  // fail.
  for (const std::string& folder : {run.target, logs})
    ASSERT_EQ(::chown(folder.c_str(), user.uid(), user.gid()), 0);
  const std::string log = logs + "/copy.log";

  platform::Process program;
  const platform::Status started =
      program.Start(user.RunAs({TRAVOKECOPYFILES_PROGRAM, "-fromdir", run.source, "-todir",
                                run.target, "-filetype", "1", "-logfile", log}));
  ASSERT_TRUE(started.ok()) << started.ToString();
  const auto waited = program.Wait(platform::Deadline::In(platform::Millis(60000)));
  ASSERT_TRUE(waited.ok() && *waited == platform::WaitResult::kEnded);
  EXPECT_EQ(program.ExitCode(), TrvClientCopyFiles::kExitFailed);
  const std::vector<std::string> lines = LogLines(log, nullptr);
  // Banner, three option lines, the listing failure and the closing line; there is no count line,
  // since the run ends before any copy.
  ASSERT_EQ(lines.size(), 6u) << ReadText(log);
  // The bracketed text is files.strErrorMessage(), as the copier logs it through kListingFailed.
  EXPECT_EQ(lines[4],
            "Failed getting files from folder [Error in FileSystem::GetFilesByPattern - "
            "Permission denied]");
  EXPECT_EQ(lines[5], kClosingLine);
  // Nothing reached the target.
  EXPECT_EQ(FilesIn(run.target), Files{});
}

// Matching names that are a link to a root-only file and a FIFO with no
// writer: neither is copied, each is logged by name with the reason, the
// regular files are copied and the run fails. Nothing behind the link is
// opened, and the FIFO holds nothing up.
TEST(TrvClientCopyFilesTest, OnlyRegularFilesAreCopied) {
  // Only a.csv and c.csv come from Prepare; b.csv and f.csv are made below. Names are handled in
  // byte order (a, b, c, f), so b's failure is logged before f's, and both before the count.
  const CopyCase c = {
      "a link and a FIFO among the matching names",
      {{"a.csv", "A"}, {"c.csv", "C"}},
      {},
      Args("1"),
      1,
      {{"a.csv", "A"}, {"c.csv", "C"}},
      {"Failed copying file [$IN/b.csv] to [$OUT/b.csv] - CopyFile() Failed - $IN/b.csv is a "
       "symbolic link",
       "Failed copying file [$IN/f.csv] to [$OUT/f.csv] - CopyFile() Failed - $IN/f.csv is not a "
       "regular file",
       "2 files(s) successfully copied"}};
  for (const bool child : {false, true}) {
    SCOPED_TRACE(child ? "program" : "in process");
    Folders run;
    Prepare(run, c);
    // Its folder name "private" does not match "*.csv", so the file is reachable from the listing
    // only through the link.
    const std::string secret = run.source + "/private/root-only.csv";
    std::filesystem::create_directory(run.source + "/private");
    WriteText(secret, "root only");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // Relative to the link's own folder, so b.csv points at private/root-only.csv in the source.
    ASSERT_EQ(::symlink("private/root-only.csv", (run.source + "/b.csv").c_str()), 0);
    // A FIFO without a writer, which a blocking open for reading would wait on and so hang the
    // run.
    ASSERT_EQ(::mkfifo((run.source + "/f.csv").c_str(), 0600), 0);
    // Non-blocking, so a read with no event queued returns -1 with EAGAIN instead of waiting.
    const platform::ScopedFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    // Set after the file is written and its mode changed, so only opens or reads during the run
    // are recorded.
    ASSERT_GE(::inotify_add_watch(watch.get(), secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    RunAndCheck(run, c, child);
    // Room for one event with the longest possible name.
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_EQ(::read(watch.get(), event, sizeof event), -1) << "the link's target was opened";
    // EAGAIN means the queue is empty: nothing opened or read the link's target.
    EXPECT_EQ(errno, EAGAIN);
  }
}

TEST(TrvClientCopyFilesTest, WholeLogWithTheOptionsAsGiven) {
  // Fixes the time so the whole log, prefixes included, can be compared byte for byte.
  testsupport::FixedLocalTime time(testsupport::kLogTime);
  Folders run;
  std::filesystem::create_directory(run.source);
  std::filesystem::create_directory(run.target);
  // Under type 3 this name becomes 1.cfg, which is checked at the end.
  WriteText(run.source + "/1-2.cfg", "c");
  const std::vector<std::string> args = {"-fromdir",  run.source, "-todir",   run.target,
                                         "-filetype", "3",        "-logfile", run.log};
  EXPECT_EQ(TrvClientCopyFiles::Main(args), 0);
  const std::string p = testsupport::kLogPrefix;
  // The option lines hold the folders exactly as passed, without the separator the copier adds to
  // its own copies.
  EXPECT_EQ(ReadText(run.log), p + Banner() + "\r\n" +                                    //
                                   p + "[-fromdir           = " + run.source + "]\r\n" +  //
                                   p + "[-todir             = " + run.target + "]\r\n" +  //
                                   p + "[-filetype          = 3]\r\n" +                   //
                                   p + "1 files(s) successfully copied\r\n" +             //
                                   p + kClosingLine + "\r\n");
  EXPECT_EQ(ReadText(run.target + "/1.cfg"), "c");
}

TEST(TrvClientCopyFilesTest, NoArgumentsOrHelpShowTheUsageOnly) {
  const std::string usage =
      "travokecopyfiles \n"
      "<-fromdir     : copy files from this folder>\n"
      "<-todir       : copt files to this folder>\n"
      "<-filetype    : 1=copy fuel configuration files, 2=copy offline configuration file, "
      "3=copy offline configuration but remove the client if from the file name>\n"
      "<-logfile     : utility log file folder and name>\n";
  // No arguments at all gives the usage and status 2, kExitUsage.
  const Outcome in_process = RunInProcess({});
  EXPECT_EQ(in_process.status, TrvClientCopyFiles::kExitUsage);
  EXPECT_EQ(in_process.output, usage);
  Folders run;
  const Outcome program = RunProgram(run, {});
  // Status 2 is kExitUsage, seen here as the program's exit code.
  EXPECT_EQ(program.status, 2);
  EXPECT_EQ(program.output, usage);

  // Asked for, among other options: the usage alone, nothing copied or
  // logged, and success.
  std::filesystem::create_directory(run.source);
  std::filesystem::create_directory(run.target);
  WriteText(run.source + "/a.cfg", "a");
  std::vector<std::string> help = Args("2");
  // --help is placed after the source folder, among complete options, and still wins: the usage,
  // success and nothing copied.
  help.insert(help.begin() + 2, "--help");
  for (std::string& arg : help) arg = run.Expand(arg);
  const Outcome asked = RunInProcess(help);
  EXPECT_EQ(asked.status, TrvClientCopyFiles::kExitDone);
  EXPECT_EQ(asked.output, usage);
  // The program is given --help alone.
  const Outcome asked_program = RunProgram(run, {"--help"});
  EXPECT_EQ(asked_program.status, 0);
  EXPECT_EQ(asked_program.output, usage);
  EXPECT_EQ(FilesIn(run.target), Files{});
  // Main returns before its Logging object is made, so no log file is written.
  EXPECT_FALSE(std::filesystem::exists(run.log));
}

TEST(TrvClientCopyFilesTest, StripClientIdFromFileNameTable) {
  // rfind finds the last dash. "1-" and "1-2" gain ".cfg" though neither had it, and "" has no
  // dash, so it comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"123-456.cfg", "123.cfg"},  // terminal id and client id
      {"abc.cfg", "abc.cfg"},      // no client id
      {"-abc.cfg", "-abc.cfg"},    // a dash only at the start
      {"a-b-c.cfg", "a-b.cfg"},    // only the part from the last dash goes
      {"9-8.CFG", "9.cfg"},        // the extension is written anew
      {"1-2", "1.cfg"},            // even where there was none
      {"1-", "1.cfg"},
      {"", ""},
  };
  for (const auto& [name, stripped] : cases)
    EXPECT_EQ(TrvClientCopyFiles::StripClientIdFromFileName(name), stripped) << name;
}

}  // namespace
}  // namespace travokecopyfiles
