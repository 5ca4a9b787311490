// Processes. A program is started with an argument vector, never through a
// shell, so no argument can change what runs. Waits block on a process
// descriptor (pidfd) with a deadline while the event pump runs; any process
// of the system, ours or not, can be waited for or ended that way. The
// process table is read from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// A descriptor (pidfd) of one process, not necessarily a child of ours. It
// keeps referring to that process even after its id is reused.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Opens the running process `pid`; ESRCH when there is none.
  Status Open(pid_t pid);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Readable once the process has ended.
  int Descriptor() const { return fd_; }

  // Waits, pumping events, until the process ends (true) or the deadline
  // passes (false).
  Result<bool> WaitForExit(const Deadline& deadline) const;
  // Sends `signal`. ESRCH once it has been collected, EPERM when it belongs
  // to another user.
  Status Signal(int signal) const;

 private:
  int fd_ = -1;
};

// Waits, pumping events, until process `pid` (any process) has ended or the
// deadline passes. True when it ended or no such process exists.
bool WaitForExit(pid_t pid, const Deadline& deadline);

struct ProcessOptions {
  std::string working_folder;  // empty: the caller's current folder
  std::string output_path;     // standard output to this file; empty: the caller's
  std::string error_path;      // standard error to this file; empty: the caller's
  // Standard input from this buffer, through a pipe that Wait() fills and
  // closes once all of it is written (or the program stops reading); none:
  // the caller's. The bytes never touch the disk.
  std::optional<std::string> input;
  // Standard output into Process::Output() through a pipe that Wait() reads;
  // not together with output_path.
  bool capture_output = false;
};

// The most of a program's standard output that Process::Output() keeps;
// the rest is read and dropped, so the program is never held up by it.
inline constexpr size_t kMaxCapturedOutput = 1 << 20;

enum class WaitResult { kEnded, kTimedOut };

// A program that we started. The environment and (unless told otherwise)
// standard input and the folder are the caller's; no other descriptor is
// inherited and every signal starts with its default action. Destroying the
// object does not end the program; it is still collected once it ends.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // argv[0] names the program; a name without '/' is looked up in PATH.
  // Output files are created (mode 0600) or truncated. A failure says why
  // the program could not be started (ENOENT: no such program or folder).
  Status Start(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  bool Started() const { return pid_ > 0; }
  pid_t Id() const { return pid_; }
  // Readable once the program has ended; -1 before a start.
  int Descriptor() const { return handle_.Descriptor(); }

  // Waits, pumping events, until the program ends or the deadline passes,
  // feeding its input and reading its output meanwhile. Once it has ended
  // every later wait reports kEnded at once.
  Result<WaitResult> Wait(const Deadline& deadline);
  // What the program wrote to its standard output (capture_output), as far
  // as Wait() has read it.
  const std::string& Output() const { return output_; }
  bool Ended() const { return ended_; }
  // The exit status once ended; 128 + the signal number when a signal ended it.
  int ExitCode() const { return exit_code_; }
  // Ends the program (SIGKILL); ESRCH when it is not running.
  Status Kill();

 private:
  // Serves the input and output pipes once; whether one is still open.
  bool ServePipes(short input_events, short output_events);
  void CloseInput();
  void CloseOutput();

  pid_t pid_ = -1;
  ProcessHandle handle_;
  bool ended_ = false;
  int exit_code_ = 0;
  int input_fd_ = -1;
  std::string input_;
  size_t input_at_ = 0;
  int output_fd_ = -1;
  std::string output_;
};

// Starts a program that runs on its own, not waited for: argv[0] is the
// path of the file to execute, run as it is (a script's "#!" line picks its
// interpreter), never through a shell and never looked up in PATH. It runs
// in a session of its own with standard input, output and error on
// /dev/null, no other descriptor inherited, no signal blocked and every
// signal at its default action. It is started through a short-lived
// intermediate child that this call collects, so it never becomes a zombie
// of ours. Ok once the program runs; a failure says why it could not be
// started, the exec's own error included (ENOENT, EACCES, ENOEXEC). The
// wait for that answer pumps events and is bounded by `timeout` of real
// time: the answer comes from the exec itself, so an injected clock does
// not end the wait before it. A `working_folder` given is the program's
// current folder (a failure to enter it is the start's failure).
Status StartDetached(const std::vector<std::string>& argv, Millis timeout = Millis(10000),
                     const std::string& working_folder = {});

// Splits a command line the way Windows programs split theirs: blanks and
// tabs separate words outside double quotes; quotes group and are removed;
// inside quotes "" is one quote; backslashes are literal except before a
// quote, where 2n of them give n and 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The process table (/proc) opened as a folder: a descriptor the caller closes.
Result<int> OpenProcessTable();
// The ids of the running processes, ascending.
Result<std::vector<pid_t>> ListProcessIds(int table);
// The full path of the executable of process `pid`: ENOENT for no such
// process or one without a program file (a kernel thread), EACCES for
// another user's process.
Result<std::string> ProcessExecutablePath(int table, pid_t pid);

// Who runs a process and which program file it runs.
struct ProcessImage {
  uid_t owner = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const ProcessImage&) const = default;
};
Result<ProcessImage> GetProcessImage(int table, pid_t pid);

// Sets the nice value of every thread of the calling process (Linux keeps
// one per thread). Lowering it needs privilege; a failure is the first
// thread that could not be changed.
Status SetProcessNice(int nice);

}  // namespace platform
