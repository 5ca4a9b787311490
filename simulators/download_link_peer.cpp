/*
 * Runs a LinkStep script on its own thread against one client, over an accepted loopback TCP
 * connection or a pseudo-terminal controller. Bytes read pass through a DownloadFrameReader into a
 * queue of events that expectation steps take in order, and into the recorded traffic the
 * accessors return. Every wait polls the link together with a wake pipe in slices of at most 50
 * ms, so Stop can end the thread promptly. Recorded results, mismatches and the count of steps
 * done are shared with the caller under mutex_.
 */
#include "simulators/download_link_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "simulators/program_support.h"
#include "simulators/switch_codec.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

// How long the peer's thread waits at most before it looks at the stop flag.
constexpr milliseconds kIdleSlice{50};

// Time left until `when` in whole milliseconds, zero once it has passed, for use as a poll
// timeout.
milliseconds Until(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(when - std::chrono::steady_clock::now());
  return std::max(left, milliseconds(0));
}

}  // namespace

// Expectations wait at most five seconds; sends and Close carry zero.
LinkStep LinkStep::ExpectFrame(std::string packet) {
  return {Kind::kExpectFrame, std::move(packet), false, milliseconds(5000)};
}
LinkStep LinkStep::ExpectByte(char byte) {
  return {Kind::kExpectByte, std::string(1, byte), false, milliseconds(5000)};
}
LinkStep LinkStep::SendFrame(std::string packet, bool spoil) {
  return {Kind::kSendFrame, std::move(packet), spoil, milliseconds(0)};
}
LinkStep LinkStep::SendRaw(std::string bytes) {
  return {Kind::kSendRaw, std::move(bytes), false, milliseconds(0)};
}
LinkStep LinkStep::Silence(milliseconds time) {
  return {Kind::kSilence, {}, false, time};
}
LinkStep LinkStep::Close() {
  return {Kind::kClose, {}, false, milliseconds(0)};
}

ScriptedLinkPeer::~ScriptedLinkPeer() {
  Stop();
}

bool ScriptedLinkPeer::Start(const LinkPeerOptions& options, std::vector<LinkStep> steps,
                             std::string* error) {
  // The message is built before Stop, whose closes could change errno.
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  options_ = options;
  steps_ = std::move(steps);
  reader_ = DownloadFrameReader(options.check_type);
  // Non-blocking, so Stop's one-byte write never blocks.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  if (options.transport == LinkPeerOptions::Transport::kTcp) {
    const char* what = nullptr;
    listener_ = ListenOnLoopback(0, &port_, &what);
    if (listener_ < 0) return fail(what);
  } else {
    if (!pty_.Open().ok()) return fail("pseudo-terminal");
    link_ = pty_.controller();
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ScriptedLinkPeer::Stop() {
  if (thread_.joinable()) {
    // The wake byte makes the thread's poll return at once; it is never read, so every later poll
    // returns at once too and the loops end on stop_.
    stop_ = true;
    const char wake = 1;
    (void)!::write(wake_[1], &wake, 1);
    // Joined before CloseLink, so the thread never uses a closed descriptor.
    thread_.join();
  }
  CloseLink();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ScriptedLinkPeer::CloseLink() {
  if (options_.transport == LinkPeerOptions::Transport::kTcp) {
    if (link_ >= 0) ::close(link_);
  } else {
    pty_.Close();
  }
  link_ = -1;
  // With the link ended Pump stops reading, so later expectations fail at once, and later sends
  // note a mismatch because link_ is below zero.
  link_ended_ = true;
}

void ScriptedLinkPeer::Run() {
  if (options_.transport == LinkPeerOptions::Transport::kTcp) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const auto until = Clock::now() + options_.accept_timeout;
    // The wait ends on a connection, on Stop, or at accept_timeout, polling for the smaller of the
    // time left and the 50 ms slice.
    while (!stop_ && link_ < 0 && Clock::now() < until) {
      if (::poll(fds, 2, static_cast<int>(std::min(Until(until), kIdleSlice).count())) <= 0)
        continue;
      if (fds[0].revents & POLLIN) link_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (link_ < 0) {
      Mismatch("the client did not connect");
      link_ended_ = true;
    } else {
      // TCP_NODELAY lets small frames leave without delay.
      const int one = 1;
      ::setsockopt(link_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
  }
  for (const LinkStep& step : steps_) {
    if (stop_) break;
    RunStep(step);
    // The count moves under the mutex and wakes WaitDone after each step, even one that noted a
    // mismatch.
    std::lock_guard<std::mutex> lock(mutex_);
    ++steps_done_;
    progress_.notify_all();
  }
  // After the script: everything the client sends is still recorded.
  while (!stop_ && Pump(kIdleSlice)) {
  }
}

void ScriptedLinkPeer::RunStep(const LinkStep& step) {
  const auto until = Clock::now() + step.time;
  Event event{};
  switch (step.kind) {
    case LinkStep::Kind::kExpectFrame:
      while (NextEvent(until, &event)) {
        if (event.kind != Event::kFrame) continue;
        if (!event.check_ok) Mismatch("frame with a wrong check: " + Printable(event.packet));
        // One frame can note both a wrong check and a wrong packet; empty step data accepts any
        // packet.
        if (!step.data.empty() && event.packet != step.data)
          Mismatch("expected frame " + Printable(step.data) + ", got " + Printable(event.packet));
        return;
      }
      Mismatch("expected frame " + Printable(step.data) + ", got nothing");
      return;
    case LinkStep::Kind::kExpectByte:
      if (!NextEvent(until, &event)) {
        Mismatch("expected byte " + Printable(step.data) + ", got nothing");
      } else if (event.kind == Event::kFrame) {
        Mismatch("expected byte " + Printable(step.data) + ", got frame " +
                 Printable(event.packet));
      } else if (event.byte != step.data[0]) {
        Mismatch("expected byte " + Printable(step.data) + ", got " +
                 Printable(std::string(1, event.byte)));
      }
      return;
    case LinkStep::Kind::kSendFrame:
      Send(DownloadFrame(step.data, options_.check_type, step.spoil));
      return;
    case LinkStep::Kind::kSendRaw:
      Send(step.data);
      return;
    case LinkStep::Kind::kSilence:
      // Silence still reads, so what arrives meanwhile is recorded and queued for later steps; it
      // ends early once the link has ended.
      while (!stop_ && Clock::now() < until && Pump(std::min(Until(until), kIdleSlice))) {
      }
      return;
    case LinkStep::Kind::kClose:
      CloseLink();
      return;
  }
}

bool ScriptedLinkPeer::NextEvent(Clock::time_point until, Event* event) {
  for (;;) {
    // Queued events are handed out even after `until`; reading stops at the deadline, on Stop, or
    // once the link has ended.
    if (!events_.empty()) {
      *event = events_.front();
      events_.pop_front();
      return true;
    }
    if (stop_ || Clock::now() >= until) return false;
    if (!Pump(std::min(Until(until), kIdleSlice)) && events_.empty()) return false;
  }
}

bool ScriptedLinkPeer::Pump(milliseconds wait) {
  if (link_ended_ || stop_) return false;
  pollfd fds[2] = {{link_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  // A timeout or poll error counts as nothing read, not as an ended link.
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
  // Only the wake pipe was ready: the link lives on unless Stop was asked.
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return !stop_;
  char buffer[4096];
  const ssize_t n = ::read(link_, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  // End of file or a read error ends the link; a pseudo-terminal controller is left for CloseLink
  // to close through pty_.
  if (n <= 0) {
    // The client closed the connection.
    if (options_.transport == LinkPeerOptions::Transport::kTcp) ::close(link_);
    link_ = -1;
    link_ended_ = true;
    return false;
  }
  const std::string bytes(buffer, static_cast<size_t>(n));
  // The reader keeps its state between reads, so a frame split over several reads becomes one
  // event.
  const std::vector<Event> events = reader_.Feed(bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  received_ += bytes;
  for (const Event& e : events) {
    if (e.kind == Event::kFrame) {
      frames_.push_back(e.packet);
      frame_checks_.push_back(e.check_ok);
    }
    events_.push_back(e);
  }
  return true;
}

void ScriptedLinkPeer::Send(const std::string& bytes) {
  if (link_ < 0) {
    Mismatch("nothing to send on: the link has ended");
    return;
  }
  // Only the pseudo-terminal is paced; TCP bytes go at once.
  const long baud =
      options_.transport == LinkPeerOptions::Transport::kPseudoTerminal ? options_.baud_rate : 0;
  if (!WritePaced(link_, bytes, baud)) Mismatch("the link failed while sending");
}

void ScriptedLinkPeer::Mismatch(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  mismatches_.push_back(std::move(text));
}

bool ScriptedLinkPeer::WaitDone(milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True at once for an empty script; if Stop cut the script short, the count never reaches the
  // step total and this times out.
  return progress_.wait_for(lock, timeout, [&] { return steps_done_ == steps_.size(); });
}

std::vector<std::string> ScriptedLinkPeer::Frames() const {
  // Each accessor returns a copy taken under the lock, so it may be called while the script runs.
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<bool> ScriptedLinkPeer::FrameChecks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_checks_;
}

std::string ScriptedLinkPeer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> ScriptedLinkPeer::Mismatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mismatches_;
}

}  // namespace sim
