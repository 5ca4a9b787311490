// serial_printer_sim: the simulated serial receipt printer as a program.
//
//   serial_printer_sim --capture FILE [--device-file FILE]
//
// Opens a pseudo-terminal, says which device a printer port should name
// (and writes it to the device file, for a script), and appends every byte
// it receives to the capture file until interrupted.
#include <cstdio>
#include <string>

#include "simulators/program_support.h"
#include "simulators/serial_printer_sim.h"

namespace {

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out, "usage: serial_printer_sim --capture FILE [--device-file FILE]\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  std::string capture, device_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--capture" && i + 1 < argc)
      capture = argv[++i];
    else if (arg == "--device-file" && i + 1 < argc)
      device_file = argv[++i];
    else
      return Usage();
  }
  if (capture.empty()) return Usage();

  const sigset_t signals = sim::BlockInterrupts();
  sim::SimulatedSerialPrinter printer;
  std::string error;
  if (!printer.Start(capture, &error)) {
    std::fprintf(stderr, "serial_printer_sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("serial_printer_sim: serial line on %s, capturing to %s\n", printer.Device().c_str(),
              capture.c_str());
  std::fflush(stdout);
  if (!device_file.empty() &&
      !sim::WriteDeviceFile("serial_printer_sim", device_file, printer.Device())) {
    printer.Stop();
    return 1;
  }
  sim::WaitForInterrupt(signals);
  printer.Stop();
  return 0;
}
