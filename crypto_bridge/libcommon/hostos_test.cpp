/*
 * Tests the host-OS helpers: reading and writing environment variables in the process, in the
 * registry store and in the tool's directory lists, with %NAME% expansion, plus the registry key
 * text of each source, the host name, and reading a console line with or without masking. The
 * environment fixture roots the registry store in a temporary folder and sets the process
 * variables the expansion cases need, then undoes both in TearDown. Its LogRecorder lets each
 * environment test check exactly which failure lines the helpers wrote, and that quiet paths wrote
 * none.
 */
#include "crypto_bridge/libcommon/hostos.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcommon/prefs.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class EnvironmentTest : public ::testing::Test {
 protected:
  // The registry root is set first so that stored variables written by a test land in folder_.
  // VCT_A brings in VCT_B, VCT_SELF refers to itself, and VCT_LOOP1 and VCT_LOOP2 refer to each
  // other, which gives the expansion cases below. VCT_UNSET is cleared in case the outer
  // environment holds it.
  void SetUp() override {
    // Stops the test before any registry write if the temporary folder could not be made.
    ASSERT_FALSE(folder_.path().empty());
    platform::SetRegistryRoot(folder_.path());
    Set("VCT_WINDIR", "C:\\Windows");
    Set("VCT_A", "%VCT_B%!");
    Set("VCT_B", "b");
    Set("VCT_SELF", "<%VCT_SELF%>");
    Set("VCT_LOOP1", "1%VCT_LOOP2%");
    Set("VCT_LOOP2", "2%VCT_LOOP1%");
    unsetenv("VCT_UNSET");
  }
  // Only names passed through Set() are removed. A variable created any other way must be pushed
  // onto set_ by hand, as ProcessVariablesAreSetAndExtended does.
  void TearDown() override {
    for (const std::string& name : set_) unsetenv(name.c_str());
    platform::SetRegistryRoot("");
  }
  // The third argument of setenv overwrites any value already present. A name set twice is
  // recorded twice, which only repeats an unsetenv.
  void Set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }
  testsupport::TempFolder folder_;
  std::vector<std::string> set_;
  // Declared last, so it is built after folder_ and set_ and destroyed before them, unhooking
  // itself from the log channel first.
  LogRecorder log_;
};

TEST_F(EnvironmentTest, ExpandsReferencesFromTheProcess) {
  // Traced expectations: "[%VCT_A%]" takes VCT_A's "%VCT_B%!", and that is expanded again to "b!",
  // giving "[b!]". "%VCT_LOOP1%" gives "1%VCT_LOOP2%", then "12%VCT_LOOP1%", where the reference
  // back to VCT_LOOP1 is left as it is. A lone or unclosed percent, as in "100%" or "%VCT_WINDIR",
  // passes through unchanged.
  const struct {
    const char* value;
    const char* expanded;
  } cases[] = {
      {"%VCT_WINDIR%\\TEMP", "C:\\Windows\\TEMP"},
      {"100%", "100%"},
      {"%VCT_UNSET%x", "x"},
      {"%VCT_UNSET%", ""},
      {"a%%b", "ab"},
      {"%VCT_B%%VCT_B%", "bb"},
      {"[%VCT_A%]", "[b!]"},  // what a value brings in is expanded too
      {"%VCT_WINDIR", "%VCT_WINDIR"},
      // References that lead back to themselves stay as they are.
      {"%VCT_SELF%", "<%VCT_SELF%>"},
      {"%VCT_LOOP1%", "12%VCT_LOOP1%"},
  };
  // Each case overwrites VCT_TEST and starts from "stale", so a match shows the call replaced the
  // output rather than appending to it.
  for (const auto& c : cases) {
    Set("VCT_TEST", c.value);
    std::string value = "stale";
    EXPECT_EQ(GetAnEnvironmentVariable("VCT_TEST", value, kProcessEnvironment, true), 0) << c.value;
    EXPECT_EQ(value, c.expanded) << c.value;
  }
  std::string value;
  // Read directly, VCT_SELF also keeps its raw text, since its only reference leads back to
  // itself.
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_SELF", value, kProcessEnvironment, true), 0);
  EXPECT_EQ(value, "<%VCT_SELF%>");
  // With the last argument false, the raw value comes back with its reference unexpanded.
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_A", value, kProcessEnvironment, false), 0);
  EXPECT_EQ(value, "%VCT_B%!");
  // A missing variable gives -1 and an empty output, and it writes no log line, as the check below
  // shows.
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_UNSET", value, kProcessEnvironment, true), -1);
  EXPECT_EQ(value, "");
  EXPECT_THAT(log_.Texts(), IsEmpty());
}

TEST_F(EnvironmentTest, StoredVariablesLiveInTheRegistry) {
  // The fourth argument appends. "C:\B" gains a ';' before it, while ";C:\C" already starts with
  // one and gains no second. The result is %VCT_WINDIR%\A;C:\B;C:\C.
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_PATH", "%VCT_WINDIR%\\A", kUserEnvironment, false, true),
            0);
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_PATH", "C:\\B", kUserEnvironment, true, false), 0);
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_PATH", ";C:\\C", kUserEnvironment, true, false), 0);
  std::string value;
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_PATH", value, kUserEnvironment, false), 0);
  EXPECT_EQ(value, "%VCT_WINDIR%\\A;C:\\B;C:\\C");
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_PATH", value, kUserEnvironment, true), 0);
  EXPECT_EQ(value, "C:\\Windows\\A;C:\\B;C:\\C");

  platform::RegistryKey key;
  platform::RegValue stored;
  ASSERT_EQ(platform::RegistryKey::Open(platform::RegHive::CurrentUser, "Environment", key).code(),
            0);
  ASSERT_EQ(key.QueryValue("VCT_PATH", stored).code(), 0);
  // The appends passed false for expansion and the stored type is String, so the flag of the last
  // write sets the type. Reading with expansion still resolves %VCT_WINDIR%.
  EXPECT_EQ(stored.type, platform::RegType::String);

  // A stored variable may extend the process's variable of the same name.
  Set("VCT_HOME", "/home/x");
  // The stored "%VCT_HOME%\bin" expands from the process's VCT_HOME to "/home/x\bin". Because
  // expand was true, it is stored as ExpandString.
  ASSERT_EQ(
      SetAnEnvironmentVariable("VCT_HOME", "%VCT_HOME%\\bin", kMachineEnvironment, false, true), 0);
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_HOME", value, kMachineEnvironment, true), 0);
  EXPECT_EQ(value, "/home/x\\bin");
  platform::RegistryKey machine;
  ASSERT_EQ(platform::RegistryKey::Open(
                platform::RegHive::LocalMachine,
                "System\\CurrentControlSet\\Control\\Session Manager\\Environment", machine)
                .code(),
            0);
  ASSERT_EQ(machine.QueryValue("VCT_HOME", stored).code(), 0);
  EXPECT_EQ(stored.type, platform::RegType::ExpandString);

  // The tool's lists ignore the name.
  ASSERT_EQ(SetAnEnvironmentVariable("ignored", "c:\\inc", kToolIncludeDirectories, false, false),
            0);
  // Written under "ignored" and read under "other": both calls reach the same fixed Include Dirs
  // value.
  EXPECT_EQ(GetAnEnvironmentVariable("other", value, kToolIncludeDirectories, false), 0);
  EXPECT_EQ(value, "c:\\inc");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // An empty value removes the stored one.
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_PATH", "", kUserEnvironment, false, false), 0);
  EXPECT_EQ(GetAnEnvironmentVariable("VCT_PATH", value, kUserEnvironment, false), -1);
  EXPECT_EQ(key.QueryValue("VCT_PATH", stored).code(), ENOENT);
}

TEST_F(EnvironmentTest, ProcessVariablesAreSetAndExtended) {
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_LIST", "C:\\A", kProcessEnvironment, false, false), 0);
  set_.push_back("VCT_LIST");
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_LIST", "C:\\B", kProcessEnvironment, true, false), 0);
  ASSERT_EQ(SetAnEnvironmentVariable("VCT_LIST", ";C:\\C", kProcessEnvironment, true, false), 0);
  EXPECT_STREQ(getenv("VCT_LIST"), "C:\\A;C:\\B;C:\\C");
  EXPECT_THAT(log_.Texts(), IsEmpty());

  EXPECT_EQ(SetAnEnvironmentVariable("BAD=NAME", "x", kProcessEnvironment, false, false), -1);
  ASSERT_EQ(log_.Entries().size(), 1u);
  EXPECT_THAT(log_.Entries()[0].text, HasSubstr("SetEnvironmentVariable() failed, error text="));
}

TEST_F(EnvironmentTest, RegistryNamesOfTheSources) {
  const struct {
    int source;
    const char* key;
  } cases[] = {
      {kUserEnvironment, "HKEY_CURRENT_USER\\Environment\\N"},
      {kMachineEnvironment,
       "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\\N"},
      {kToolIncludeDirectories,
       "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
       "Platforms\\Win32 (x86)\\Directories\\Include Dirs"},
      {kToolLibraryDirectories,
       "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
       "Platforms\\Win32 (x86)\\Directories\\Library Dirs"},
      {kToolExecutableDirectories,
       "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
       "Platforms\\Win32 (x86)\\Directories\\Path Dirs"},
      {kToolSourceDirectories,
       "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
       "Platforms\\Win32 (x86)\\Directories\\Source Dirs"},
  };
  for (const auto& c : cases) {
    std::string key;
    // Both environment sources end the key text in the variable name, while each tool list ends in
    // its own fixed value name and drops "N".
    EXPECT_EQ(GetEnvironmentVariableKey(c.source, "N", key), 0) << c.source;
    EXPECT_EQ(key, c.key) << c.source;
  }
  EXPECT_THAT(log_.Texts(), IsEmpty());

  // For the unknown sources 7 and -1, key is emptied. GetAnEnvironmentVariable and
  // SetAnEnvironmentVariable each log the unknown source and then the failed key lookup, which is
  // why the line for 7 appears twice.
  std::string key = "stale", value;
  EXPECT_EQ(GetEnvironmentVariableKey(7, "N", key), -1);
  EXPECT_EQ(key, "");
  EXPECT_EQ(GetAnEnvironmentVariable("N", value, 7, false), -1);
  EXPECT_EQ(SetAnEnvironmentVariable("N", "v", -1, false, false), -1);
  EXPECT_THAT(
      log_.Texts(),
      ElementsAre("Unknown environment variable: 7.", "Unknown environment variable: 7.",
                  "GetEnvironmentVariableKey(7) failed.", "Unknown environment variable: -1.",
                  "GetEnvironmentVariableKey(-1) failed."));
}

TEST(ComputerName, IsTheHostName) {
  // The buffer is zero-filled and one byte longer than the length passed, so the name stays
  // NUL-terminated even if it is cut short.
  char expected[256] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  std::string name;
  GetLocalComputerName(name);
  EXPECT_EQ(name, expected);
  // A second call on the same string checks that the name is replaced, not appended.
  GetLocalComputerName(name);
  EXPECT_EQ(name, expected);
}

// Reads until end of file or an error. The writing end must be closed first, or read blocks once
// the pipe is empty.
std::string Drain(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

TEST(ConsoleLine, MaskedOnATerminalWhichIsRestoredAfter) {
  // A pseudo-terminal: the master side plays the keyboard and the slave side is the console being
  // read.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int echo[2];
  ASSERT_EQ(pipe(echo), 0);

  // Eleven bytes: the six letters, the carriage return that ends the line, and "next", which must
  // stay unread.
  ASSERT_EQ(write(master, "s3cret\rnext", 11), 11);
  std::string line;
  // Masked input, with the echo sent to a pipe so the output can be read back.
  ReadConsoleLine(line, true, slave, echo[1]);
  close(echo[1]);
  EXPECT_EQ(line, "s3cret");
  // One '*' for each typed character, then a newline in place of the return.
  EXPECT_EQ(Drain(echo[0]), "******\n");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  // ECHO and ICANON are set again after the call, showing the terminal's mode was restored.
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  close(echo[0]);
  close(slave);
  close(master);
}

// A newline or a return ends the line, and so does end of input alone ("xyz"). The echo always
// finishes with one newline.
TEST(ConsoleLine, PlainInputEchoedAndEndOfInputEndsTheLine) {
  const struct {
    const char* typed;
    const char* line;
    const char* echoed;
  } cases[] = {
      {"abc\ndef", "abc", "abc\n"},
      {"xyz", "xyz", "xyz\n"},
      {"\r", "", "\n"},
  };
  for (const auto& c : cases) {
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(write(input[1], c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    // Closing the write end lets the reader see end of input after the typed bytes.
    close(input[1]);
    std::string line;
    // These are pipes, not terminals, so there is no terminal mode to change.
    ReadConsoleLine(line, false, input[0], output[1]);
    close(output[1]);
    EXPECT_EQ(line, c.line) << c.typed;
    EXPECT_EQ(Drain(output[0]), c.echoed) << c.typed;
    close(input[0]);
    close(output[0]);
  }
}

}  // namespace
}  // namespace vanticrypt
