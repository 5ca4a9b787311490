#include "platform/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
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
  for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.in), c.out) << c.why;
}

TEST(PathTest, DriveRootIsConfigurable) {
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
}

TEST(PathTest, WildcardTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.CFG", "card1.cfg", true}, {"*.cfg", "card1.cfgx", false}, {"RPT_*", "rpt_0001.txt", true},
      {"a?c", "ABC", true},         {"a?c", "ac", false},           {"*", "", true},
      {"*a*b", "xxaYYb", true},     {"*a*b", "xxaYYc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(PathTest, ResolveFindsFileInAnotherLetterCase) {
  testsupport::TempFolder folder;
  const std::string& dir = folder.path();
  ASSERT_EQ(mkdir((dir + "/Config").c_str(), 0700), 0);
  std::ofstream(dir + "/Config/QvClientConfig.ini") << "x";

  EXPECT_EQ(ResolvePath(dir + "\\config\\qvclientconfig.INI"), dir + "/Config/QvClientConfig.ini");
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
  now.tv_sec -= seconds;
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST(PathTest, AMissingFolderIsRememberedWhileTheFolderAboveIsUnchanged) {
  testsupport::TempFolder folder;
  const std::string& dir = folder.path();
  const std::string missing = ResolvePath(dir + "/offline/deeper");
  MissingFolderMemo memo;
  // Just changed: a change in the same tick could go unseen.
  memo.Remember("setting", missing);
  EXPECT_FALSE(memo.Missing("setting"));

  Age(dir, 10);
  memo.Remember("setting", missing);
  EXPECT_TRUE(memo.Missing("setting"));
  EXPECT_TRUE(memo.Missing("setting")) << "asked again";
  EXPECT_FALSE(memo.Missing("another setting"));
  // A file beside it changes the folder above: looked at again.
  std::ofstream(dir + "/unrelated.txt") << "x";
  EXPECT_FALSE(memo.Missing("setting"));

  // The folder made in another letter case.
  Age(dir, 10);
  memo.Remember("setting", missing);
  ASSERT_TRUE(memo.Missing("setting"));
  ASSERT_EQ(::mkdir((dir + "/OFFLINE").c_str(), 0700), 0);
  EXPECT_FALSE(memo.Missing("setting"));
}

}  // namespace
}  // namespace platform
