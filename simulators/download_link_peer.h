// A scripted peer for the download link: the framing half of the simulated
// download service, on a loopback TCP port or on a pseudo-terminal, run on a
// thread of its own. It plays its steps in order: expect a frame or a byte
// from the client, send a frame (or one with a spoiled check), raw bytes,
// ACK or NAK, stay silent for a while, close the link. Everything the client
// sends is recorded; a step whose expectation fails is noted as a mismatch
// and the script goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"
#include "simulators/download_codec.h"

namespace sim {

struct LinkStep {
  enum class Kind { kExpectFrame, kExpectByte, kSendFrame, kSendRaw, kSilence, kClose };
  Kind kind = Kind::kExpectFrame;
  // The packet expected (empty: any frame) or sent, the byte expected, the
  // raw bytes sent.
  std::string data;
  bool spoil = false;  // kSendFrame: a wrong check
  // Expectations: the longest wait; silence: how long.
  std::chrono::milliseconds time{5000};

  static LinkStep ExpectFrame(std::string packet = {});
  static LinkStep ExpectByte(char byte);
  static LinkStep SendFrame(std::string packet, bool spoil = false);
  static LinkStep SendRaw(std::string bytes);
  static LinkStep Ack() { return SendRaw(std::string(1, kAck)); }
  static LinkStep Nak() { return SendRaw(std::string(1, kNak)); }
  static LinkStep Enq() { return SendRaw(std::string(1, kEnq)); }
  static LinkStep Silence(std::chrono::milliseconds time);
  static LinkStep Close();
};

struct LinkPeerOptions {
  enum class Transport { kTcp, kPseudoTerminal };
  Transport transport = Transport::kTcp;
  int check_type = kDlCrcHighFirst;
  // Pseudo-terminal: what the peer writes goes no faster than a line at
  // this rate (0: at once).
  long baud_rate = 0;
  // TCP: how long the peer waits for the client to connect.
  std::chrono::milliseconds accept_timeout{10000};
};

class ScriptedLinkPeer {
 public:
  ScriptedLinkPeer() = default;
  ~ScriptedLinkPeer();
  ScriptedLinkPeer(const ScriptedLinkPeer&) = delete;
  ScriptedLinkPeer& operator=(const ScriptedLinkPeer&) = delete;

  // Opens the port or the pseudo-terminal and starts the script. False with
  // a reason.
  bool Start(const LinkPeerOptions& options, std::vector<LinkStep> steps,
             std::string* error = nullptr);
  // Ends the script where it is and closes everything.
  void Stop();

  uint16_t Port() const { return port_; }
  const std::string& Device() const { return pty_.device(); }

  // Waits (bounded by `timeout`) until every step has run.
  bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The packets of the frames received, in order, and whether each check
  // was right.
  std::vector<std::string> Frames() const;
  std::vector<bool> FrameChecks() const;
  // Every byte received.
  std::string Received() const;
  std::vector<std::string> Mismatches() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Event = DownloadFrameReader::Event;

  void Run();
  void RunStep(const LinkStep& step);
  // Waits at most `wait` for bytes and takes what came. False once the
  // link has ended (closed by the client, or Stop).
  bool Pump(std::chrono::milliseconds wait);
  // The next event, reading until `until`; false when none came.
  bool NextEvent(Clock::time_point until, Event* event);
  void Send(const std::string& bytes);
  void Mismatch(std::string text);
  void CloseLink();

  LinkPeerOptions options_;
  std::vector<LinkStep> steps_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  int link_ = -1;  // the accepted connection or the pseudo-terminal's controller
  bool link_ended_ = false;
  uint16_t port_ = 0;
  platform::PseudoTerminal pty_;
  DownloadFrameReader reader_;
  std::deque<Event> events_;  // read and not yet taken by a step

  mutable std::mutex mutex_;
  std::condition_variable progress_;
  size_t steps_done_ = 0;
  std::vector<std::string> frames_;
  std::vector<bool> frame_checks_;
  std::string received_;
  std::vector<std::string> mismatches_;
};

}  // namespace sim
