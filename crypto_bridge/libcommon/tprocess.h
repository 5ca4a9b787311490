// Running a command line as a program. The line is split into an argument
// vector (Windows quoting rules) and the program started directly, never
// through a shell, so nothing in the line can chain or expand commands. A
// script command (its first word ends in ".bat") runs through the script
// interpreter named by SetBatchInterpreter(), with the script as a file
// argument.
#pragma once

#include <cstdint>
#include <string>

#include "crypto_bridge/libcommon/tstring.h"
#include "platform/process.h"

namespace vanticrypt {

// Wait() without a time limit.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

// True when the command's first word (up to a blank or tab outside double
// quotes, quotes kept), in lower case, ends with ".bat". A quoted script
// path therefore is not one.
bool IsBatchFile(const TString& command);

// The interpreter that runs script commands; "/bin/sh" unless set.
void SetBatchInterpreter(const std::string& program);
std::string BatchInterpreter();

// One started command. With capture its standard output and error go to
// temporary files (mode 0600) that Wait() reads and the destructor deletes.
// Destroying the object does not end the program.
class TProcess {
 public:
  TProcess(const TString& command, bool capture);
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // True once the program was started; it stays true after the program ended.
  bool IsRunning() const { return running_; }
  // A descriptor that becomes readable when the program ends; -1 when none.
  int GetProcessHandle() const { return process_.Descriptor(); }

  // Waits up to `timeout_ms` (kWaitInfinite: no limit). 1 ended, with the
  // captured lines joined by LF and the exit code (128 + signal number when
  // a signal ended it); 0 still running; 2 failure.
  int Wait(uint32_t timeout_ms, TString& output, TString& errors, uint32_t& exit_code);
  // Ends the program. 0, or -1 when it is not running or cannot be ended.
  int Terminate();

 private:
  bool running_ = false;
  platform::Process process_;
  bool capture_;
  std::string output_filename_;
  std::string error_filename_;
};

}  // namespace vanticrypt
