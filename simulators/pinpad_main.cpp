// pinpad_sim: the simulated PIN entry device as a program, for pointing a
// payment client at by hand.
//
//   pinpad_sim --port N [--ip-to-serial] [--version 4.5] [--card FILE] [--script FILE]
//              [--ready-file FILE]
//   pinpad_sim --serial [--version 4.5] [--card FILE] [--script FILE] [--device-file FILE]
//
// The script (switch_sim's script lines) runs first; then the device answers
// every request from the card (an example Visa chip card without --card).
// --ready-file writes the port to FILE once the device listens (port 0 is
// any free one); --device-file writes the pseudo-terminal's device to FILE
// once the device serves on it. Serves until interrupted, printing every packet.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulators/pinpad_sim.h"
#include "simulators/program_support.h"

namespace {

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: pinpad_sim --port N [--ip-to-serial] [--version V] [--card FILE] "
               "[--script FILE]\n"
               "                  [--ready-file FILE]\n"
               "       pinpad_sim --serial [--version V] [--card FILE] [--script FILE] "
               "[--device-file FILE]\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  sim::PinPadOptions options;
  options.echo = true;
  options.card = sim::PinPadCard::Example();
  std::string card_path, script_path, ready_path, device_path;
  bool serial = false, port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
      options.port = static_cast<uint16_t>(port);
      port_given = true;
    } else if (arg == "--serial") {
      serial = true;
    } else if (arg == "--ip-to-serial") {
      options.transport = sim::PinPadOptions::Transport::kTcpIpToSerial;
    } else if (arg == "--version" && i + 1 < argc) {
      options.version = argv[++i];
    } else if (arg == "--card" && i + 1 < argc) {
      card_path = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else if (arg == "--ready-file" && i + 1 < argc) {
      ready_path = argv[++i];
    } else if (arg == "--device-file" && i + 1 < argc) {
      device_path = argv[++i];
    } else {
      return Usage();
    }
  }
  if (serial == port_given || (serial && !ready_path.empty()) || (!serial && !device_path.empty()))
    return Usage();
  if (serial) {
    if (options.transport != sim::PinPadOptions::Transport::kPseudoTerminal) return Usage();
  } else if (options.transport == sim::PinPadOptions::Transport::kPseudoTerminal) {
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
  }

  std::string text, error;
  if (!card_path.empty() && (!sim::ReadTextFile("pinpad_sim", card_path, &text) ||
                             !sim::PinPadCard::Parse(text, &options.card, &error))) {
    if (!error.empty())
      std::fprintf(stderr, "pinpad_sim: %s: %s\n", card_path.c_str(), error.c_str());
    return 1;
  }
  sim::SwitchScript script;
  if (!script_path.empty() && (!sim::ReadTextFile("pinpad_sim", script_path, &text) ||
                               !sim::SwitchScript::Parse(text, &script, &error))) {
    if (!error.empty())
      std::fprintf(stderr, "pinpad_sim: %s: %s\n", script_path.c_str(), error.c_str());
    return 1;
  }

  // Wait for an interrupt on this thread; the device serves on its own.
  const sigset_t signals = sim::BlockInterrupts();

  sim::SimulatedPinPad pad;
  if (!pad.Start(options, std::move(script), &error)) {
    std::fprintf(stderr, "pinpad_sim: %s\n", error.c_str());
    return 1;
  }
  if (serial)
    std::printf("pinpad_sim: version %s, serial line on %s\n", options.version.c_str(),
                pad.Device().c_str());
  else
    std::printf("pinpad_sim: version %s, listening on 127.0.0.1:%u\n", options.version.c_str(),
                static_cast<unsigned>(pad.Port()));
  std::fflush(stdout);
  const bool ready =
      serial ? device_path.empty() || sim::WriteDeviceFile("pinpad_sim", device_path, pad.Device())
             : ready_path.empty() || sim::WriteReadyFile("pinpad_sim", ready_path, {pad.Port()});
  if (!ready) {
    pad.Stop();
    return 1;
  }
  sim::WaitForInterrupt(signals);
  pad.Stop();
  return 0;
}
