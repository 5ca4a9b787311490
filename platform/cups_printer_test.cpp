/*
 * Tests the printer functions in two layers. The parsers are run on fixed lpstat output, including
 * translated lines and error lines. The program runners are run against shell scripts placed first
 * on PATH in a temporary folder. The lp script records its arguments and standard input into files
 * and ends with an exit code set through the environment, so a test can check what a job received
 * and how it failed.
 */
#include "platform/cups_printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using Names = std::vector<std::string>;

TEST(CupsPrinterTest, ListingsAreRead) {
  EXPECT_EQ(ParsePrinterList("Office\nlabel_printer\r\n\n  Kitchen  \n"),
            (Names{"Office", "label_printer", "Kitchen"}));
  // Empty output yields no printers. Blank lines are dropped, and the blanks and carriage return
  // around a name are trimmed.
  EXPECT_EQ(ParsePrinterList(""), Names{});
  // Lines as lpstat -d prints them (CUPS 2.4), in English and translated.
  struct Case {
    const char* output;
    const char* name;
  } defaults[] = {
      {"system default destination: Office\n", "Office"},
      {"Standardziel des Systems: B\xFCro\n", "B\xFCro"},
      {"system default destination: Office/big\n", "Office/big"},
      {"system default destination: K\xC3\xBC:che\n", "K\xC3\xBC:che"},
      // "系统默认目标：Receipts": a full-width colon, no blank.
      {"\xE7\xB3\xBB\xE7\xBB\x9F\xE9\xBB\x98\xE8\xAE\xA4\xE7\x9B\xAE\xE6\xA0\x87\xEF\xBC\x9AReceipt"
       "s\n",
       "Receipts"},
      {"no system default destination\n", ""},
      {"", ""},
      {"system default destination: \n", ""},
      // LPDEST or PRINTER naming no queue: a message on standard output.
      {"lpstat: error - LPDEST environment variable names non-existent destination \"Nope\".\n",
       ""},
      {"lpstat\xEF\xBC\x9A\xE9\x94\x99\xE8\xAF\xAF \xE2\x80\x94 PRINTER "
       "\xE7\x8E\xAF\xE5\xA2\x83\xE5\x8F\x98\xE9\x87\x8F\xE2\x80\x9CNope\xE2\x80\x9D\n",
       ""},
  };
  // Only the first separator splits a line, so a colon inside a name that is not followed by a
  // blank stays part of the name. A separator followed by nothing gives an empty name. The error
  // messages give no name because their text after the separator holds blanks.
  for (const Case& c : defaults) EXPECT_EQ(ParseDefaultPrinter(c.output), c.name) << c.output;
}

// lpstat and lp stand-ins first on PATH: lp records its arguments and its
// standard input, and ends with the code the test gives it.
class CupsProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script("lpstat",
           "#!/bin/sh\n"
           "if [ \"$1\" = -e ]; then printf 'Office\\nReceipts\\n'; exit 0; fi\n"
           "echo 'system default destination: Office'\n");
    // printf writes each argument followed by '|', so an argument holding blanks or a semicolon
    // still shows as one field. The job file receives standard input byte for byte.
    Script("lp",
           "#!/bin/sh\nprintf '%s|' \"$@\" > \"$CUPS_TEST_DIR/argv\"\n"
           "cat > \"$CUPS_TEST_DIR/job\"\necho 'request id is Office-1'\n"
           "exit ${CUPS_TEST_EXIT:-0}\n");
  }
  void Script(const std::string& name, const std::string& text) {
    testsupport::WriteText(folder_ / name, text);
    ::chmod((folder_ / name).c_str(), 0700);
  }
  std::string Read(const std::string& name) { return testsupport::ReadText(folder_ / name); }

  testsupport::TempFolder folder_;
  // These members are built after folder_, so PATH and CUPS_TEST_DIR point into a folder that
  // already exists. They are destroyed before it, so the environment is restored before the folder
  // goes.
  testsupport::ScopedEnv path_{"PATH", folder_.path() + ":/usr/bin:/bin"};
  testsupport::ScopedEnv dir_{"CUPS_TEST_DIR", folder_.path()};
};

TEST_F(CupsProgramsTest, PrintersAreListedAndAJobTakesItsTextOnStandardInput) {
  EXPECT_EQ(ListSystemPrinters(Deadline::In(kPrintCommandTimeout)), (Names{"Office", "Receipts"}));
  EXPECT_EQ(SystemDefaultPrinter(Deadline::In(kPrintCommandTimeout)), std::string("Office"));

  // The length 19 is given explicitly so the trailing NUL byte is part of the text. The job file
  // must match it exactly, NUL included.
  const std::string text("LINE 1\rLINE \xA3 2\r\x1D\x56\0", 19);
  ASSERT_TRUE(PrintRawJob("Receipts; rm -rf x", text, Deadline::In(kPrintCommandTimeout)).ok());
  EXPECT_EQ(Read("argv"), "-d|Receipts; rm -rf x|-o|raw|") << "one argument, no shell";
  EXPECT_EQ(Read("job"), text);
}

TEST_F(CupsProgramsTest, AFailingOrMissingProgramIsAFailure) {
  testsupport::ScopedEnv exit_code("CUPS_TEST_EXIT", "1");
  const Status failed = PrintRawJob("Office", "x", Deadline::In(kPrintCommandTimeout));
  EXPECT_EQ(failed.code(), EIO);
  EXPECT_EQ(failed.context(), "lp ended with exit code 1");

  // With PATH naming a folder that does not exist, the program cannot be started. Both the job and
  // the listing report ENOENT rather than an exit-code failure.
  testsupport::ScopedEnv no_programs("PATH", folder_ / "nowhere");
  EXPECT_EQ(PrintRawJob("Office", "x", Deadline::In(kPrintCommandTimeout)).code(), ENOENT);
  EXPECT_EQ(ListSystemPrinters(Deadline::In(kPrintCommandTimeout)).status().code(), ENOENT);
}

TEST_F(CupsProgramsTest, AJobThatDoesNotEndInTimeIsEnded) {
  // The fake clock is installed before the deadline is made, so the kPrintCommandTimeout deadline
  // is measured in fake time while the script sleeps for 30 seconds.
  Script("lp", "#!/bin/sh\nexec sleep 30\n");
  ScopedFakeClock clock;
  const Status late = PrintRawJob("Office", "x", Deadline::In(kPrintCommandTimeout));
  EXPECT_EQ(late.code(), ETIMEDOUT);
  EXPECT_EQ(late.context(), "lp did not end in time");
}

}  // namespace
}  // namespace platform
