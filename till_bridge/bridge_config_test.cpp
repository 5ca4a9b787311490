/*
 * Checks ReadBridgeConfig and AddinLibraryPath against files written into a temporary folder. Most
 * cases go through the fixture's Read, which writes the text to one config.xml, reads it back and
 * asserts that no prompt was shown, so only the resulting fields are compared. Tables cover the
 * HHMM schedule times, the SHOWBUTTONS flag and the CLOSEWAITSECONDS bounds. The other tests cover
 * start values, list settings, the 9999-byte limit, a missing file's line and prompt, a refused
 * file that others can write, and a read in a mount namespace whose /proc is empty.
 */
#include "till_bridge/bridge_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace halcyra {
namespace {

using platform::windows::ScriptedPrompts;

class BridgeConfigTest : public ::testing::Test {
 protected:
  // Reads a file of `text` with no prompt expected.
  BridgeConfig Read(const std::string& text) {
    // Every call overwrites the same file_, so a loop of cases reuses one path; the returned
    // status is dropped, so a case shows what was taken only through the fields.
    testsupport::WriteText(file_, text);
    BridgeConfig config;
    ScriptedPrompts prompts;
    ReadBridgeConfig(config, prompts, file_);
    // A case that reaches a prompt (a missing or unopenable file) fails here instead of passing
    // quietly with start values.
    EXPECT_TRUE(prompts.Asked().empty());
    return config;
  }

  // folder_ must stay declared before file_: members are built in declaration order, and file_ is
  // made from folder_.
  testsupport::TempFolder folder_{"bridge-config"};
  const std::string file_ = folder_ / "config.xml";
};

// The root is named "config" here, but any first element serves as the root.
std::string Schedule(const std::string& inside) {
  return "<config><SCHEDULE>" + inside + "</SCHEDULE></config>";
}

// Traces: "2400" is above 2359 and "1260" has 60 minutes, so both give -1; "12:30" keeps its
// leading number 12; "abc" and empty give 0; "-5" gives -1; 4294967296 and -2147483649 do not fit
// in 32 bits.
TEST_F(BridgeConfigTest, ScheduledTimesTable) {
  const struct {
    std::string document;
    int32_t tms;
    int32_t offline;
    const char* why;
  } cases[] = {
      {"<config/>", -1, -1, "no SCHEDULE"},
      {Schedule("<TMSCALLTIME>230</TMSCALLTIME><SUBMITOFFLINETIME>0230</SUBMITOFFLINETIME>"), 230,
       230, "02:30, with or without a leading zero"},
      {Schedule("<tmscalltime>2359</tmscalltime><submitofflinetime>0</submitofflinetime>"), 2359, 0,
       "names in any case; midnight"},
      {Schedule("<TMSCALLTIME>2400</TMSCALLTIME><SUBMITOFFLINETIME>1260</SUBMITOFFLINETIME>"), -1,
       -1, "24 hours or 60 minutes"},
      {Schedule("<TMSCALLTIME></TMSCALLTIME><SUBMITOFFLINETIME>abc</SUBMITOFFLINETIME>"), 0, 0,
       "empty or no number: 00:00"},
      {Schedule("<TMSCALLTIME>12:30</TMSCALLTIME>"), 12, -1,
       "the leading number; a missing time element schedules nothing"},
      {Schedule("<TMSCALLTIME> 45 \n</TMSCALLTIME><SUBMITOFFLINETIME>-5</SUBMITOFFLINETIME>"), 45,
       -1, "blanks around; a negative time is none"},
      {Schedule("<TMSCALLTIME>4294967296</TMSCALLTIME><SUBMITOFFLINETIME>-2147483649"
                "</SUBMITOFFLINETIME>"),
       -1, -1, "beyond 32 bits"},
  };
  // Each row reuses the fixture's file; `why` names the row that fails.
  for (const auto& c : cases) {
    const BridgeConfig config = Read(c.document);
    EXPECT_EQ(config.tms_call_time, c.tms) << c.why;
    EXPECT_EQ(config.offline_submit_time, c.offline) << c.why;
  }
}

TEST_F(BridgeConfigTest, MerchantShowButtonsAndReports) {
  // One document covers CRLF line ends, an XML declaration, a root named Bridge, "&amp;" decoded,
  // a second NAME that is ignored because the first counts, a missing ADDRESS2 left empty, and
  // backslashes kept as they are.
  const BridgeConfig config = Read(
      "<?xml version=\"1.0\"?>\r\n<Bridge>\r\n<MERCHANT><NAME>Corner &amp; Co</NAME>"
      "<ADDRESS1>1 High St</ADDRESS1><ADDRESS3>Town</ADDRESS3><PHONE>0123</PHONE>"
      "<NAME>second</NAME></MERCHANT>\r\n<TESTING><SHOWBUTTONS>TRUE</SHOWBUTTONS></TESTING>"
      "<REPORTS><REPORTDIR>C:\\Reports\\</REPORTDIR></REPORTS></Bridge>");
  EXPECT_EQ(config.merchant_name, "Corner & Co");
  EXPECT_EQ(config.address_line1, "1 High St");
  EXPECT_EQ(config.address_line2, "");
  EXPECT_EQ(config.address_line3, "Town");
  EXPECT_EQ(config.site_phone, "0123");
  EXPECT_TRUE(config.show_buttons);
  EXPECT_EQ(config.report_folder, "C:\\Reports\\");

  // Only the exact word "true", in any case, sets the flag; "true " with a trailing blank does
  // not, unlike the blanks trimmed around LIBRARY or HOST below.
  const struct {
    const char* text;
    bool set;
  } flags[] = {{"true", true}, {"tRuE", true}, {"yes", false}, {"", false}, {"true ", false}};
  for (const auto& f : flags) {
    EXPECT_EQ(
        Read(std::string("<c><TESTING><SHOWBUTTONS>") + f.text + "</SHOWBUTTONS></TESTING></c>")
            .show_buttons,
        f.set)
        << f.text;
  }
  // An empty TESTING group leaves the flag clear.
  EXPECT_FALSE(Read("<c><TESTING/></c>").show_buttons);
}

TEST_F(BridgeConfigTest, BridgeSettingsWithAndWithoutValues) {
  // The BridgeConfig constructor itself puts the effective user id into allowed_uids, before any
  // file is read.
  const BridgeConfig defaults;
  EXPECT_EQ(defaults.addin_library, "libMervascoCreditcard.so");
  EXPECT_EQ(defaults.allowed_uids, std::vector<uid_t>{::geteuid()});
  EXPECT_EQ(defaults.print_address, "127.0.0.1");
  EXPECT_EQ(defaults.print_port, 9100);

  // Traces: the library is trimmed; ALLOWUID keeps 1000 and 0 and drops "x1" and 4294967295, the
  // value of (uid_t)-1; both TILL names are kept.
  const BridgeConfig set = Read(
      "<c><ADDIN><LIBRARY> ../addin/libMervascoCreditcard.so </LIBRARY></ADDIN>"
      "<SECURITY><ALLOWUID>1000</ALLOWUID><TILL>till-1</TILL><ALLOWUID>0</ALLOWUID>"
      "<ALLOWUID>x1</ALLOWUID><ALLOWUID>4294967295</ALLOWUID><TILL>bad name</TILL></SECURITY>"
      "<PRINTPORT><ADDRESS>0.0.0.0</ADDRESS><PORT>9200</PORT><ALLOW>127.0.0.2</ALLOW>"
      "<ALLOW>10.0.0.1</ALLOW></PRINTPORT></c>");
  EXPECT_EQ(set.addin_library, "../addin/libMervascoCreditcard.so");
  EXPECT_EQ(set.allowed_uids, (std::vector<uid_t>{1000, 0})) << "bad ids are left out";
  EXPECT_EQ(set.allowed_tills, (std::vector<std::string>{"till-1", "bad name"}))
      << "a name no endpoint has still restricts";
  EXPECT_EQ(set.print_address, "0.0.0.0");
  EXPECT_EQ(set.print_port, 9200);
  EXPECT_EQ(set.print_allow, (std::vector<std::string>{"127.0.0.2", "10.0.0.1"}));

  // Empty or bad values leave start values: an empty LIBRARY keeps the default name, bad ALLOWUIDs
  // keep our own id, an empty TILL or blank ALLOW adds nothing, and PORT 70000, beyond 16 bits,
  // keeps 9100.
  const BridgeConfig empty = Read(
      "<c><ADDIN><LIBRARY></LIBRARY></ADDIN><SECURITY><ALLOWUID/><ALLOWUID>x</ALLOWUID><TILL>"
      "</TILL></SECURITY><PRINTPORT><ADDRESS/><PORT>70000</PORT><ALLOW> </ALLOW></PRINTPORT></c>");
  EXPECT_EQ(empty.addin_library, defaults.addin_library);
  EXPECT_EQ(empty.allowed_uids, defaults.allowed_uids);
  EXPECT_TRUE(empty.allowed_tills.empty());
  EXPECT_EQ(empty.print_address, defaults.print_address);
  EXPECT_EQ(empty.print_port, defaults.print_port);
  EXPECT_TRUE(empty.print_allow.empty());

  // A relative setting is appended to the folder without resolving "..".
  EXPECT_EQ(AddinLibraryPath(set, "/opt/eft/bin/"),
            "/opt/eft/bin/../addin/libMervascoCreditcard.so");
  EXPECT_EQ(AddinLibraryPath(defaults, "/opt/eft/bin/"), "/opt/eft/bin/libMervascoCreditcard.so");
  BridgeConfig absolute;
  absolute.addin_library = "/usr/lib/eft/libMervascoCreditcard.so";
  EXPECT_EQ(AddinLibraryPath(absolute, "/opt/eft/bin/"), absolute.addin_library);
}

TEST_F(BridgeConfigTest, UpdateSettingsWithAndWithoutValues) {
  // Group and setting names are matched in lower case too, and the blank after the host and the
  // newline after the key are trimmed.
  const BridgeConfig set = Read(
      "<c><update><host>updates.example </host><PORT>8080</PORT><BASE>/u/</BASE>"
      "<FROM>ops@example.com</FROM><PUBLICKEY>" +
      std::string(64, 'a') + "\n</PUBLICKEY></update></c>");
  EXPECT_EQ(set.update.host, "updates.example");
  EXPECT_EQ(set.update.port, 8080);
  EXPECT_EQ(set.update.base, "/u/");
  EXPECT_EQ(set.update.from, "ops@example.com");
  EXPECT_EQ(set.update.public_key, std::string(64, 'a'));
  // Each document keeps the update start values: no group at all, PORT 0 with an empty BASE, and
  // PORT 65536.
  for (const std::string document : {"<c/>", "<c><UPDATE><PORT>0</PORT><BASE></BASE></UPDATE></c>",
                                     "<c><UPDATE><PORT>65536</PORT></UPDATE></c>"}) {
    SCOPED_TRACE(document);
    const BridgeConfig config = Read(document);
    EXPECT_EQ(config.update.host, "");
    EXPECT_EQ(config.update.port, 80);
    EXPECT_EQ(config.update.base, "/updates/");
    EXPECT_EQ(config.update.public_key, "");
  }
}

// 0 and 3600 are both accepted; 3601, -1, "5s" (no leading-number rule here, unlike the schedule)
// and empty give 30, as does the setting placed under a group rather than under the root.
TEST_F(BridgeConfigTest, CloseWaitSecondsTable) {
  EXPECT_EQ(BridgeConfig().close_wait_seconds, 30);
  const struct {
    const char* document;
    int32_t seconds;
  } cases[] = {
      {"<c/>", 30},
      {"<c><CloseWaitSeconds>5</CloseWaitSeconds></c>", 5},
      {"<c><CLOSEWAITSECONDS> 0 </CLOSEWAITSECONDS></c>", 0},
      {"<c><closewaitseconds>3600</closewaitseconds></c>", 3600},
      {"<c><CloseWaitSeconds>3601</CloseWaitSeconds></c>", 30},
      {"<c><CloseWaitSeconds>-1</CloseWaitSeconds></c>", 30},
      {"<c><CloseWaitSeconds>5s</CloseWaitSeconds></c>", 30},
      {"<c><CloseWaitSeconds></CloseWaitSeconds></c>", 30},
      {"<c><UPDATE><CloseWaitSeconds>5</CloseWaitSeconds></UPDATE></c>", 30},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.document).close_wait_seconds, c.seconds) << c.document;
}

// A file only its owner can read is still taken; mode 0600 is restored so that the next Read can
// overwrite it.
TEST_F(BridgeConfigTest, ReadOnlyFileIsReadAndOnlyItsStartCounts) {
  testsupport::WriteText(file_, "<c><MERCHANT><NAME>Shop</NAME></MERCHANT></c>");
  ASSERT_EQ(::chmod(file_.c_str(), 0400), 0);
  BridgeConfig config;
  ScriptedPrompts prompts;
  ReadBridgeConfig(config, prompts, file_);
  EXPECT_TRUE(prompts.Asked().empty());
  EXPECT_EQ(config.merchant_name, "Shop");
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);

  // Only the first 9999 bytes are read.
  const std::string padding(kMaxConfigBytes, ' ');
  // The 9999 blanks push MERCHANT past the bytes read, so the name stays empty.
  EXPECT_EQ(Read("<c>" + padding + "<MERCHANT><NAME>Late</NAME></MERCHANT></c>").merchant_name, "");
}

// A missing file is not an error: OK, one prompt, and one line through `diagnostic` with the full
// path and the failing call.
TEST_F(BridgeConfigTest, MissingFileIsReportedWithItsFullPathAndLeavesStartValues) {
  BridgeConfig config;
  ScriptedPrompts prompts;
  std::vector<std::string> lines;
  const auto say = [&](const std::string& line) { lines.push_back(line); };
  const std::string missing = folder_ / "missing.xml";
  EXPECT_TRUE(ReadBridgeConfig(config, prompts, missing, say).ok());
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].text, "Unable to open configuration file");
  EXPECT_EQ(lines, std::vector<std::string>{"cannot open configuration file " + missing +
                                            ": open " + missing + ": No such file or directory"});
  EXPECT_EQ(config.tms_call_time, -1);
  EXPECT_EQ(config.merchant_name, "");
  EXPECT_EQ(config.addin_library, "libMervascoCreditcard.so");
  EXPECT_EQ(config.allowed_uids, std::vector<uid_t>{::geteuid()});

  // A program without a window says both on standard error; a relative
  // name is said from the current folder.
  testsupport::OutputCapture error;
  // With no `diagnostic` given, both the line and the prompt's text reach standard error with the
  // prefix; the relative name is made absolute, and the error names the first missing folder on
  // the path.
  platform::windows::StandardErrorPrompts console("halcyraeftapp: ");
  const std::string here = std::filesystem::current_path().string();
  EXPECT_TRUE(ReadBridgeConfig(config, console, "no-such-folder/config.xml").ok());
  EXPECT_EQ(error.Text(), "halcyraeftapp: cannot open configuration file " + here +
                              "/no-such-folder/config.xml: open " + here +
                              "/no-such-folder: No such file or directory\n"
                              "halcyraeftapp: Unable to open configuration file\n");
}

// What others could change is not read; which placements are refused is
// the bridge program's test (tests/bridge).
TEST_F(BridgeConfigTest, AFileOthersCanWriteIsRefusedUnreadAndNamed) {
  // Mode 0666 makes the file writable by group and others, so it is refused before being read: no
  // name, no prompt, no line, and the reason sits in the status context for the caller to say.
  testsupport::WriteText(file_, "<c><MERCHANT><NAME>Planted</NAME></MERCHANT></c>");
  ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
  BridgeConfig config;
  ScriptedPrompts prompts;
  std::vector<std::string> lines;
  const platform::Status read = ReadBridgeConfig(
      config, prompts, file_, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.context(), "configuration file " + file_ + " refused: file " + file_ +
                                " is writable by group or others: Operation not permitted");
  EXPECT_EQ(config.merchant_name, "");
  EXPECT_TRUE(prompts.Asked().empty());
  EXPECT_TRUE(lines.empty()) << "the caller says it";
}

// A small container may have no /proc: the file checked is still the file
// read, in a mount namespace of a child whose /proc is an empty folder.
TEST_F(BridgeConfigTest, IsReadWithoutProc) {
  testsupport::WriteText(file_, "<c><MERCHANT><NAME>Shop</NAME></MERCHANT></c>");
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // "skip ..." when the namespace cannot be made here, else what was read.
    std::string said;
    // Making a mount namespace usually needs privilege; without it the test is skipped instead of
    // failed.
    if (::unshare(CLONE_NEWNS) != 0) {
      said = std::string("skip: unshare(CLONE_NEWNS): ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount("none", "/proc", "tmpfs", 0, "size=16k") != 0) {
      // / is made private first so that the tmpfs mounted over /proc does not reach the parent's
      // namespace.
      said = std::string("skip: mount: ") + std::strerror(errno);
    } else if (::access("/proc/self", F_OK) == 0) {
      said = "skip: /proc/self is still there";
    } else {
      BridgeConfig config;
      ScriptedPrompts prompts;
      std::string lines;
      const platform::Status read = ReadBridgeConfig(
          config, prompts, file_, [&](const std::string& line) { lines += line + "\n"; });
      // "read: Shop; " means the file was taken and no diagnostic line was said.
      said = (read.ok() ? "read: " : "refused: " + read.context() + "; ") + config.merchant_name +
             "; " + lines;
    }
    // _exit leaves the forked child without running the test framework's exit handlers or
    // destructors.
    [[maybe_unused]] ssize_t n = ::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  pollfd ready{report[0], POLLIN, 0};
  // Reads until end of file, which comes once the child has exited, or until 20 s pass with
  // nothing to read.
  for (char buffer[512]; ::poll(&ready, 1, 20000) > 0;) {
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  ::close(report[0]);
  // If nothing came at all, the child is killed so that waitpid cannot hang.
  if (said.empty()) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // rfind with position 0 is a prefix test for "skip: ".
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no mount namespace without /proc: " << said;
  EXPECT_EQ(said, "read: Shop; ");
}

}  // namespace
}  // namespace halcyra
