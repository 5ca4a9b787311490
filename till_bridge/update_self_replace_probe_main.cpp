// A test program for the self-replace step: it runs the step as the bridge
// does at its start, then says whether it took the plain name and which
// file it runs from now.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "till_bridge/bridge_updater.h"

int main() {
  const halcyra::ReplaceOutcome outcome =
      halcyra::ReplaceOwnFileAfterUpdate([](const std::string&) {});
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  const char* said = outcome == halcyra::ReplaceOutcome::kReplaced ? "replaced"
                     : outcome == halcyra::ReplaceOutcome::kFailed ? "failed"
                                                                   : "nothing to do";
  std::printf("%s; running as %s\n", said, n > 0 ? path : "?");
  return 0;
}
