#include "tests/support/planted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace testsupport {

bool Plant(Planted kind, const std::string& path, const std::string& aside) {
  switch (kind) {
    case Planted::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Planted::kFolder:
      return ::mkdir(path.c_str(), 0700) == 0;
    case Planted::kLinkToFifo: {
      const std::string fifo = aside + "/planted.fifo";
      return ::mkfifo(fifo.c_str(), 0600) == 0 && ::symlink(fifo.c_str(), path.c_str()) == 0;
    }
    case Planted::kLinkToDevice:
      return ::symlink("/dev/null", path.c_str()) == 0;
  }
  return false;
}

bool EndsWithin(std::chrono::milliseconds limit, const std::function<void()>& read,
                const std::string& path) {
  std::future<void> done = std::async(std::launch::async, read);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  // A writer that comes and goes ends a reader's wait for one; the reader
  // then reads the end of the data. Until the reader is there to be woken
  // the open fails, so it is tried again while the reader runs.
  do {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  } while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
  return false;
}

}  // namespace testsupport
