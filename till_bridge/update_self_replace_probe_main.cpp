// A test program for the self-replace step: it runs the step as the bridge
// does at its start, then says whether it took the plain name and which
// file it runs from now.
#include <cstdio>
#include <string>

#include "platform/path.h"
#include "till_bridge/bridge_updater.h"

int main() {
  const halcyra::ReplaceOutcome outcome =
      halcyra::ReplaceOwnFileAfterUpdate([](const std::string&) {});
  const platform::Result<std::string> path = platform::ProgramPath();
  const char* said = outcome == halcyra::ReplaceOutcome::kReplaced ? "replaced"
                     : outcome == halcyra::ReplaceOutcome::kFailed ? "failed"
                                                                   : "nothing to do";
  std::printf("%s; running as %s\n", said, path.ok() ? path.value().c_str() : "?");
  return 0;
}
