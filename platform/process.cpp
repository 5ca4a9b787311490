/*
 * Starts and watches child programs on Linux. Process spawns one with optional piped input and
 * captured output, and waits for it through a pidfd held by ProcessHandle; StartDetached
 * double-forks a program that is never waited on. Wait polls the pidfd and both pipes together,
 * feeding input and collecting output through ServePipes until the child ends, and then reaps it
 * with waitpid. Children whose Process is destroyed before they end go into a shared,
 * mutex-guarded list that CollectOrphans reaps without blocking. The remaining functions split
 * quoted command lines and read /proc for ids, executables, owners and thread priorities.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/event_pump.h"

// The environment passed to every spawned or executed program.
extern char** environ;

namespace platform {

namespace {

// Straight to the system calls: not every C library declares them for C++.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}
int PidfdSendSignal(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u));
}

// Children whose Process object went away before they ended. They are
// collected the next time a process is started or released, so that none
// stays a zombie for longer than that.
std::mutex g_orphans_mutex;
std::vector<pid_t>& Orphans() {
  // Allocated and never freed, so the list still exists during static destruction, when a Process
  // destroyed late may still use it.
  static auto* orphans = new std::vector<pid_t>();
  return *orphans;
}

void CollectOrphans() {
  std::lock_guard lock(g_orphans_mutex);
  auto& orphans = Orphans();
  // waitpid with WNOHANG returns 0 while the child runs, so only running children stay; a reaped
  // child or an error such as ECHILD drops the id.
  orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                               [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                orphans.end());
}

constexpr const char* kNoProcess = "no process open";

// A normal exit gives its code; a signal gives 128 plus its number, e.g. 137 for SIGKILL (9);
// anything else gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Every non-negative decimal name in a folder, ascending.
Result<std::vector<pid_t>> ListNumericEntries(int folder) {
  std::vector<pid_t> ids;
  // Reopening "." gives fdopendir a descriptor of its own, so closedir leaves the caller's folder
  // descriptor open.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::PosixError("open the process table", errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return Status::PosixError("read the process table", err);
  }
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(entry->d_name, &end, 10);
    // Only names made wholly of digits that fit an int pass; ".", ".." and names like "self" fail
    // the end check, and "0" fails the value check.
    if (errno == 0 && end != entry->d_name && *end == '\0' && value > 0 && value <= INT_MAX)
      ids.push_back(static_cast<pid_t>(value));
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// write(2) to a pipe whose reader has gone fails with EPIPE instead of
// ending the process with SIGPIPE: the signal is blocked for the calling
// thread during the write, and one that the write raised is taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_signal, pending, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was already pending before the write is left for the thread to take; only one
  // raised by this write is consumed.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    // A zero timeout takes the pending SIGPIPE at once, so it is not delivered when the old mask
    // comes back.
    const timespec no_wait{};
    ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The signal calls may change errno, so the write's value is restored for the caller.
  errno = error;
  return n;
}

void CloseBoth(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

// --- ProcessHandle --------------------------------------------------------

ProcessHandle::~ProcessHandle() {
  Close();
}

// The moved-from handle gets -1, so its destructor closes nothing.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status ProcessHandle::Open(pid_t pid) {
  Close();
  const std::string context = "open process " + std::to_string(pid);
  // A pid of 0 or below is refused before the system call, as ESRCH.
  if (pid <= 0) return Status::PosixError(context, ESRCH);
  fd_ = PidfdOpen(pid);
  if (fd_ < 0) return Status::PosixError(context, errno);
  return Status::OK();
}

void ProcessHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<bool> ProcessHandle::WaitForExit(const Deadline& deadline) const {
  if (fd_ < 0) return Status::PosixError(kNoProcess, EBADF);
  // A pidfd becomes readable when its process ends; no events before the deadline gives false.
  const Result<short> revents = WaitForFd(fd_, POLLIN, deadline);
  if (!revents.ok()) return Status::PosixError("wait for the process", revents.status().code());
  if (*revents == 0) return false;
  if (*revents & POLLIN) return true;
  // Events without POLLIN, such as POLLERR alone, are reported as EIO.
  return Status::PosixError("wait for the process", EIO);
}

Status ProcessHandle::Signal(int signal) const {
  if (fd_ < 0) return Status::PosixError(kNoProcess, ESRCH);
  if (PidfdSendSignal(fd_, signal) != 0)
    return Status::PosixError("signal " + std::to_string(signal), errno);
  return Status::OK();
}

bool WaitForExit(pid_t pid, const Deadline& deadline) {
  ProcessHandle handle;
  // A pid that cannot be opened, 0 or below included, counts as ended.
  if (!handle.Open(pid).ok()) return true;
  return handle.WaitForExit(deadline) == true;
}

// --- Process --------------------------------------------------------------

Process::~Process() {
  CloseInput();
  CloseOutput();
  // A child that ended but was never waited on is reaped by the WNOHANG call; one still running
  // goes on the orphan list instead.
  if (Started() && !ended_) {
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      std::lock_guard lock(g_orphans_mutex);
      Orphans().push_back(pid_);
    }
  }
  CollectOrphans();
}

Status Process::Start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  CollectOrphans();
  if (Started()) return Status::PosixError("start: a program is running", EBUSY);
  if (argv.empty() || argv[0].empty()) return Status::PosixError("start: no program", EINVAL);
  const std::string context = "start " + argv[0];
  // Captured output and an output file would both claim standard output, so asking for both is
  // refused.
  if (options.capture_output && !options.output_path.empty())
    return Status::PosixError(context + ": output both captured and to a file", EINVAL);
  CloseInput();
  CloseOutput();
  output_.clear();
  // The child's ends become its standard descriptors; ours do not reach it.
  int input_pipe[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of this and every other child; the dup2 actions below give the
  // child copies without the flag as its standard descriptors.
  if (options.input && ::pipe2(input_pipe, O_CLOEXEC) != 0)
    return Status::PosixError(context + ": input pipe", errno);
  if (options.capture_output && ::pipe2(output_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    CloseBoth(input_pipe);
    return Status::PosixError(context + ": output pipe", error);
  }
  std::vector<char*> args;
  // posix_spawn takes non-const pointers but does not change the strings, which stay alive in argv
  // through the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);

  int rc = 0;
  if (input_pipe[0] >= 0)
    rc = ::posix_spawn_file_actions_adddup2(&actions, input_pipe[0], STDIN_FILENO);
  if (rc == 0 && output_pipe[1] >= 0)
    rc = ::posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
  // O_NOFOLLOW refuses a symbolic link as the last part of an output name, and new files are
  // readable and writable by their owner only.
  constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  // Output files first, so that relative names mean the caller's folder.
  if (!options.output_path.empty())
    rc = ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_path.c_str(),
                                            kOutputFlags, 0600);
  if (rc == 0 && !options.error_path.empty())
    rc = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.error_path.c_str(),
                                            kOutputFlags, 0600);
  if (rc == 0 && !options.working_folder.empty())
    rc = ::posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  // Every descriptor above standard error is closed in the child, including any that lack
  // O_CLOEXEC.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // All signals go back to their defaults and none are blocked, so the child inherits neither
  // ignored signals nor this thread's mask.
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  if (rc == 0) {
    // A name without a slash is searched on PATH, e.g. ls; ./tool or /bin/ls is used as given.
    const bool search = argv[0].find('/') == std::string::npos;
    rc = search ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  // The child holds its ends now (or never will).
  if (input_pipe[0] >= 0) ::close(input_pipe[0]);
  if (output_pipe[1] >= 0) ::close(output_pipe[1]);
  // rc holds the error number of the first failing step, whether in setup or in the spawn.
  if (rc != 0) {
    if (input_pipe[1] >= 0) ::close(input_pipe[1]);
    if (output_pipe[0] >= 0) ::close(output_pipe[0]);
    return Status::PosixError(context, rc);
  }
  input_fd_ = input_pipe[1];
  output_fd_ = output_pipe[0];
  // Non-blocking ends let ServePipes write and read until EAGAIN without stalling Wait.
  if (input_fd_ >= 0) {
    ::fcntl(input_fd_, F_SETFL, O_NONBLOCK);
    // Wait feeds this copy to the child from input_at_ onward.
    input_ = *options.input;
    input_at_ = 0;
  }
  if (output_fd_ >= 0) ::fcntl(output_fd_, F_SETFL, O_NONBLOCK);

  // Our own child cannot be collected behind our back, so its id is still
  // valid here.
  if (Status s = handle_.Open(pid); !s.ok()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Without a pidfd Wait could not watch the child, so it is killed and reaped at once rather
    // than left running.
    return Status::PosixError(context, s.code());
  }
  pid_ = pid;
  ended_ = false;
  exit_code_ = 0;
  return Status::OK();
}

void Process::CloseInput() {
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
  input_.clear();
  input_at_ = 0;
}

void Process::CloseOutput() {
  if (output_fd_ >= 0) ::close(output_fd_);
  output_fd_ = -1;
}

bool Process::ServePipes(short input_events, short output_events) {
  if (input_fd_ >= 0 && input_events != 0) {
    // A buffer that ends, or a reader that has gone, closes the input.
    for (;;) {
      // An empty input closes at once, so the child sees end of file on its first read.
      if (input_at_ == input_.size()) {
        CloseInput();
        break;
      }
      // Each write is capped at 64 KiB, and the loop goes on while the pipe takes bytes.
      const ssize_t n = WriteWithoutSigpipe(input_fd_, input_.data() + input_at_,
                                            std::min<size_t>(input_.size() - input_at_, 65536));
      if (n > 0) {
        input_at_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A full pipe waits for the next POLLOUT; EPIPE and other errors fall through and close the
      // input.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      CloseInput();
      break;
    }
  }
  if (output_fd_ >= 0 && output_events != 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
      if (n > 0) {
        // Reading continues past kMaxCapturedOutput so the child never blocks on a full pipe, but
        // the extra bytes are dropped: once output_ is full, room is 0.
        const size_t room = kMaxCapturedOutput - std::min(kMaxCapturedOutput, output_.size());
        output_.append(buffer, std::min(room, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      CloseOutput();  // end of file, or a read that cannot go on
      break;
    }
  }
  // True while either pipe is still open.
  return input_fd_ >= 0 || output_fd_ >= 0;
}

Result<WaitResult> Process::Wait(const Deadline& deadline) {
  // Waiting again after the end returns at once and keeps the stored exit code.
  if (ended_) return WaitResult::kEnded;
  if (!Started()) return Status::PosixError("wait: no program started", ECHILD);
  // With both pipes closed, the pidfd alone is waited on.
  if (input_fd_ < 0 && output_fd_ < 0) {
    const Result<bool> exited = handle_.WaitForExit(deadline);
    if (!exited.ok()) return exited.status();
    if (!*exited) return WaitResult::kTimedOut;
  } else {
    // The program's end and its pipes, all in one poll.
    for (;;) {
      DoEvents();
      // poll ignores entries whose descriptor is -1, so closed pipes drop out without reshaping
      // the array.
      pollfd fds[3] = {{handle_.Descriptor(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
      if (input_fd_ >= 0) fds[1] = {input_fd_, POLLOUT, 0};
      if (output_fd_ >= 0) fds[2] = {output_fd_, POLLIN, 0};
      // Each poll lasts at most one pump slice, so DoEvents runs between polls even under a long
      // deadline.
      const int n = GetClock().Poll(fds, 3, std::min(deadline.Remaining(), kPumpSlice));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::PosixError("wait for the process", errno);
      }
      ServePipes(fds[1].revents, fds[2].revents);
      // The pipes are served before the exit check, so data from this poll is not lost.
      if (fds[0].revents != 0) break;
      if (deadline.Expired()) return WaitResult::kTimedOut;
    }
    // What the program wrote before it ended; its input is of no use now.
    ServePipes(0, POLLIN);
    CloseInput();
    CloseOutput();
  }
  int status = 0;
  pid_t got;
  do {
    // The pidfd has already shown the exit, so this blocking waitpid returns at once with the
    // status.
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  // A child reaped by another waiter leaves waitpid with ECHILD.
  if (got != pid_) return Status::PosixError("waitpid", got < 0 ? errno : ECHILD);
  ended_ = true;
  exit_code_ = ExitCodeOf(status);
  return WaitResult::kEnded;
}

Status Process::Kill() {
  // The signal goes through the pidfd, so it reaches this child even if its pid number is later
  // reused; the exit is still collected by Wait.
  if (!Started() || ended_) return Status::PosixError("kill: the program is not running", ESRCH);
  return handle_.Signal(SIGKILL);
}

// --- Detached programs ----------------------------------------------------

namespace {

// In the grandchild, between fork and exec: async-signal-safe calls only.
// Reports errno through `report` and ends.
[[noreturn]] void ExecDetached(char* const* args, const char* folder, int report) {
  // The mask and handlers inherited from the caller are reset, so the program starts with default
  // signal handling.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  // Standard input, output and error all point at /dev/null, detaching the program from the
  // caller's terminal and pipes.
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
      ::dup2(null, STDERR_FILENO) < 0) {
    const int err = errno;
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
  }
  // Every other descriptor closes at the exec; the report pipe is among
  // them, so its end of file tells the caller that the exec succeeded.
  if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Without close_range, each descriptor up to the open limit, or 1024 when the limit is
    // unknown, is marked close-on-exec one by one.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd)
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (folder && ::chdir(folder) != 0) {
    const int err = errno;
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
  }
  ::execve(args[0], args, environ);
  const int err = errno;
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

Status StartDetached(const std::vector<std::string>& argv, Millis timeout,
                     const std::string& working_folder) {
  CollectOrphans();
  if (argv.empty() || argv[0].empty()) return Status::PosixError("start: no program", EINVAL);
  const std::string context = "start " + argv[0];
  // Everything the children need is made before the fork.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Status::PosixError(context, errno);

  // After the double fork the program is a child of no process here, so nothing has to reap it
  // later.
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Status::PosixError(context, err);
  }
  if (child == 0) {
    ::close(report[0]);
    // setsid puts the intermediate child in a new session before the second fork, and a failure of
    // either is reported through the pipe as its errno.
    const pid_t grandchild = ::setsid() < 0 ? -1 : ::fork();
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    // The intermediate child ends at once; the grandchild, no session
    // leader, cannot take a controlling terminal.
    if (grandchild > 0) ::_exit(0);
    // The args pointers and the folder string were made before the fork, so the grandchild
    // allocates nothing.
    ExecDetached(args.data(), working_folder.empty() ? nullptr : working_folder.c_str(), report[1]);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the intermediate child, which exits right after its fork.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  // End of file: the exec succeeded. An errno: it failed. The answer comes
  // from the exec itself, so the wait runs on real time, pumping, and an
  // injected clock cannot end it before the exec has had its chance.
  int err = 0;
  size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The bytes of an errno may arrive in pieces; got counts how many have come.
  while (got < sizeof err) {
    pollfd p{report[0], POLLIN, 0};
    // Each poll waits one pump slice, so DoEvents runs between slices until the timeout.
    const int ready = ::poll(&p, 1, static_cast<int>(kPumpSlice.count()));
    if (ready < 0 && errno != EINTR) {
      const int poll_error = errno;
      ::close(report[0]);
      return Status::PosixError(context, poll_error);
    }
    if (ready <= 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::close(report[0]);
        return Status::PosixError(context, ETIMEDOUT);
      }
      DoEvents();
      continue;
    }
    const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends the loop, and got then tells which answer came.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(report[0]);
  // A whole errno means the exec failed, with a zero value turned into EIO; a partial errno is
  // also EIO.
  if (got == sizeof err) return Status::PosixError(context, err != 0 ? err : EIO);
  if (got != 0) return Status::PosixError(context, EIO);
  return Status::OK();
}

// --- Command lines --------------------------------------------------------

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // Splits on spaces and tabs outside quotes. Backslashes count only before a quote: 2n of them
  // give n backslashes and the quote toggles quoting, while 2n+1 give n backslashes and a literal
  // quote. Inside quotes, a doubled quote gives one quote.
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    // Quotes with nothing between them still mark a word, so "" yields an empty argument.
    in_word = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        // For a\\\"b, n is 3: one backslash is kept and the odd one escapes the quote, giving
        // a\"b.
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        // Backslashes not followed by a quote are kept as they stand, so C:\dir keeps its
        // backslash.
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes, "" adds one quote and quoting stays on.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    word += c;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// --- Process table --------------------------------------------------------

Result<int> OpenProcessTable() {
  const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::PosixError("open /proc", errno);
  return fd;
}

Result<std::vector<pid_t>> ListProcessIds(int table) {
  return ListNumericEntries(table);
}

Result<std::string> ProcessExecutablePath(int table, pid_t pid) {
  const std::string link = std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  // readlinkat adds no terminator, and a result that fills the buffer may have been cut short, so
  // that case is refused.
  const ssize_t n = ::readlinkat(table, link.c_str(), buffer, sizeof buffer);
  if (n < 0) return Status::PosixError("read " + link, errno);
  if (static_cast<size_t>(n) >= sizeof buffer) return Status::PosixError(link, ENAMETOOLONG);
  return std::string(buffer, static_cast<size_t>(n));
}

Result<ProcessImage> GetProcessImage(int table, pid_t pid) {
  const std::string folder = std::to_string(pid);
  const std::string program = folder + "/exe";
  struct stat process_stat {};
  struct stat program_stat {};
  // /proc/<pid> belongs to the user the process runs as.
  if (::fstatat(table, folder.c_str(), &process_stat, 0) != 0)
    return Status::PosixError("stat " + folder, errno);
  // Following the exe link stats the program file itself, so device and inode identify that file
  // and can be compared between processes.
  if (::fstatat(table, program.c_str(), &program_stat, 0) != 0)
    return Status::PosixError("stat " + program, errno);
  ProcessImage image;
  image.owner = process_stat.st_uid;
  image.device = program_stat.st_dev;
  image.inode = program_stat.st_ino;
  return image;
}

Status SetProcessNice(int nice) {
  // On Linux each thread has its own nice value, so every entry under /proc/self/task is changed.
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return Status::PosixError("open /proc/self/task", errno);
  const Result<std::vector<pid_t>> threads = ListNumericEntries(tasks);
  ::close(tasks);
  if (!threads.ok()) return threads.status();
  // Every thread is tried; the first failure is the one reported.
  Status first;
  for (pid_t tid : *threads) {
    // A thread that ended after the listing fails with ESRCH and is skipped.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH &&
        first.ok())
      first = Status::PosixError("setpriority", errno);
  }
  return first;
}

}  // namespace platform
