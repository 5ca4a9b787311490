#include "simulators/program_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace sim {

bool ReadTextFile(const char* program, const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
    return false;
  }
  std::stringstream in;
  in << file.rdbuf();
  *text = in.str();
  return true;
}

bool WriteReadyFile(const char* program, const std::string& path,
                    const std::vector<uint16_t>& ports) {
  std::string text;
  for (uint16_t port : ports) text += std::to_string(port) + "\n";
  const platform::Status written = platform::WriteFileAtomically(path, text);
  if (!written.ok())
    std::fprintf(stderr, "%s: cannot write the ready file %s: %s\n", program, path.c_str(),
                 written.ToString().c_str());
  return written.ok();
}

sigset_t BlockInterrupts() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

void WaitForInterrupt(const sigset_t& signals) {
  int signal_number = 0;
  sigwait(&signals, &signal_number);
}

}  // namespace sim
