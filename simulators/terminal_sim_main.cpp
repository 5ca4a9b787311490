// terminal_sim: the simulated payment terminal as a program, on a
// pseudo-terminal whose device it prints (to be named in EFT_SERIAL_DEVICES
// as the client's COM port).
//
//   terminal_sim [--baud N] [--silent] [--syn N] [--folder F] [--ptid P]
//                [--restart-ms N] --request TEXT [--request TEXT ...]
//   terminal_sim ... --upload-answer TEXT --request TEXT [--upload-file NAME SOURCE ...]
//
// Runs until interrupted, then prints its transcript and packets.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "simulators/terminal_sim.h"

namespace {

// The usage text goes to stdout for --help, and to stderr with exit status 2 for an unknown
// option, an option without its value, a bad number, or a run with no --request.
constexpr const char* kUsage =
    "usage: terminal_sim [--baud N] [--silent] [--syn N] [--folder F] [--ptid P]\n"
    "                    [--restart-ms N] [--nak-packet K] [--resume NAME OFFSET]\n"
    "                    [--upload-answer TEXT] [--upload-file NAME SOURCE]...\n"
    "                    --request TEXT [--request TEXT]...\n"
    "A payment terminal on a pseudo-terminal (its device is printed): it answers the\n"
    "client's ENQs with garbage (--silent: nothing) while the line's speed differs from\n"
    "--baud (default 19200), with SYN --syn times, then with its next --request record.\n"
    "It acknowledges the packets of the session, writes files into --folder, checks\n"
    "qvpkey.csv against --ptid, and restarts --restart-ms after the session (SYN).\n"
    "With --upload-answer it answers the upload authorisation with that record and\n"
    "sends its request and the --upload-file files.\n";

// Set by the SIGINT and SIGTERM handler and read by the main loop; sig_atomic_t is the type a
// handler may store to and the loop may read.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

// Accepts only a whole non-negative base-10 text: "" fails, "12x" fails on the trailing character,
// and "-1" fails the sign check.
bool Number(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  sim::TerminalOptions options;
  // Each option that takes values checks that they exist (has_value, or i + 2 < argc for two) and
  // advances i past them; an option whose number fails Number falls to the final else and ends
  // with the usage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long value = 0;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--baud" && has_value && Number(argv[i + 1], &value)) {
      options.baud_rate = value;
      ++i;
    } else if (arg == "--silent") {
      options.garbage_on_wrong_speed = false;
    } else if (arg == "--syn" && has_value && Number(argv[i + 1], &value)) {
      options.syn_count = static_cast<int>(value);
      ++i;
    } else if (arg == "--folder" && has_value) {
      options.folder = argv[++i];
    } else if (arg == "--ptid" && has_value) {
      options.ptid = argv[++i];
    } else if (arg == "--restart-ms" && has_value && Number(argv[i + 1], &value)) {
      options.restart_delay = std::chrono::milliseconds(value);
      ++i;
    } else if (arg == "--nak-packet" && has_value && Number(argv[i + 1], &value)) {
      options.nak_packet = static_cast<int>(value);
      ++i;
    } else if (arg == "--resume" && i + 2 < argc && Number(argv[i + 2], &value)) {
      options.resume_name = argv[i + 1];
      options.resume_offset = static_cast<uint32_t>(value);
      i += 2;
    } else if (arg == "--upload-answer" && has_value) {
      options.upload_answer = argv[++i];
    } else if (arg == "--upload-file" && i + 2 < argc) {
      // The whole source is read now, before Start; a source that cannot be opened leaves the
      // stream failed and ends the program with status 2.
      std::ifstream in(argv[i + 2], std::ios::binary);
      std::ostringstream data;
      data << in.rdbuf();
      if (!in) {
        std::fprintf(stderr, "terminal_sim: cannot read %s\n", argv[i + 2]);
        return 2;
      }
      options.upload_files.emplace_back(argv[i + 1], data.str());
      i += 2;
    } else if (arg == "--request" && has_value) {
      options.requests.push_back(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Start would refuse an empty request list too, but checking here prints the usage instead.
  if (options.requests.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  sim::TerminalSim terminal;
  std::string error;
  if (!terminal.Start(options, &error)) {
    std::fprintf(stderr, "terminal_sim: %s\n", error.c_str());
    return 1;
  }
  // The device is printed and flushed at once, so a script reading stdout can hand it to the
  // client before the first session.
  std::printf("%s\n", terminal.Device().c_str());
  std::fflush(stdout);
  // The handlers are installed only after Start; an interrupt before then ends the program by the
  // default action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) terminal.WaitSessions(~size_t{0}, std::chrono::milliseconds(200));
  terminal.Stop();
  // The transcript is read only after Stop, so it holds everything the terminal recorded.
  for (const std::string& line : terminal.Transcript()) std::printf("%s\n", line.c_str());
  return 0;
}
