/*
 * Tests the profile functions on real files in a temporary folder. They cover reads of a fixture
 * shaped like a Windows tool's file, writes compared byte for byte, refusals and failed replaces
 * that must leave the file unchanged, Windows-form paths, and concurrent writers in threads and in
 * a forked process. The fixture holds a duplicate key and section, quoted and padded values, and a
 * commented line that looks like a key, so one file serves most tables. Each test writes its
 * starting file with Put() and reads the result back with Text().
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// As a Windows tool leaves a configuration file: CR LF, quoted folders,
// mixed case, blanks around '=', comments, a duplicate key and a duplicate
// section.
constexpr std::string_view kFixture =
    "; QvClient configuration\r\n"
    "[General]\r\n"
    "LogFilePath=\"C:\\Program Files\\Mervasco\\Logs\\\"\r\n"
    "  Timeout = 30  \r\n"
    "timeout=99\r\n"
    "Empty=\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Half=\"open\r\n"
    "Eq=a=b\r\n"
    ";Hidden=1\r\n"
    "\r\n"
    "[ SWITCH ]\r\n"
    "IPAddress1=10.0.0.1\r\n"
    "\r\n"
    "[general]\r\n"
    "Late=1\r\n";

class IniProfileTest : public ::testing::Test {
 protected:
  // The hook is process-wide, so a hook that fails every publish would break later tests' writes
  // if it were left installed.
  void TearDown() override { SetBeforePublishHook(nullptr); }
  void Put(std::string_view text) { ASSERT_TRUE(WriteFileAtomically(path_, text).ok()); }
  std::string Text() {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path_, text).ok());
    return text;
  }
  testsupport::TempFolder folder_;
  std::string dir_ = folder_.path();
  // One test points this at a subfolder instead.
  std::string path_ = folder_ / "Config.ini";
};

// In the size-8 case the quotes are stripped first and the value is then cut to 7 characters.
// "timeout" matches the padded "Timeout" line before "timeout=99". "Late" sits only in the second
// [general], which is never read.
TEST_F(IniProfileTest, ReadsWithWindowsProfileRules) {
  Put(kFixture);
  struct Case {
    const char* section;
    const char* key;
    int64_t size;
    const char* expected;
    const char* why;
  } cases[] = {
      {"General", "LogFilePath", 10000, "C:\\Program Files\\Mervasco\\Logs\\", "quotes stripped"},
      {"GENERAL", "timeout", 10000, "30", "names without case, blanks trimmed, first key wins"},
      {"General", "Empty", 10000, "", "empty value is not the default"},
      {"General", "Quoted", 10000, "  padded  ", "blanks inside quotes kept"},
      {"General", "Half", 10000, "\"open", "a lone quote is kept"},
      {"General", "Eq", 10000, "a=b", "value runs to the end of the line"},
      {"General", ";Hidden", 10000, "dflt", "comment lines are not keys"},
      {"General", "Late", 10000, "dflt", "a repeated section is not read"},
      {"switch", "IPAddress1", 10000, "10.0.0.1", "blanks inside brackets trimmed"},
      {"Switch", "IPAddress2", 10000, "dflt", "missing key"},
      {"Missing", "Timeout", 10000, "dflt", "missing section"},
      {"General", "LogFilePath", 8, "C:\\Prog", "cut to size - 1"},
      {"General", "Missing", 3, "df", "default cut too"},
      {"General", "Timeout", 1, "", "size 1 leaves room for nothing"},
      {"General", "Timeout", 0, "", "size 0"},
      {"General", "Timeout", -5, "", "negative size"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetProfileString(c.section, c.key, "dflt", c.size, path_), c.expected) << c.why;
  // A missing file reads as the default, like a missing key.
  EXPECT_EQ(GetProfileString("General", "Timeout", "dflt", 100, dir_ + "/none.ini"), "dflt");
}

TEST_F(IniProfileTest, FindsFileInAnotherCaseWithWindowsSeparators) {
  ASSERT_EQ(mkdir((dir_ + "/Sub").c_str(), 0700), 0);
  path_ = dir_ + "/Sub/QvClientConfig.ini";
  Put("[A]\r\nK=1\r\n");
  // A different letter case and backslashes reach the same file through ResolvePath(). The write
  // rewrites that file rather than creating one under the other spelling.
  const std::string windows_form = dir_ + "\\sub\\QVCLIENTCONFIG.INI";
  EXPECT_EQ(GetProfileString("a", "k", "", 100, windows_form), "1");
  ASSERT_TRUE(WriteProfileString("A", "K", "2", windows_form).ok());
  EXPECT_EQ(Text(), "[A]\r\nK=2\r\n");
}

TEST_F(IniProfileTest, WriteChangesOneLineAndKeepsTheRest) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
    // In the first case, "; x" belongs to the value, not to a comment, and the stored "key"
    // spelling survives the caller's "KEY". The LF case, which has no final line end, comes back
    // with CR LF on every line.
    const char* why;
  } cases[] = {
      {"; c\r\n[A]\r\n  key = old ; x\r\nB=2\r\n", "a", "KEY", "new",
       "; c\r\n[A]\r\nkey=new\r\nB=2\r\n", "first match replaced, stored spelling kept"},
      {"[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "Z", "3", "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n",
       "new key after the section's last line"},
      {"[A]\r\nX=1\r\n", "B", "Y", "v", "[A]\r\nX=1\r\n\r\n[B]\r\nY=v\r\n",
       "new section at the end"},
      {"[A]\nX=1\n;note", "A", "X", "2", "[A]\r\nX=2\r\n;note\r\n", "LF lines come back CR LF"},
      {"[A]\r\nX=1\r\n[A]\r\nX=5\r\n", "A", "X", "2", "[A]\r\nX=2\r\n[A]\r\nX=5\r\n",
       "only the first section changes"},
      {"", "Sec", "K", " \"q\" ", "[Sec]\r\nK= \"q\" \r\n", "value written as given"},
  };
  // Put() rewrites the starting text before each case, since all cases share one path.
  for (const auto& c : cases) {
    Put(c.before);
    const Status s = WriteProfileString(c.section, c.key, c.value, path_);
    EXPECT_TRUE(s.ok()) << c.why << s.ToString();
    EXPECT_EQ(Text(), c.after) << c.why;
  }
}

TEST_F(IniProfileTest, CreatesMissingFile) {
  ASSERT_TRUE(WriteProfileString("IP FALLBACK", "Enabled", "TRUE", path_).ok());
  EXPECT_EQ(Text(), "[IP FALLBACK]\r\nEnabled=TRUE\r\n");
  EXPECT_EQ(GetProfileString("ip fallback", "enabled", "", 100, path_), "TRUE");
  // Only the file is created; a missing folder makes the write fail.
  EXPECT_FALSE(WriteProfileString("A", "B", "C", dir_ + "/no/such/folder.ini").ok());
}

TEST_F(IniProfileTest, RefusesWhatCannotBeReadBackAndChangesNothing) {
  Put(kFixture);
  struct Case {
    // Each case breaks one storage rule. A CR, LF or NUL would split the line. A key holding ']'
    // or '=', or starting with '[' or ';', would read back as something else. Empty names cannot
    // be looked up.
    std::string section, key, value;
  } cases[] = {
      {"General", "Timeout", "1\r\n[Evil]"},
      {"General", "Timeout", "1\nX=2"},
      {"General", "Timeout",
       std::string("1\0"
                   "2",
                   3)},
      {"General", "A]B", "1"},
      {"General", "A=B", "1"},
      {"General", "[Sec", "1"},
      {"General", ";Hidden", "1"},
      {"General", "", "1"},
      {"Gen]eral", "K", "1"},
      {"Gen\r\neral", "K", "1"},
      {"", "K", "1"},
  };
  for (const auto& c : cases) {
    const Status s = WriteProfileString(c.section, c.key, c.value, path_);
    EXPECT_EQ(s.code(), EINVAL) << c.key;
    EXPECT_FALSE(s.context().empty());
    // Checked byte for byte: a refusal must not rewrite the file, not even unchanged.
    EXPECT_EQ(Text(), kFixture) << c.key;
  }
}

TEST_F(IniProfileTest, FailedReplaceLeavesOldFile) {
  Put(kFixture);
  // Every publish now fails, so the write reaches the replace and must report it with the file's
  // name.
  SetBeforePublishHook([](const std::string&) { return false; });
  const Status s = WriteProfileString("General", "Timeout", "5", path_);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.context().find("Config.ini"), std::string::npos);
  EXPECT_EQ(Text(), kFixture);
}

// Four threads each write 15 keys into two shared sections. Each write takes the lock and rereads
// the file before rewriting it, so no thread's rewrite can drop another's keys. All 60 are checked
// afterwards, and a lost one reads as "lost".
TEST_F(IniProfileTest, ConcurrentWritersLoseNoKey) {
  constexpr int kWriters = 4, kKeys = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      for (int k = 0; k < kKeys; ++k)
        WriteProfileString("S" + std::to_string(k % 2),
                           "W" + std::to_string(w) + "K" + std::to_string(k),
                           std::to_string(w * 100 + k), path_);
    });
  }
  for (auto& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(
          GetProfileString("S" + std::to_string(k % 2),
                           "W" + std::to_string(w) + "K" + std::to_string(k), "lost", 100, path_),
          std::to_string(w * 100 + k));
}

// One update with many changes gives, byte for byte, the file that the same
// changes written one by one give.
TEST_F(IniProfileTest, OneUpdateEqualsTheSameWritesOneByOne) {
  struct Set {
    const char* section;
    const char* key;
    const char* value;
  };
  const std::vector<Set> changes = {
      {"general", "TIMEOUT", "5"},         // in place, the file's spelling kept
      {"General", "NewKey", "1"},          // after the section's last line, before the blank
      {"General", "newkey", "2"},          // the key just added, changed again
      {"General", "Late", "x"},            // only the first [General] is looked at
      {" SWITCH ", "IPAddress2", "b"},     // into the last section, names trimmed
      {"Fresh", "A", "1"},                 // a new section at the end
      {"Other", "B", "\"q\" "},            // a second new section
      {"FRESH", "a", "3"},                 // the new section's key changed again
      {"fresh", "C", "4"},                 // and another key added to it
      {"General", "Quoted", "\"  x  \""},  // quotes written as given
  };
  // Three starting texts: the fixture, an empty file, and LF lines without a final line end. For
  // each, the one-by-one writes give the expected bytes, then the file is restored and one update
  // must give the same bytes.
  for (const char* before : {kFixture.data(), "", "[A]\nX=1"}) {
    Put(before);
    for (const Set& c : changes)
      ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, path_).ok());
    const std::string expected = Text();
    Put(before);
    const Status s = UpdateProfile(path_, [&](const IniSnapshot& current, IniChanges& out) {
      // The snapshot handed to the update holds exactly the bytes on disk.
      EXPECT_EQ(current.text(), before);
      for (const Set& c : changes) EXPECT_TRUE(out.Set(c.section, c.key, c.value));
      return true;
    });
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(Text(), expected) << "from: " << before;
  }
  // These read the result of the last round: "FRESH"/"a" changed A to 3. The stored value "q" plus
  // a trailing blank is trimmed, then unquoted, and reads back as q.
  EXPECT_EQ(GetProfileString("fresh", "A", "", 100, path_), "3");
  EXPECT_EQ(GetProfileString("Other", "B", "", 100, path_), "q");
}

TEST_F(IniProfileTest, RefusedOrDeclinedUpdateWritesNothing) {
  Put(kFixture);
  // One refused change among accepted ones refuses the whole update: EINVAL, and the context
  // carries that change's reason.
  const Status refused = UpdateProfile(path_, [](const IniSnapshot&, IniChanges& out) {
    EXPECT_TRUE(out.Set("General", "Timeout", "1"));
    EXPECT_FALSE(out.Set("General", "Bad", "a\nb"));
    EXPECT_TRUE(out.Set("New", "K", "1"));
    return true;
  });
  EXPECT_EQ(refused.code(), EINVAL);
  EXPECT_NE(refused.context().find("line break"), std::string::npos) << refused.ToString();
  EXPECT_EQ(Text(), kFixture);

  // Returning false cancels even though a change was set.
  const Status declined = UpdateProfile(path_, [](const IniSnapshot&, IniChanges& out) {
    out.Set("General", "Timeout", "1");
    return false;
  });
  EXPECT_EQ(declined.code(), ECANCELED);
  EXPECT_EQ(Text(), kFixture);

  // No change: true, and the file is not even created.
  const std::string none = dir_ + "/none.ini";
  // With no change the update succeeds before anything is written, so the missing file stays
  // missing.
  EXPECT_TRUE(UpdateProfile(none, [](const IniSnapshot&, IniChanges&) { return true; }).ok());
  EXPECT_NE(access(none.c_str(), F_OK), 0);
}

// Two processes each advance the counter 40 times, so N must end at 80 and Twice at 160. Each step
// reads N and writes both keys under one lock; a read and write done apart could interleave and
// lose steps.
TEST_F(IniProfileTest, TwoProcessesAdvancingOneCounterLoseNoStep) {
  constexpr int kSteps = 40;
  auto advance = [this] {
    for (int i = 0; i < kSteps; ++i) {
      bool ok = UpdateProfile(path_, [](const IniSnapshot& current, IniChanges& out) {
                  const int n = std::stoi(std::string(current.Find("Counter", "N").value_or("0")));
                  return out.Set("Counter", "N", std::to_string(n + 1)) &&
                         out.Set("Counter", "Twice", std::to_string(2 * (n + 1)));
                }).ok();
      if (!ok) return false;
    }
    return true;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, which the parent checks after waitpid().
  if (child == 0) _exit(advance() ? 0 : 1);
  EXPECT_TRUE(advance());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const IniSnapshot after = IniSnapshot::Read(path_);
  EXPECT_EQ(after.GetString("counter", "n", "", 100), std::to_string(2 * kSteps));
  EXPECT_EQ(after.GetString("counter", "twice", "", 100), std::to_string(4 * kSteps));
}

TEST_F(IniProfileTest, ReadsWholeSection) {
  Put(kFixture);
  auto entries = GetProfileSection("general", path_);
  // Only the first [General] is listed. Timeout appears once with 30, and neither ";Hidden" nor
  // the second section's "Late" is included.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"LogFilePath", "C:\\Program Files\\Mervasco\\Logs\\"},
      {"Timeout", "30"},
      {"Empty", ""},
      {"Quoted", "  padded  "},
      {"Half", "\"open"},
      {"Eq", "a=b"},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(GetProfileSection("Nope", path_).empty());
  EXPECT_TRUE(GetProfileSection("General", dir_ + "/none.ini").empty());

  // A key present but empty is found; a missing one is not.
  const IniSnapshot snapshot(std::string{kFixture});
  // A present but empty key gives an empty view, not nullopt.
  EXPECT_EQ(snapshot.Find("GENERAL", "empty"), std::string_view());
  EXPECT_EQ(snapshot.Find("General", "Late"), std::nullopt);
  // The name is trimmed and matched without case, and " SWITCH " in the file holds one key.
  EXPECT_EQ(snapshot.GetSection(" switch "),
            (std::vector<std::pair<std::string, std::string>>{{"IPAddress1", "10.0.0.1"}}));
}

}  // namespace
}  // namespace platform
