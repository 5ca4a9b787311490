// switch_sim: the simulated switch as a program, for pointing a payment
// client at by hand.
//
//   switch_sim --port 5000 [--port 5001] [--port 5002] [--ip-to-serial] --script FILE
//   switch_sim --serial --script FILE
//
// With --serial the switch serves the serial framing on a new pseudo-terminal
// and prints the device to point the client's COM port at.
//
// Serves on 127.0.0.1 until interrupted, printing every packet and fault.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/serial_port.h"
#include "simulators/switch_sim.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: switch_sim --port N [--port N] [--port N] [--ip-to-serial] --script FILE\n"
               "       switch_sim --serial --script FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SwitchOptions options;
  options.ports.clear();
  options.echo = true;
  std::string script_path;
  bool serial = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
      options.ports.push_back(static_cast<uint16_t>(port));
    } else if (arg == "--serial") {
      serial = true;
    } else if (arg == "--ip-to-serial") {
      options.framing = sim::SwitchFraming::kIpToSerial;
    } else if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else {
      return Usage();
    }
  }
  if (script_path.empty() ||
      (serial ? !options.ports.empty() : options.ports.empty() || options.ports.size() > 3))
    return Usage();
  platform::PseudoTerminal line;
  if (serial) {
    if (const platform::Status s = line.Open(); !s.ok()) {
      std::fprintf(stderr, "switch_sim: no pseudo-terminal: %s\n", s.ToString().c_str());
      return 1;
    }
    options.serial_fd = line.controller();
  }

  std::ifstream file(script_path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "switch_sim: cannot read %s\n", script_path.c_str());
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  sim::SwitchScript script;
  std::string error;
  if (!sim::SwitchScript::Parse(text.str(), &script, &error)) {
    std::fprintf(stderr, "switch_sim: %s: %s\n", script_path.c_str(), error.c_str());
    return 1;
  }

  // Wait for an interrupt on this thread; the switch serves on its own.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sim::SimulatedSwitch sw;
  if (!sw.Start(options, std::move(script), &error)) {
    std::fprintf(stderr, "switch_sim: %s\n", error.c_str());
    return 1;
  }
  if (serial) std::printf("switch_sim: serial line on %s\n", line.device().c_str());
  for (size_t i = 0; i < options.ports.size(); ++i)
    std::printf("switch_sim: listening on 127.0.0.1:%u\n", static_cast<unsigned>(sw.Port(i)));
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&signals, &signal_number);
  sw.Stop();
  return 0;
}
