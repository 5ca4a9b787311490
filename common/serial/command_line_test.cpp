/*
 * Tests both forms of CommandLine::GetOption from tables of line, name, expected return and value,
 * and also the position arithmetic of the readers. Every case starts with the value "stale", so a
 * call that leaves the value unset shows up. The token table splits each line with
 * platform::SplitCommandLine. The reader test counts event pumps through a temporary pump hook.
 */
#include "common/serial/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/process.h"

namespace common {
namespace {

// One row holds the reason for the case, the line, the option name, the expected return and the
// expected value.
struct OptionCase {
  const char* why;
  const char* line;
  const char* name;
  int32_t result;
  const char* value;
};

TEST(CommandLineTest, GetOptionTable) {
  // The text form searches by substring, so a name glued to its value or inside a longer name
  // still matches here.
  const OptionCase cases[] = {
      {"later option", "-profileid 2 -comport 3", "-comport", 0, "3"},
      {"first option", "-profileid 2 -comport 3", "-profileid", 0, "2"},
      {"followed by another option", "-profileid -comport 3", "-profileid", 0, ""},
      {"value glued to the name", "-profileid2 -comport 3", "-profileid", 0, "2"},
      {"name inside a longer name", "-comportx 5", "-comport", 0, "x"},
      {"name at the very end", "-profileid 2 -help", "-help", 0, ""},
      {"name and one character at the end", "-profileid 2 -helpx", "-help", 0, ""},
      {"only blanks after the name", "-help    ", "-help", 0, ""},
      {"letter case counts", "-ProfileId 2", "-profileid", 1, ""},
      {"missing", "-profileid 2", "-comport", 1, ""},
      {"empty name", "-profileid 2", "", 1, ""},
      {"empty line", "", "-profileid", 1, ""},
      {"unquoted ends at a blank", "-application my app", "-application", 0, "my"},
      {"dash inside an unquoted value", "-configfiledir /opt/a-b -x", "-configfiledir", 0,
       "/opt/a-b"},
      {"dash right after the name", "-a-b c", "-a", 0, "-b"},
      {"quoted with blanks and dashes", "-configfiledir \"C:\\My Dir\\x -y\" -profileid 2",
       "-configfiledir", 0, "C:\\My Dir\\x -y"},
      {"quoted at the end of the line", "-a \"x y\"", "-a", 0, "x y"},
      {"doubled quote", "-a \"say \"\"hi\"\"\" -b 1", "-a", 0, "say \"hi\""},
      {"empty quoted value", "-a \"\" -b 1", "-a", 0, ""},
      {"quote never closed", "-a \"abc def", "-a", 1, "\"abc def"},
      {"closing quote followed by a letter", "-a \"abc\"x -b", "-a", 1, "\"abc\""},
  };
  for (const auto& c : cases) {
    std::string value = "stale";
    EXPECT_EQ(CommandLine::GetOption(c.name, value, std::string(c.line)), c.result) << c.why;
    EXPECT_EQ(value, c.value) << c.why;
  }
}

// The token form over a line split as a program's arguments are.
TEST(CommandLineTest, GetOptionOverTokensTable) {
  // These rows run against tokens, where only whole tokens match. The glued and embedded names
  // that match in the text table are therefore reported absent.
  const OptionCase cases[] = {
      {"later option", "-fromdir /in -todir /out", "-todir", 0, "/out"},
      {"value with dashes and blanks, quoted", "-fromdir \"/srv/my-files/a b\" -x", "-fromdir", 0,
       "/srv/my-files/a b"},
      {"value with a dash, unquoted", "-fromdir /srv/a-b -x", "-fromdir", 0, "/srv/a-b"},
      {"name inside another value", "-fromdir /in-todir -x", "-todir", 1, ""},
      {"name inside a longer name", "-todirx /out", "-todir", 1, ""},
      {"name glued to its value", "-todir/out", "-todir", 1, ""},
      {"letter case counts", "-ToDir /out", "-todir", 1, ""},
      {"value beginning with a dash", "-todir -filetype 1", "-todir", 0, ""},
      {"negative number is the next option", "-filetype -1", "-filetype", 0, ""},
      {"missing value at the end", "-fromdir /in -todir", "-todir", 0, ""},
      {"empty quoted value", "-todir \"\" -x", "-todir", 0, ""},
      {"quoted text with \"\" inside", "-title \"say \"\"hi\"\" now\" -x", "-title", 0,
       "say \"hi\" now"},
      {"first of two", "-a 1 -a 2", "-a", 0, "1"},
      {"absent", "-fromdir /in", "-todir", 1, ""},
      {"empty name", "-fromdir /in", "", 1, ""},
      {"no tokens", "", "-todir", 1, ""},
  };
  for (const auto& c : cases) {
    std::string value = "stale";
    const std::vector<std::string> tokens = platform::SplitCommandLine(c.line);
    EXPECT_EQ(CommandLine::GetOption(c.name, value, tokens), c.result) << c.why;
    EXPECT_EQ(value, c.value) << c.why;
  }
}

TEST(CommandLineTest, ReadersMovePositionAndQuotedReadPumps) {
  // In 1-based positions the blanks are at 3 to 5, the opening quote at 6, the doubled quote at 8
  // and 9, the closing quote at 12 and "rest" starts at 14.
  const std::string line = "-a   \"x\"\" y\" rest";
  int32_t position = 3;
  CommandLine::SkipSpaces(line, position);
  EXPECT_EQ(position, 6);

  int pumped = 0;
  // SetPumpHook returns the previous hook, which is put back after the read.
  platform::PumpHook previous = platform::SetPumpHook([&] { ++pumped; });
  std::string value;
  EXPECT_EQ(CommandLine::ReadQuotedValue(line, value, position), 0);
  platform::SetPumpHook(previous);
  EXPECT_EQ(value, "x\" y");
  EXPECT_EQ(position, 13);  // just after the closing quote
  // There is one pump per loop pass: at 7, at 8 (which takes both quotes), at 10, at 11 and at 12.
  EXPECT_GE(pumped, 5);

  // This starts past the blank at 13, where "rest" begins.
  position = 14;
  EXPECT_EQ(CommandLine::ReadUnquotedValue(line, value, position, "-"), 0);
  EXPECT_EQ(value, "rest");

  // Only blanks remain: the position stops on the last character.
  const std::string blanks = "-a   ";
  position = 3;
  CommandLine::SkipSpaces(blanks, position);
  EXPECT_EQ(position, 5);
}

}  // namespace
}  // namespace common
