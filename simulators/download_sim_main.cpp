// download_sim: the simulated download service as a program.
//
//   download_sim --port N [--ready-file F] [SERVICE OPTIONS]
//   download_sim --serial [--baud N] [SERVICE OPTIONS]
//   SERVICE OPTIONS: --serve FOLDER | --script FILE, [--block-size N]
//
// Serves download sessions one after another until interrupted, printing
// its transcript on standard output. With --serial it opens a
// pseudo-terminal and prints its device, to be named in EFT_SERIAL_DEVICES.
// A --serve folder that is not there is refused, naming it, with exit 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulators/download_sim.h"
#include "simulators/program_support.h"

namespace {

constexpr const char* kUsage =
    "usage: download_sim --port N [--ready-file F] (--serve FOLDER | --script FILE) "
    "[--block-size N]\n"
    "       download_sim --serial [--baud N] (--serve FOLDER | --script FILE) [--block-size N]\n"
    "Serves download sessions one after another until interrupted. --port 0 takes a free\n"
    "port; the ready file then receives the port. --serial prints the pseudo-terminal's\n"
    "device. --serve sends the folder's files in name order, then \"S\"; --script plays\n"
    "a script (see simulators/download_sim.h). --block-size overrides the request's.\n";

// Accepts only a whole non-negative decimal: "8080" gives 8080, while "", "80x" and "-1" fail.
bool Number(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && *value >= 0;
}

// --help prints to standard output with status 0, and errors go to standard error with status 2.
int Usage(FILE* to, int status) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  sim::DownloadServiceOptions options;
  std::string ready_file, script_file;
  bool have_port = false;
  // Every option that takes a value checks has_value first, so such an option given last without a
  // value is a usage error; a repeated option overwrites the earlier one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long value = 0;
    if (arg == "--help") {
      return Usage(stdout, 0);
    } else if (arg == "--port" && has_value && Number(argv[i + 1], &value) && value <= 65535) {
      options.port = static_cast<uint16_t>(value);
      have_port = true;
      ++i;
    } else if (arg == "--ready-file" && has_value) {
      ready_file = argv[++i];
    } else if (arg == "--serial") {
      options.transport = sim::DownloadServiceOptions::Transport::kPseudoTerminal;
    } else if (arg == "--baud" && has_value && Number(argv[i + 1], &value)) {
      options.baud_rate = value;
      ++i;
    } else if (arg == "--serve" && has_value) {
      options.serve_folder = argv[++i];
    } else if (arg == "--script" && has_value) {
      script_file = argv[++i];
    } else if (arg == "--block-size" && has_value && Number(argv[i + 1], &value) && value > 0 &&
               value <= 0xFFFF) {
      options.block_size = static_cast<int>(value);
      ++i;
    } else {
      return Usage(stderr, 2);
    }
  }
  const bool serial = options.transport == sim::DownloadServiceOptions::Transport::kPseudoTerminal;
  // Exactly one of --serial and --port must be given, and exactly one of --serve and --script.
  if (serial == have_port || options.serve_folder.empty() == script_file.empty())
    return Usage(stderr, 2);
  if (!options.serve_folder.empty() &&
      !sim::IsServedFolder("download_sim", "--serve", options.serve_folder))
    return 2;
  if (!script_file.empty()) {
    std::string text, error;
    if (!sim::ReadTextFile("download_sim", script_file, &text)) return 1;
    // The script is parsed after the command line, so its block-size, nak-request and similar
    // lines override --block-size.
    if (!sim::ParseDownloadScript(text, &options, &error)) {
      std::fprintf(stderr, "download_sim: %s: %s\n", script_file.c_str(), error.c_str());
      return 1;
    }
  }

  // Called before Start creates the service thread, so any signal mask it sets is inherited by
  // that thread.
  const sigset_t signals = sim::BlockInterrupts();
  sim::DownloadService service;
  // Each line is printed and flushed from the service thread as it happens, so a process reading
  // the output sees it at once.
  service.SetTranscriptSink([](const std::string& line) {
    std::printf("download_sim: %s\n", line.c_str());
    std::fflush(stdout);
  });
  std::string error;
  if (!service.Start(options, &error)) {
    std::fprintf(stderr, "download_sim: %s\n", error.c_str());
    return 1;
  }
  if (serial) {
    std::printf("download_sim: serial line on %s\n", service.Device().c_str());
  } else {
    std::printf("download_sim: listening on 127.0.0.1 port %u\n", service.Port());
    // Written only after the listener is bound, so a waiting process reads the real port,
    // including the one chosen for --port 0.
    if (!ready_file.empty() && !sim::WriteReadyFile("download_sim", ready_file, {service.Port()}))
      return 1;
  }
  std::fflush(stdout);
  // Blocks until an interrupt arrives, and Stop then joins the service thread before the program
  // exits.
  sim::WaitForInterrupt(signals);
  service.Stop();
  return 0;
}
