// till_sim --name NAME [--bridge NAME] --script FILE [--timeout SECONDS]
//
// A till that sends the bridge the requests of its script, one a line:
//   sale AMOUNT [RECEIPT [TILL [STORE]]]   AMOUNT as 12.34 or in minor units
//   refund AMOUNT [RECEIPT [TILL [STORE]]]
//   report x|z
//   reprint
//   offline
//   tms
//   send CODE TEXT
//   wait-report
// It prints each message of the bridge as it comes and exits 0 when every
// awaited answer came (sales, refunds, reports and reprints await one each)
// and every message came from the bridge; else 1, and 2 for bad usage. The
// bridge may run as another user (see till_sim.h); without a folder for its
// own endpoint the till still sends its requests, but no answer can come.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "simulators/program_support.h"
#include "simulators/till_sim.h"

namespace {

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: till_sim --name NAME [--bridge NAME] --script FILE [--timeout SECONDS]\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  std::string name;
  std::string bridge = sim::kBridgeEndpoint;
  std::string script_path;
  int timeout = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--name") {
      name = value;
    } else if (arg == "--bridge") {
      bridge = value;
    } else if (arg == "--script") {
      script_path = value;
    } else if (arg == "--timeout") {
      try {
        timeout = std::stoi(value);
      } catch (...) {
        return Usage();
      }
      if (timeout <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (name.empty() || script_path.empty()) return Usage();
  std::string script;
  if (!sim::ReadTextFile("till_sim", script_path, &script)) return 1;

  sim::TillSim till(name, bridge);
  std::mutex out;
  bool all_from_bridge = true;
  till.SetListener([&](const sim::TillMessage& message) {
    const std::lock_guard<std::mutex> lock(out);
    all_from_bridge = all_from_bridge && message.from_bridge;
    std::string body = sim::BodyOf(message);
    std::cout << sim::KindName(sim::KindOf(message)) << " from " << message.sender << " ("
              << message.bytes.size() << " bytes)"
              << (message.from_bridge ? "" : " NOT FROM THE BRIDGE") << ":\n"
              << body << (body.empty() || body.back() == '\n' ? "" : "\n") << std::flush;
  });
  std::string error;
  const bool opened = till.Open(&error);
  if (!opened) std::fprintf(stderr, "till_sim: %s\n", error.c_str());
  const bool answered = sim::RunTillScript(till, script, std::chrono::seconds(timeout), std::cout);
  till.Close();
  const std::lock_guard<std::mutex> lock(out);
  const bool all = opened && answered && all_from_bridge;
  std::cout << (all ? "till_sim: every answer came\n" : "till_sim: an answer is missing\n");
  return all ? 0 : 1;
}
