// CommandLine::GetOption on an arbitrary command line and option name, with
// both rules for where an unquoted value ends.
// Input: option name, NUL, command line.
#include <string>

#include "common/serial/command_line.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  for (auto end : {common::CommandLine::UnquotedEnd::kStopTextAfterBlank,
                   common::CommandLine::UnquotedEnd::kAnyStopText}) {
    std::string value = "left over";
    const int32_t found = common::CommandLine::GetOption(parts[0], value, parts[1], end);
    fuzz::Expect(found == 0 || found == 1, "GetOption answers 0 or 1");
    fuzz::Expect(value.size() <= parts[1].size(), "a value comes from the line");
  }
  return 0;
}
