/*
 * Writes one diagnostic line, with the program-name prefix, to standard error in a single write.
 */
#include "till_bridge/bridge_diagnostic.h"

#include <unistd.h>

namespace halcyra {

void BridgeDiagnostic(const std::string& line) {
  const std::string text = std::string(kProgramName) + ": " + line + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace halcyra
