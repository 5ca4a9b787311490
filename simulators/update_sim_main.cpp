// update_sim: the simulated update server as a program.
//
//   update_sim --root FOLDER [--port N] [--ready-file F] [--fault NAME] [--once NAME]...
//
// Serves the folder's files over HTTP/1.0 on 127.0.0.1 until interrupted,
// printing its transcript on standard output (see simulators/update_sim.h).
// A --root folder that is not there is refused, naming it, with exit 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulators/program_support.h"
#include "simulators/update_sim.h"

namespace {

// This program never sets fault_name, so a --fault applies to every path.
constexpr const char* kUsage =
    "usage: update_sim --root FOLDER [--port N] [--ready-file F] [--fault NAME] [--once NAME]...\n"
    "Serves FOLDER over HTTP/1.0 on 127.0.0.1 until interrupted: a request for /a/b is\n"
    "answered with FOLDER/a/b. --port 0 (the default) takes a free port; the ready file\n"
    "then receives it. --fault: html, message, no-status, silence, half-body, trickle,\n"
    "headers-only or big-header, for every request. --once NAME serves the file NAME\n"
    "a single time.\n";

int Usage(FILE* to, int status) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  sim::UpdateServerOptions options;
  std::string ready_file;
  // Every option takes a value, and --help is checked first; an earlier option, though, takes the
  // next word as its value, so "--root --help" uses "--help" as the folder.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") return Usage(stdout, 0);
    if (!has_value) return Usage(stderr, 2);
    const std::string value = argv[++i];
    if (arg == "--root") {
      options.root = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      // The end check refuses "80x" and the empty text; 0 lets the system choose the port.
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return Usage(stderr, 2);
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--ready-file") {
      ready_file = value;
    } else if (arg == "--fault") {
      if (!sim::ParseUpdateFault(value, &options.fault)) return Usage(stderr, 2);
    } else if (arg == "--once") {
      options.once.insert(value);
    } else {
      return Usage(stderr, 2);
    }
  }
  if (options.root.empty()) return Usage(stderr, 2);
  if (!sim::IsServedFolder("update_sim", "--root", options.root)) return 2;

  // Done before Start, so the server thread created later inherits the blocked mask and the
  // interrupt is left for WaitForInterrupt.
  const sigset_t signals = sim::BlockInterrupts();
  sim::UpdateServer server;
  server.SetTranscriptSink([](const std::string& line) {
    std::printf("update_sim: %s\n", line.c_str());
    std::fflush(stdout);
  });
  std::string error;
  if (!server.Start(options, &error)) {
    std::fprintf(stderr, "update_sim: %s\n", error.c_str());
    return 1;
  }
  // Port() is the port actually bound, so with --port 0 this line and the ready file give the
  // chosen one.
  std::printf("update_sim: listening on 127.0.0.1 port %u\n", server.Port());
  std::fflush(stdout);
  // Written only once the server is listening, so whoever reads the file can connect at once.
  if (!ready_file.empty() && !sim::WriteReadyFile("update_sim", ready_file, {server.Port()}))
    return 1;
  sim::WaitForInterrupt(signals);
  server.Stop();
  return 0;
}
