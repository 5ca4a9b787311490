/*
 * Runs the far end of a pseudo-terminal. Start opens the terminal, a stop pipe and the optional
 * capture file, then starts a thread in Receive that polls the controller side and the pipe
 * together. Each chunk read goes to the capture file and, under mutex_, to received_, after which
 * arrived_ wakes anyone in WaitUntil. Stop writes one byte into the pipe to end the poll, joins
 * the thread, and only then closes the descriptors the thread uses. The destructor calls Stop, so
 * the thread never outlives the object.
 */
#include "simulators/serial_printer_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

SimulatedSerialPrinter::~SimulatedSerialPrinter() {
  Stop();
}

bool SimulatedSerialPrinter::Start(const std::string& capture_path, std::string* error) {
  // Every failure goes through Stop, which closes whatever this call already opened and resets the
  // descriptors to -1.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  if (thread_.joinable()) return fail("the printer is running already");
  if (const platform::Status s = pty_.Open(); !s.ok()) return fail(s.ToString());
  if (::pipe2(stop_, O_CLOEXEC) != 0) return fail("pipe: " + std::string(strerror(errno)));
  if (!capture_path.empty()) {
    capture_ =
        ::open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0640);
    if (capture_ < 0) return fail(capture_path + ": " + strerror(errno));
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared under the lock because a waiter from an earlier run may still be reading received_.
    received_.clear();
  }
  thread_ = std::thread([this] { Receive(); });
  return true;
}

void SimulatedSerialPrinter::Stop() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!::write(stop_[1], &stop, 1);
    thread_.join();
  }
  for (int& fd : stop_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (capture_ >= 0) ::close(capture_);
  capture_ = -1;
  pty_.Close();
}

void SimulatedSerialPrinter::Receive() {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{pty_.controller(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe is checked before reading, so a stop wins even when terminal data is pending,
    // and that data is not kept.
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(pty_.controller(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file or any other read error ends the thread; Stop still joins it normally.
    if (n <= 0) return;
    if (capture_ >= 0) {
      for (ssize_t at = 0; at < n;) {
        const ssize_t w = ::write(capture_, buffer + at, static_cast<size_t>(n - at));
        if (w < 0 && errno == EINTR) continue;
        // A failed write gives up on the rest of this chunk for the file, yet the chunk is still
        // kept in received_ below.
        if (w <= 0) break;
        at += w;
      }
    }
    {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<size_t>(n));
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    arrived_.notify_all();
  }
}

std::string SimulatedSerialPrinter::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool SimulatedSerialPrinter::WaitForBytes(size_t count, platform::Millis timeout) const {
  return WaitUntil([count](const std::string& received) { return received.size() >= count; },
                   timeout);
}

bool SimulatedSerialPrinter::WaitUntil(const std::function<bool(const std::string& received)>& done,
                                       platform::Millis timeout) const {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate tests `done` before sleeping, so a condition already met returns
  // true even with a zero timeout; the result is the predicate's value when the wait ends.
  return arrived_.wait_for(lock, timeout, [&] { return done(received_); });
}

}  // namespace sim
