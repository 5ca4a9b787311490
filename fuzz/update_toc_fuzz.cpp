// The update server's table of contents on any text: the offer taken is
// above our version, and every file of it has a source that can be
// requested, a target inside the install folder and a digest; a refusal
// says why and offers nothing.
#include <string>

#include "fuzz/fuzz_support.h"
#include "till_bridge/update_toc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view toc = fuzz::AsText(data, size);
  for (const int32_t own : {0, 10404}) {
    const halcyra::TocSelection selection = halcyra::SelectUpdate(toc, own);
    using Outcome = halcyra::TocSelection::Outcome;
    if (selection.outcome != Outcome::kOffer) {
      fuzz::Expect(selection.offer.files.empty() && selection.offer.launches.empty(),
                   "no offer, no entries");
      fuzz::Expect(selection.outcome == Outcome::kNoOffer || !selection.reason.empty(),
                   "a refusal says why");
      continue;
    }
    fuzz::Expect(selection.offer.version_id > own, "the offer is above our version");
    for (const halcyra::UpdateFile& file : selection.offer.files) {
      fuzz::Expect(!file.source.empty() && !file.target.empty(), "empty names are skipped");
      fuzz::Expect(halcyra::TargetRefusal(file.target).empty(), "targets stay inside");
      fuzz::Expect(file.target.find("..") == std::string::npos && file.target[0] != '/',
                   "no way out of the install folder");
      fuzz::Expect(halcyra::IsSha256Text(file.sha256), "every file has its digest");
      for (char c : file.source)
        fuzz::Expect(static_cast<unsigned char>(c) > ' ' && c != '?', "sources fit a request");
    }
  }
  return 0;
}
