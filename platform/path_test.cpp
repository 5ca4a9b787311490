/*
 * Tests the path helpers by tables and in temporary folders. They cover normalising, joining and
 * splitting names, and wildcard matching checked against a recursive reference definition over a
 * grid of patterns and names. They also cover resolving letter case on disk, the missing-folder
 * memo with folder times set back, and ProgramFolder, both directly and in a copy of this program
 * started through a symbolic link.
 */
#include "platform/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>

#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

TEST(PathTest, NormaliseTable) {
  struct Case {
    const char* in;
    const char* out;
    const char* why;
  } cases[] = {
      {"C:\\Config\\a.ini", "/Config/a.ini", "drive letter maps to /"},
      {"c:\\temp\\mervasco\\", "/temp/mervasco/", "lower-case drive, trailing separator kept"},
      {"C:", "/", "bare drive"},
      {"logs\\old\\x.log", "logs/old/x.log", "relative path"},
      {"/var//log///x", "/var/log/x", "doubled separators folded"},
      {"\\\\server\\share", "/server/share", "network path"},
      {"", "", "empty stays empty"},
  };
  // Each case's reason is printed with its failure.
  for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.in), c.out) << c.why;
}

TEST(PathTest, DriveRootIsConfigurable) {
  // The drive table is global, so the test restores 'd' (given in the other case) to its default.
  SetDriveRoot('d', "/srv/d");
  EXPECT_EQ(NormalisePath("D:\\data\\x.csv"), "/srv/d/data/x.csv");
  SetDriveRoot('D', "");
  EXPECT_EQ(NormalisePath("D:\\data"), "/data");
}

TEST(PathTest, JoinAndTrailingSeparator) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(AddTrailingSeparator("/a"), "/a/");
  EXPECT_EQ(AddTrailingSeparator("/a/"), "/a/");
  EXPECT_EQ(AddTrailingSeparator("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(AddTrailingSeparator(""), "");
  EXPECT_EQ(AddTrailingSeparator("C:\\x", '\\'), "C:\\x\\");
  EXPECT_EQ(AddTrailingSeparator("C:/x/", '\\'), "C:/x/");
  // Empty names and "." are dropped while ".." is kept: "/a//./b/../c/" gives a, b, .., c.
  EXPECT_EQ(PathNames("/a//./b/../c/"), (std::vector<std::string>{"a", "b", "..", "c"}));
  EXPECT_EQ(PathNames("."), std::vector<std::string>{});
}

// The plain definition, by recursion: '*' takes nothing or one more
// character, '?' one, anything else itself in either letter case.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  // An empty pattern matches only an empty name.
  if (pattern.empty()) return name.empty();
  // A star either matches nothing, or takes one character and stays in place.
  if (pattern[0] == '*')
    return ReferenceMatch(pattern.substr(1), name) ||
           (!name.empty() && ReferenceMatch(pattern, name.substr(1)));
  if (name.empty()) return false;
  // Adding 32 lowers an ASCII capital.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return (pattern[0] == '?' || lower(pattern[0]) == lower(name[0])) &&
         ReferenceMatch(pattern.substr(1), name.substr(1));
}

TEST(PathTest, WildcardTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.CFG", "card1.cfg", true},
      {"*.cfg", "card1.cfgx", false},
      {"RPT_*", "rpt_0001.txt", true},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"*a*b", "xxaYYb", true},
      {"*a*b", "xxaYYc", false},
      // A '*' of the name is a character like any other for a '*' of the
      // pattern to take.
      {"*.cfg", "*a.cfg", true},
      {"*.cfg", "*23-457.cfg", true},
      {"*", "*x", true},
      {"a*", "a*b", true},
      {"*.csv", "a*.csv", true},
      {"*x", "*", false},
      {"?", "*", true},
      {"?.cfg", "?.CFG", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    EXPECT_EQ(ReferenceMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }

  // Every pair of these patterns and names (with '*', '?', '.', and none)
  // answers as the definition does.
  const char* patterns[] = {"",      "*",     "?",       "*.*",  "*.cfg", "*.CFG",  "a*",
                            "*a",    "*a*",   "a*b",     "a?b",  "*?",    "?*",     "**",
                            "*.?fg", "*-*.*", "*a*a*a*", "*.cf", "a.cfg", "*?*.c*g"};
  const char* names[] = {"",      "*",      "?",       ".",     "a",           "A",
                         "ab",    "a*b",    "a?b",     "a.cfg", "A.CFG",       "*a.cfg",
                         "*.cfg", "*x",     "aaa",     "a*a*a", "*23-457.cfg", "\\-.CFG",
                         "a.b.c", "b.cfgx", "?*?.cfg", "cfg"};
  // The grid is 20 patterns by 22 names, 440 pairs, each compared with the reference definition.
  for (const char* pattern : patterns)
    for (const char* name : names)
      EXPECT_EQ(WildcardMatch(pattern, name), ReferenceMatch(pattern, name))
          << "\"" << pattern << "\" vs \"" << name << "\"";
}

TEST(PathTest, ResolveFindsFileInAnotherLetterCase) {
  testsupport::TempFolder folder;
  const std::string& dir = folder.path();
  ASSERT_EQ(mkdir((dir + "/Config").c_str(), 0700), 0);
  std::ofstream(dir + "/Config/QvClientConfig.ini") << "x";

  // Backslashes, a folder in the wrong case and a name in the wrong case all resolve to the
  // spelling on disk.
  EXPECT_EQ(ResolvePath(dir + "\\config\\qvclientconfig.INI"), dir + "/Config/QvClientConfig.ini");
  // A missing file in an existing folder is kept as written.
  EXPECT_EQ(ResolvePath(dir + "/Config/missing.ini"), dir + "/Config/missing.ini");
  // A new file in a folder written in another case lands in that folder.
  EXPECT_EQ(ResolvePath(dir + "/CONFIG/New.ini"), dir + "/Config/New.ini");
  // Below a folder missing in every case the rest is kept as given.
  EXPECT_EQ(ResolvePath(dir + "\\Offline\\CONFIG\\x.ini"), dir + "/Offline/CONFIG/x.ini");
}

// Sets a folder's modification time `seconds` back.
void Age(const std::string& folder, int seconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Both access and modification times are set to the moment `seconds` ago.
  now.tv_sec -= seconds;
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST(PathTest, AMissingFolderIsRememberedWhileTheFolderAboveIsUnchanged) {
  testsupport::TempFolder folder;
  const std::string& dir = folder.path();
  // "offline" exists in no case, so ResolvePath keeps both names as given.
  const std::string missing = ResolvePath(dir + "/offline/deeper");
  MissingFolderMemo memo;
  // Just changed: a change in the same tick could go unseen.
  memo.Remember("setting", missing);
  // The temporary folder was just created, less than a tenth of a second ago, so Remember
  // declines.
  EXPECT_FALSE(memo.Missing("setting"));

  Age(dir, 10);
  memo.Remember("setting", missing);
  EXPECT_TRUE(memo.Missing("setting"));
  EXPECT_TRUE(memo.Missing("setting")) << "asked again";
  // The same folder asked for under another key is not known.
  EXPECT_FALSE(memo.Missing("another setting"));
  // A file beside it changes the folder above: looked at again.
  std::ofstream(dir + "/unrelated.txt") << "x";
  // Creating a file in the folder changes its modification time, which drops the memo.
  EXPECT_FALSE(memo.Missing("setting"));

  // The folder made in another letter case.
  Age(dir, 10);
  memo.Remember("setting", missing);
  ASSERT_TRUE(memo.Missing("setting"));
  ASSERT_EQ(::mkdir((dir + "/OFFLINE").c_str(), 0700), 0);
  // Making the folder in another case changes the folder above too.
  EXPECT_FALSE(memo.Missing("setting"));
}

// Also run by the next test in a copy of this program, which reads the
// recorded property from the copy's report.
TEST(ProgramFolderTest, IsTheFolderOfTheProgramFile) {
  Result<std::string> folder = ProgramFolder();
  ASSERT_TRUE(folder.ok()) << folder.status().ToString();
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  EXPECT_EQ(*folder, program.substr(0, program.rfind('/') + 1));
  EXPECT_TRUE(std::filesystem::exists(*folder + BaseName(program)));
  // Recorded into the XML report, which the next test reads from the child's output.
  RecordProperty("program_folder", *folder);
}

// Copies this program into one folder and starts it through a symbolic link in another, running
// only the test above. Its recorded folder must be the copy's folder, not the link's, which shows
// /proc/self/exe leads through the link.
TEST(ProgramFolderTest, CopyStartedThroughALinkInAnotherFolder) {
  testsupport::TempFolder home("program-home");
  testsupport::TempFolder elsewhere("program-link");
  const std::string copy = home / "copied_tests";
  std::filesystem::copy_file("/proc/self/exe", copy);
  // Makes the copy executable for its owner.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string link = elsewhere / "linked_tests";
  ASSERT_EQ(::symlink(copy.c_str(), link.c_str()), 0);

  const std::string report = elsewhere / "report.xml";
  Process child;
  ProcessOptions options;
  options.working_folder = elsewhere.path();
  options.output_path = elsewhere / "output.txt";
  ASSERT_TRUE(child
                  .Start({link, "--gtest_filter=ProgramFolderTest.IsTheFolderOfTheProgramFile",
                          "--gtest_output=xml:" + report},
                         options)
                  .ok());
  Result<WaitResult> waited = child.Wait(Deadline::In(Millis(60000)));
  ASSERT_TRUE(waited.ok() && *waited == WaitResult::kEnded);
  EXPECT_EQ(child.ExitCode(), 0) << testsupport::ReadText(options.output_path);

  std::smatch found;
  const std::string text = testsupport::ReadText(report);
  // Accepts both ways the report may write the property: as an attribute named program_folder, or
  // as a name followed by a value.
  ASSERT_TRUE(
      std::regex_search(text, found, std::regex("program_folder(?:\" value)?=\"([^\"]*)\"")))
      << text;
  EXPECT_EQ(found[1].str(), home.path() + "/");
}

}  // namespace
}  // namespace platform
