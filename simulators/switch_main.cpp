// switch_sim: the simulated switch as a program, for pointing a payment
// client at by hand.
//
//   switch_sim --port 5000 [--port 5001] [--port 5002] [--ip-to-serial] --script FILE
//   switch_sim --serial --script FILE
//   key options: [--rsa-key FILE] [--key-index N] [--key-expiry YYYYMMDD]
//                [--key-file FOLDER]
//   [--ready-file FILE]
//
// With --serial the switch serves the serial framing on a new pseudo-terminal
// and prints the device to point the client's COM port at. --rsa-key loads
// the switch's RSA key pair from FILE, or makes one and saves it there
// (mode 0600) when FILE is missing; without it the switch makes a key for
// the run. --key-file writes the client's key file for that key, with its
// index and expiry date, into FOLDER. --ready-file writes the ports, one a
// line, to FILE once the switch listens (a port given as 0 is any free one).
//
// Serves on 127.0.0.1 until interrupted, printing every packet and fault.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/serial_port.h"
#include "simulators/program_support.h"
#include "simulators/switch_sim.h"

namespace {

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: switch_sim --port N [--port N] [--port N] [--ip-to-serial] --script FILE\n"
               "       switch_sim --serial --script FILE\n"
               "       key options: [--rsa-key FILE] [--key-index N] [--key-expiry YYYYMMDD]\n"
               "                    [--key-file FOLDER]\n"
               "       [--ready-file FILE]\n");
  return status;
}

constexpr unsigned kRsaBits = 1024;

bool Digits(const std::string& text, size_t count) {
  return text.size() == count && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  sim::SwitchOptions options;
  options.ports.clear();
  options.echo = true;
  std::string script_path, rsa_key_path, key_file_folder, ready_path;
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
    } else if (arg == "--rsa-key" && i + 1 < argc) {
      rsa_key_path = argv[++i];
    } else if (arg == "--key-index" && i + 1 < argc) {
      char* end = nullptr;
      options.rsa_key_index = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || options.rsa_key_index < 0) return Usage();
    } else if (arg == "--key-expiry" && i + 1 < argc) {
      options.rsa_expiry = argv[++i];
      if (!Digits(options.rsa_expiry, 8)) return Usage();
    } else if (arg == "--key-file" && i + 1 < argc) {
      key_file_folder = argv[++i];
    } else if (arg == "--ready-file" && i + 1 < argc) {
      ready_path = argv[++i];
    } else {
      return Usage();
    }
  }
  if (script_path.empty() ||
      (serial ? !options.ports.empty() : options.ports.empty() || options.ports.size() > 3))
    return Usage();
  std::string error;
  if (rsa_key_path.empty()) {
    options.rsa = sim::MakeRsaKeyPair(kRsaBits);
  } else if (!sim::LoadOrMakeRsaKeyFile(rsa_key_path, kRsaBits, &options.rsa, &error)) {
    std::fprintf(stderr, "switch_sim: %s\n", error.c_str());
    return 1;
  }
  // The size the switch reports follows the key: a 1024-bit key is 138
  // bytes of DER, a 2048-bit one 270.
  options.rsa_bits = options.rsa.public_hex.size() <= 2 * 138 ? 1024 : 2048;
  if (!key_file_folder.empty() && !sim::WriteClientKeyFile(key_file_folder, options, &error)) {
    std::fprintf(stderr, "switch_sim: cannot write the key file: %s\n", error.c_str());
    return 1;
  }

  platform::PseudoTerminal line;
  if (serial) {
    if (const platform::Status s = line.Open(); !s.ok()) {
      std::fprintf(stderr, "switch_sim: no pseudo-terminal: %s\n", s.ToString().c_str());
      return 1;
    }
    options.serial_fd = line.controller();
  }

  std::string text;
  if (!sim::ReadTextFile("switch_sim", script_path, &text)) return 1;
  sim::SwitchScript script;
  if (!sim::SwitchScript::Parse(text, &script, &error)) {
    std::fprintf(stderr, "switch_sim: %s: %s\n", script_path.c_str(), error.c_str());
    return 1;
  }

  // Wait for an interrupt on this thread; the switch serves on its own.
  const sigset_t signals = sim::BlockInterrupts();

  sim::SimulatedSwitch sw;
  if (!sw.Start(options, std::move(script), &error)) {
    std::fprintf(stderr, "switch_sim: %s\n", error.c_str());
    return 1;
  }
  if (serial) std::printf("switch_sim: serial line on %s\n", line.device().c_str());
  for (size_t i = 0; i < options.ports.size(); ++i)
    std::printf("switch_sim: listening on 127.0.0.1:%u\n", static_cast<unsigned>(sw.Port(i)));
  std::fflush(stdout);
  std::vector<uint16_t> ports;
  for (size_t i = 0; i < options.ports.size(); ++i) ports.push_back(sw.Port(i));
  if (!ready_path.empty() && !sim::WriteReadyFile("switch_sim", ready_path, ports)) {
    sw.Stop();
    return 1;
  }
  sim::WaitForInterrupt(signals);
  sw.Stop();
  return 0;
}
