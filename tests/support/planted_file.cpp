#include "tests/support/planted_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace testsupport {

namespace {

// How long ReturnsWithin releases a call that outlived its limit before it
// gives up on it.
constexpr std::chrono::seconds kReleaseLimit{10};

[[noreturn]] void CannotMake(const std::string& what, const std::string& path) {
  throw std::runtime_error("cannot make " + what + " at " + path + ": " + std::strerror(errno));
}

}  // namespace

const std::vector<PlantedKind>& PlantedKinds() {
  static const std::vector<PlantedKind> kinds = {
      {Planted::kFifo, "a FIFO"},
      {Planted::kTerminal, "a terminal"},
      {Planted::kDevice, "the null device"},
      {Planted::kFolder, "a folder"},
      {Planted::kLinkToFifo, "a link to a FIFO"},
  };
  return kinds;
}

PlantedObject::PlantedObject(Planted kind, std::string path) : kind_(kind), path_(std::move(path)) {
  switch (kind_) {
    case Planted::kFifo:
      fifo_ = path_;
      if (::mkfifo(fifo_.c_str(), 0600) != 0) CannotMake("a FIFO", path_);
      break;
    case Planted::kLinkToFifo:
      fifo_ = path_ + ".fifo";
      if (::mkfifo(fifo_.c_str(), 0600) != 0) CannotMake("a FIFO", fifo_);
      if (::symlink(fifo_.c_str(), path_.c_str()) != 0) CannotMake("a link", path_);
      break;
    case Planted::kTerminal:
      LinkToNewTerminal();
      break;
    case Planted::kDevice:
      // Making a device node needs a privilege a container may lack; a link
      // to a device the machine shares (/dev/null) would let a fault that
      // follows it change that device for everyone: a device of our own.
      if (::mknod(path_.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) LinkToNewTerminal();
      break;
    case Planted::kFolder:
      if (::mkdir(path_.c_str(), 0700) != 0) CannotMake("a folder", path_);
      break;
  }
}

void PlantedObject::LinkToNewTerminal() {
  terminal_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (terminal_fd_ < 0 || ::grantpt(terminal_fd_) != 0 || ::unlockpt(terminal_fd_) != 0 ||
      ::ptsname_r(terminal_fd_, name, sizeof name) != 0)
    CannotMake("a pseudo-terminal", path_);
  if (::symlink(name, path_.c_str()) != 0) CannotMake("a link", path_);
}

PlantedObject::~PlantedObject() {
  if (terminal_fd_ >= 0) ::close(terminal_fd_);
  RemoveTree(path_);
  if (!fifo_.empty()) ::unlink(fifo_.c_str());
}

void PlantedObject::Release() {
  if (terminal_fd_ >= 0) {
    ::close(terminal_fd_);
    terminal_fd_ = -1;
  }
  if (fifo_.empty()) return;
  // A reader waits for a writer, a writer for a reader.
  int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

bool ReturnsWithin(const std::function<void()>& call, PlantedObject& planted,
                   std::chrono::milliseconds limit) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // A folder or a device cannot be released: a reader stuck on one would
  // hang the tests, and the future's destructor would wait for it too.
  const auto give_up = std::chrono::steady_clock::now() + kReleaseLimit;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= give_up) {
      std::fprintf(stderr,
                   "FAILED: a call on %s is still waiting %lld s after its %lld ms limit, "
                   "and releasing it did not end the wait; the tests stop here\n",
                   planted.path().c_str(), static_cast<long long>(kReleaseLimit.count()),
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
    planted.Release();
  }
  done.get();
  return false;
}

}  // namespace testsupport
