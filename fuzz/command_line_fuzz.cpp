// CommandLine::GetOption on an arbitrary command line and option name: the
// text searched as it stands, and the same text split into the tokens of a
// program's arguments.
// Input: option name, NUL, command line.
#include <algorithm>
#include <string>
#include <vector>

#include "common/serial/command_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  std::string value = "left over";
  int32_t found = common::CommandLine::GetOption(parts[0], value, parts[1]);
  fuzz::Expect(found == 0 || found == 1, "GetOption answers 0 or 1");
  fuzz::Expect(value.size() <= parts[1].size(), "a value comes from the line");

  const std::vector<std::string> tokens = platform::SplitCommandLine(parts[1]);
  value = "left over";
  found = common::CommandLine::GetOption(parts[0], value, tokens);
  const auto name = std::find(tokens.begin(), tokens.end(), parts[0]);
  fuzz::Expect(found == ((name != tokens.end() && !parts[0].empty()) ? 0 : 1),
               "present exactly when a token is the name");
  if (found == 0 && !value.empty()) {
    fuzz::Expect(name + 1 != tokens.end() && *(name + 1) == value, "the value is the next token");
    fuzz::Expect(value[0] != '-', "a value never begins with a dash");
  } else {
    fuzz::Expect(value.empty(), "no value without the name");
  }
  return 0;
}
