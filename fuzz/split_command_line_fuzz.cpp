// The Windows command-line splitter on an arbitrary line.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line = fuzz::AsText(data, size);
  size_t total = 0;
  for (const auto& word : platform::SplitCommandLine(line)) {
    // A word may be empty only when the line holds a double quote, since a quoted pair is the one
    // way to write an empty word.
    fuzz::Expect(!word.empty() || line.find('"') != std::string_view::npos,
                 "only quotes make an empty word");
    total += word.size();
  }
  // Words only take characters from the line, so their summed length can never exceed the line's.
  fuzz::Expect(total <= line.size(), "words come from the line");
  return 0;
}
