/*
 * Helpers the simulator programs call around their own work: reading an input file whole, checking
 * that a served folder exists, publishing ports or a device name through a file written in one
 * step, opening a loopback listener, and blocking SIGINT and SIGTERM so the main thread can take
 * them later with sigwait. Each failure prints one line to standard error naming the program. The
 * listener instead reports the failed call through `what` and errno. BlockInterrupts has to run
 * before any thread starts, and the set it returns is what WaitForInterrupt waits on.
 */
#include "simulators/program_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace sim {

bool ReadTextFile(const char* program, const std::string& path, std::string* text) {
  // Opened in binary mode so the text comes back byte for byte.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
    return false;
  }
  std::stringstream in;
  in << file.rdbuf();
  *text = in.str();
  return true;
}

bool IsServedFolder(const char* program, const char* option, const std::string& folder) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder passes the check.
  if (::stat(folder.c_str(), &info) != 0) {
    std::fprintf(stderr, "%s: %s %s: %s\n", program, option, folder.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s: %s %s: not a folder\n", program, option, folder.c_str());
    return false;
  }
  return true;
}

namespace {

bool WriteWhole(const char* program, const char* what, const std::string& path,
                const std::string& text) {
  const platform::Status written = platform::WriteFileAtomically(path, text);
  if (!written.ok())
    std::fprintf(stderr, "%s: cannot write the %s %s: %s\n", program, what, path.c_str(),
                 written.ToString().c_str());
  return written.ok();
}

}  // namespace

bool WriteReadyFile(const char* program, const std::string& path,
                    const std::vector<uint16_t>& ports) {
  std::string text;
  // Each port ends with its own line end, e.g. ports 8080 and 0 give "8080\n0\n"; an empty list
  // writes an empty file.
  for (uint16_t port : ports) text += std::to_string(port) + "\n";
  return WriteWhole(program, "ready file", path, text);
}

bool WriteDeviceFile(const char* program, const std::string& path, const std::string& device) {
  return WriteWhole(program, "device file", path, device + "\n");
}

sigset_t BlockInterrupts() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads created after this call inherit the mask. A SIGINT or SIGTERM then stays pending for
  // sigwait instead of running its default action, which would end the process, on some other
  // thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

void WaitForInterrupt(const sigset_t& signals) {
  int signal_number = 0;
  // Which of the two signals arrived is not reported; either one simply returns.
  sigwait(&signals, &signal_number);
}

int ListenOnLoopback(uint16_t port, uint16_t* bound, const char** what) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *what = "socket";
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  *what = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0           ? "bind"
          : ::listen(fd, 4) != 0                                                 ? "listen"
          : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ? "getsockname"
                                                                                 : nullptr;
  if (*what != nullptr) {
    // errno is saved around close, which may overwrite it, so the caller sees the error of the
    // call named in `what`.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  *bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace sim
