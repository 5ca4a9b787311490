// What the simulator programs share: reading their input files, telling a
// starting script that they listen, and waiting for the interrupt that ends
// them.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Reads a whole file; false with a line on standard error naming `program`.
bool ReadTextFile(const char* program, const std::string& path, std::string* text);

// Whether `folder` (given with `option`) is a folder to serve from; false
// with a line on standard error naming `program`, the option and the folder.
bool IsServedFolder(const char* program, const char* option, const std::string& folder);

// Writes the ports, one a line, to `path` in one atomic replacement, so a
// script that polls for the file never reads a part of it. False with a
// line on standard error.
bool WriteReadyFile(const char* program, const std::string& path,
                    const std::vector<uint16_t>& ports);
// Writes a pseudo-terminal's device name and a line end to `path` the same
// way.
bool WriteDeviceFile(const char* program, const std::string& path, const std::string& device);

// A TCP listener on the loopback address at `port` (0: any free one), its
// port in `bound`; -1 with errno and `what` (the call that failed) set.
int ListenOnLoopback(uint16_t port, uint16_t* bound, const char** what);

// Blocks SIGINT and SIGTERM for the calling thread (and the threads it
// starts after), so that WaitForInterrupt takes them.
sigset_t BlockInterrupts();
void WaitForInterrupt(const sigset_t& signals);

}  // namespace sim
