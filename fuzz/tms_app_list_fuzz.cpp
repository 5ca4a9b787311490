// The PIN pad application's list file ("download.txt"): its lines as
// entries, each classified; every entry is a trimmed, non-empty line of the
// text, and only a line that begins with "*" or "#" is a configuration
// variable.
#include <string>

#include "download_client/protocol/tms_app_download.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using travoke::TTmsAppDownload;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : TTmsAppDownload::ListLines(text)) {
    fuzz::Expect(!line.empty(), "empty lines are skipped");
    fuzz::Expect(line.find('\n') == std::string::npos, "one line an entry");
    fuzz::Expect(text.find(line) != std::string::npos, "the entry comes from the text");
    const auto entry = TTmsAppDownload::Classify(line);
    fuzz::Expect(entry.name == line, "the entry keeps its line");
    const bool variable = line[0] == '*' || line[0] == '#';
    fuzz::Expect((entry.kind == TTmsAppDownload::Entry::Kind::kConfigVariable) == variable,
                 "configuration variables by their first character");
    if (entry.kind == TTmsAppDownload::Entry::Kind::kSwitch)
      fuzz::Expect(line.size() >= 9, "a switch has a name after its word");
  }
  return 0;
}
