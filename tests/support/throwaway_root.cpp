/*
 * Runs a program as another user inside a private mount namespace rooted at a given folder. The
 * parent prepares the mount points, links and argument arrays before fork. The child unshares its
 * mounts, binds the listed host paths read-only and a few device files writable, mounts /proc,
 * chroots, drops to the user and execs. If any step fails, it writes a ChildFailure to a
 * close-on-exec pipe. The parent reads that pipe: end of file means the exec happened, and it
 * waits for the exit within the time limit.
 */
#include "tests/support/throwaway_root.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace testsupport {
namespace {

// What the child reports through its status pipe when it cannot run the
// program: the step and its errno.
struct ChildFailure {
  // A Step value, used to index kStepNames.
  int step;
  int error;
};
enum Step : int { kNamespace, kMount, kEnter, kBecomeUser, kExec };
// Listed in the same order as Step, so a Step indexes its own name.
constexpr const char* kStepNames[] = {"make a mount namespace", "mount", "enter the root",
                                      "become the user", "start the program"};

// _exit with status 127 ends the child without running exit handlers or flushing stdio buffers
// copied from the parent.
[[noreturn]] void ChildFails(int pipe_fd, Step step) {
  // errno is read here, right after the failing call and before write can change it.
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const ssize_t n = ::write(pipe_fd, &failure, sizeof failure);
  ::_exit(127);
}

struct Mount {
  std::string source, target;
  // When read_only is set, the bind is remounted read-only and nosuid; device files stay writable.
  bool read_only;
};

}  // namespace

ThrowawayRun RunInThrowawayRoot(const std::string& root, const std::vector<std::string>& read_only,
                                const ScopedUser& user, const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                std::chrono::milliseconds time_limit) {
  ThrowawayRun run;
  // unshare, mount, chroot and changing ids all need root; a user that could not be made is
  // refused the same way.
  if (::geteuid() != 0 || !user.ok()) {
    run.why = "only root can make a throw-away root for another user";
    run.cannot_isolate = true;
    return run;
  }
  // Everything the child needs is made before it exists: after fork() it
  // only makes system calls.
  std::vector<Mount> mounts;
  std::error_code error;
  // A bind needs a target of the same kind: a directory for a folder, an empty file for anything
  // else (for example, /dev/null becomes an empty <root>/dev/null). Errors land in error and are
  // not checked.
  const auto mount_point = [&](const std::string& host, bool read_only_mount) {
    const std::string target = root + host;
    if (std::filesystem::is_directory(host)) {
      std::filesystem::create_directories(target, error);
    } else {
      std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
      if (!std::filesystem::exists(target)) WriteText(target, "");
    }
    mounts.push_back({host, target, read_only_mount});
  };
  for (const std::string& host : read_only) mount_point(host, true);
  // A merged /usr: the root's links into it, as on the host.
  for (const char* link : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    // Example: if the host's /lib is a link to usr/lib, <root>/lib gets the same relative link,
    // which resolves to the bound /usr/lib after chroot.
    if (!std::filesystem::is_symlink(link) || std::filesystem::exists(root + link)) continue;
    std::filesystem::create_symlink(std::filesystem::read_symlink(link), root + link, error);
  }
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"})
    mount_point(device, false);
  const std::string proc = root + "/proc";
  std::filesystem::create_directories(proc, error);
  // execve takes char* arrays, hence the const_cast; fork copies the strings, so the child's
  // pointers still point at valid copies.
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  int status_pipe[2];
  // O_CLOEXEC makes a successful execve close the write end, which is how the parent sees end of
  // file.
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    run.why = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.why = std::string("fork: ") + std::strerror(errno);
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    return run;
  }
  if (pid == 0) {
    const int report = status_pipe[1];
    // The child clears its signal mask and restores SIGPIPE's default handling, because the
    // program inherits both across exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::unshare(CLONE_NEWNS) != 0) ChildFails(report, kNamespace);
    // Nothing mounted here reaches the host's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ChildFails(report, kNamespace);
    for (const Mount& m : mounts) {
      // A bind ignores MS_RDONLY, so a read-only mount takes a second, remount call.
      if (::mount(m.source.c_str(), m.target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        ChildFails(report, kMount);
      if (m.read_only && ::mount(nullptr, m.target.c_str(), nullptr,
                                 MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID, nullptr) != 0)
        ChildFails(report, kMount);
    }
    // /proc is mounted at its path under the root before chroot, while that path still reaches it.
    if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
      ChildFails(report, kMount);
    // chdir moves the working directory inside the new root instead of leaving it outside.
    if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0) ChildFails(report, kEnter);
    // setgroups and setgid need root, so setuid must come last.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid()) != 0 || ::setuid(user.uid()) != 0)
      ChildFails(report, kBecomeUser);
    ::execve(args[0], args.data(), env.data());
    ChildFails(report, kExec);
  }
  ::close(status_pipe[1]);
  platform::ProcessHandle handle;
  // The handle lets the parent wait with a deadline; without it, the child is only killed and
  // reaped.
  const bool handled = handle.Open(pid).ok();
  // The pipe closes at the exec, or carries why the child could not get
  // there; either way the child ends or runs the program at once.
  ChildFailure failure{};
  pollfd wait_report{status_pipe[0], POLLIN, 0};
  ssize_t got = 0;
  // On timeout got stays 0, so the run still counts as started and the exit wait below gets its
  // own full time limit.
  if (::poll(&wait_report, 1, static_cast<int>(time_limit.count())) > 0) {
    do {
      got = ::read(status_pipe[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
  }
  ::close(status_pipe[0]);
  bool ended = false;
  // Anything but a whole report, including end of file or a short read, is taken to mean the exec
  // happened.
  if (got != static_cast<ssize_t>(sizeof failure) && handled) {
    run.started = true;
    const auto waited =
        handle.WaitForExit(platform::Deadline::In(platform::Millis(time_limit.count())));
    ended = waited.ok() && *waited;
  }
  // A child that failed, could not be followed, or ran past the limit is killed; waitpid then
  // reaps it in every case.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  // waitpid is retried only when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    run.why =
        std::string("cannot ") + kStepNames[failure.step] + ": " + std::strerror(failure.error);
    // Only namespace and mount failures mean isolation is unavailable; the later steps count as
    // ordinary failures.
    run.cannot_isolate = failure.step == kNamespace || failure.step == kMount;
  } else if (!handled) {
    run.why = "cannot follow the child";
  } else if (ended && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace testsupport
