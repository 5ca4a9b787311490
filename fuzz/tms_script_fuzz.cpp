// The TMS call's script rewritten from arbitrary bytes, by each variant:
// with valid settings a script that holds a constant line is rewritten,
// keeps every line and its line end (CR LF, LF or CR; a last line without
// one gets one), and a second rewrite of the result changes nothing; a
// script without one is refused and left byte for byte.
// Input: the script's bytes.
#include <string>
#include <string_view>
#include <vector>

#include "addin/settings/tms_call.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"

namespace {

using Outcome = ccaddin::TTmsCall::Outcome;

// The texts that make a line a constant line, in upper case.
constexpr std::string_view kSearchTexts[] = {"CONST TRAVOKEEXE",
                                             "CONST TRAVOKCOPYEXE",
                                             "CONST CONFIGFILEDIR",
                                             "CONST COPYFILE_FROMDIR",
                                             "CONST COPYFILE_TODIR",
                                             "CONST COPYFILE_LOGFILE",
                                             "CONST QVMERCHANTID",
                                             "CONST QVCLIENTID",
                                             "CONST APPLICATION_DOWNLOADVX810",
                                             "CONST APPLICATION_FUELFILES",
                                             "CONST APPLICATION_OFFLINEFILE",
                                             "CONST COMPORT"};

// Whether a line holds one: none of the texts holds a line end, so a line
// holds one exactly when the whole text does.
bool HoldsAConstant(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const std::string_view search : kSearchTexts)
    if (upper.find(search) != std::string::npos) return true;
  return false;
}

// The line ends of a text, one a line; a last line without one counts as
// "".
std::vector<std::string> LineEnds(const std::string& text) {
  std::vector<std::string> ends;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      ends.push_back("");
      break;
    }
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    ends.push_back(crlf ? "\r\n" : std::string(1, text[end]));
    at = end + (crlf ? 2 : 1);
  }
  return ends;
}

Outcome Rewrite(ccaddin::TTmsCall& call) {
  return call.UpdateTmsScript("21234567", "101", fuzz::ScratchFolder(), "EUR", "Barclays", "Maxol",
                              true, "COM3", "VeriFone VX810");
}

std::string Read(const std::string& path) {
  std::string text;
  fuzz::Expect(platform::ReadWholeFile(path, text).ok(), "the script is still there");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string before(fuzz::AsText(data, size));
  const bool constants = HoldsAConstant(before);
  for (const auto variant :
       {ccaddin::TTmsCall::Variant::kAddin, ccaddin::TTmsCall::Variant::kConfigurator}) {
    ccaddin::TTmsCall call(variant, nullptr, [](const std::string&) { return "MXL1"; });
    const std::string path = fuzz::WriteScratchFile("tmscall.vbs", before);
    const Outcome outcome = Rewrite(call);
    if (!constants) {
      fuzz::Expect(
          outcome == Outcome{Outcome::kRefused, std::string(ccaddin::TTmsCall::kNoConstants)},
          "a script without a constant line is refused");
      fuzz::Expect(Read(path) == before, "a refused script is left byte for byte");
      continue;
    }
    fuzz::Expect(outcome.kind == Outcome::kRewritten, "a script with a constant is rewritten");
    const std::string once = Read(path);
    const std::vector<std::string> in = LineEnds(before), out = LineEnds(once);
    fuzz::Expect(in.size() == out.size(), "every line is kept");
    for (size_t i = 0; i < in.size() && i < out.size(); ++i)
      fuzz::Expect(in[i].empty() ? !out[i].empty() : in[i] == out[i],
                   "each line keeps its line end, and a last line gets one");
    fuzz::Expect(Rewrite(call).kind == Outcome::kRewritten && Read(path) == once,
                 "a second rewrite changes nothing");
  }
  return 0;
}
