#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/event_pump.h"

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
  static auto* orphans = new std::vector<pid_t>();
  return *orphans;
}

void CollectOrphans() {
  std::lock_guard lock(g_orphans_mutex);
  auto& orphans = Orphans();
  orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                               [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                orphans.end());
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Every non-negative decimal name in a folder, ascending.
bool ListNumericEntries(int folder, std::vector<pid_t>& ids) {
  ids.clear();
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(entry->d_name, &end, 10);
    if (errno == 0 && end != entry->d_name && *end == '\0' && value > 0 && value <= INT_MAX)
      ids.push_back(static_cast<pid_t>(value));
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return true;
}

}  // namespace

// --- ProcessHandle --------------------------------------------------------

ProcessHandle::~ProcessHandle() {
  Close();
}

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

bool ProcessHandle::Open(pid_t pid) {
  Close();
  if (pid <= 0) {
    errno = ESRCH;
    return false;
  }
  fd_ = PidfdOpen(pid);
  return fd_ >= 0;
}

void ProcessHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int ProcessHandle::WaitForExit(const Deadline& deadline) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const int revents = WaitForFd(fd_, POLLIN, deadline);
  if (revents < 0) return -1;
  if (revents == 0) return 0;
  if (revents & POLLIN) return 1;
  errno = EIO;
  return -1;
}

bool ProcessHandle::Signal(int signal) const {
  if (fd_ < 0) {
    errno = ESRCH;
    return false;
  }
  return PidfdSendSignal(fd_, signal) == 0;
}

bool WaitForExit(pid_t pid, const Deadline& deadline) {
  ProcessHandle handle;
  if (!handle.Open(pid)) return true;
  return handle.WaitForExit(deadline) == 1;
}

// --- Process --------------------------------------------------------------

Process::~Process() {
  if (Started() && !ended_) {
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      std::lock_guard lock(g_orphans_mutex);
      Orphans().push_back(pid_);
    }
  }
  CollectOrphans();
}

bool Process::Start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  CollectOrphans();
  if (Started()) {
    errno = EBUSY;
    return false;
  }
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);

  int rc = 0;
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
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  if (rc == 0) {
    const bool search = argv[0].find('/') == std::string::npos;
    rc = search ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return false;
  }

  // Our own child cannot be collected behind our back, so its id is still
  // valid here.
  if (!handle_.Open(pid)) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    errno = err;
    return false;
  }
  pid_ = pid;
  ended_ = false;
  exit_code_ = 0;
  return true;
}

WaitResult Process::Wait(const Deadline& deadline) {
  if (ended_) return WaitResult::kEnded;
  if (!Started()) {
    errno = ECHILD;
    return WaitResult::kFailed;
  }
  const int r = handle_.WaitForExit(deadline);
  if (r == 0) return WaitResult::kTimedOut;
  if (r < 0) return WaitResult::kFailed;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return WaitResult::kFailed;
  ended_ = true;
  exit_code_ = ExitCodeOf(status);
  return WaitResult::kEnded;
}

bool Process::Kill() {
  if (!Started() || ended_) {
    errno = ESRCH;
    return false;
  }
  return handle_.Signal(SIGKILL);
}

// --- Command lines --------------------------------------------------------

std::vector<std::string> SplitCommandLine(std::string_view line) {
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
    in_word = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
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

int OpenProcessTable() {
  return ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool ListProcessIds(int table, std::vector<pid_t>& ids) {
  return ListNumericEntries(table, ids);
}

bool ProcessExecutablePath(int table, pid_t pid, std::string& path) {
  path.clear();
  const std::string link = std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(table, link.c_str(), buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  path.assign(buffer, static_cast<size_t>(n));
  return true;
}

bool GetProcessImage(int table, pid_t pid, ProcessImage& image) {
  const std::string folder = std::to_string(pid);
  struct stat process_stat {};
  struct stat program_stat {};
  // /proc/<pid> belongs to the user the process runs as.
  if (::fstatat(table, folder.c_str(), &process_stat, 0) != 0) return false;
  if (::fstatat(table, (folder + "/exe").c_str(), &program_stat, 0) != 0) return false;
  image.owner = process_stat.st_uid;
  image.device = program_stat.st_dev;
  image.inode = program_stat.st_ino;
  return true;
}

bool SetProcessNice(int nice) {
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return false;
  std::vector<pid_t> threads;
  const bool listed = ListNumericEntries(tasks, threads);
  const int list_error = errno;
  ::close(tasks);
  if (!listed) {
    errno = list_error;
    return false;
  }
  bool ok = true;
  int first_error = 0;
  for (pid_t tid : threads) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) {
      if (ok) first_error = errno;
      ok = false;
    }
  }
  if (!ok) errno = first_error;
  return ok;
}

}  // namespace platform
