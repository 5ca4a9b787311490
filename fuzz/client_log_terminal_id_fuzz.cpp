// TravokeClnt::TerminalIdFromLogText on an arbitrary payment-client log: the
// id of the first login line, trimmed, with no comma left, and taken from
// that line.
#include <string>

#include "download_client/shell/travoke_clnt.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string id = travoke::TravokeClnt::TerminalIdFromLogText(text);
  fuzz::Expect(id.size() <= text.size(), "the id comes from the text");
  fuzz::Expect(id.find(',') == std::string::npos, "commas become hyphens");
  fuzz::Expect(id.empty() || (id.front() != ' ' && id.back() != ' '), "the id is trimmed");
  fuzz::Expect(id.find('\n') == std::string::npos, "the id lies within one line");
  if (!id.empty())
    fuzz::Expect(text.find(" logged in, Mode=") != std::string::npos, "a login line was there");
  return 0;
}
