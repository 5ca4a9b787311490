// The TMS call's script rewritten from arbitrary bytes, by each variant:
// with valid settings the rewrite always succeeds, keeps every line and its
// line end (a last line without one gets one), and a second rewrite of the
// result changes nothing.
// Input: the script's bytes.
#include <string>
#include <vector>

#include "addin/settings/tms_call.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"

namespace {

// The line ends of a text, one a line; a last line without one counts as
// "".
std::vector<std::string> LineEnds(const std::string& text) {
  std::vector<std::string> ends;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      ends.push_back("");
      break;
    }
    ends.push_back(lf > at && text[lf - 1] == '\r' ? "\r\n" : "\n");
    at = lf + 1;
  }
  return ends;
}

std::string Rewrite(ccaddin::TTmsCall& call, const std::string& path) {
  const ccaddin::TTmsCall::Outcome outcome =
      call.UpdateTmsScript("21234567", "101", fuzz::ScratchFolder(), "EUR", "Barclays", "Maxol",
                           true, "COM3", "VeriFone VX810");
  fuzz::Expect(outcome.kind == ccaddin::TTmsCall::Outcome::kRewritten,
               "a readable script is rewritten");
  std::string text;
  fuzz::Expect(platform::ReadWholeFile(path, text).ok(), "the script is still there");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string before(fuzz::AsText(data, size));
  for (const auto variant :
       {ccaddin::TTmsCall::Variant::kAddin, ccaddin::TTmsCall::Variant::kConfigurator}) {
    ccaddin::TTmsCall call(variant, nullptr, [](const std::string&) { return "MXL1"; });
    const std::string path = fuzz::WriteScratchFile("tmscall.vbs", before);
    const std::string once = Rewrite(call, path);
    const std::vector<std::string> in = LineEnds(before), out = LineEnds(once);
    fuzz::Expect(in.size() == out.size(), "every line is kept");
    for (size_t i = 0; i < in.size() && i < out.size(); ++i)
      fuzz::Expect(in[i].empty() ? !out[i].empty() : in[i] == out[i],
                   "each line keeps its line end, and a last line gets one");
    fuzz::Expect(Rewrite(call, path) == once, "a second rewrite changes nothing");
  }
  return 0;
}
