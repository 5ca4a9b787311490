// The byte channel under the serial framing (frame_codec.h), and what a
// frame exchange reports to the link that runs it. The serial link and the
// TCP link's IP-to-serial mode each implement a port; MemoryFramePort holds
// the bytes in memory for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace qvclient {

// Where a frame exchange reports: the failure a call ends with (a quiet wait
// for ACK also leaves its code while the wait goes on) and every byte that
// crosses the wire, for the packet log.
class FrameOwner {
 public:
  virtual ~FrameOwner() = default;
  virtual void SetError(int32_t code, std::string text) = 0;
  virtual void LogPacket(const std::string& packet, bool sent) = 0;
};

// A byte channel that carries the serial framing.
class FramePort {
 public:
  virtual ~FramePort() = default;
  // At most one byte; none when nothing arrived within the channel's
  // short wait. 0, or 1 with the failure reported to the owner.
  virtual int32_t ReadByte(std::string& byte) = 0;
  // Writes a whole frame (of `packet`). 0, or 1 with the failure reported.
  virtual int32_t WriteFrame(const std::string& frame, const std::string& packet) = 0;
  // Writes ACK or NAK; a failure shows as the peer's silence.
  virtual void WriteControl(char control) = 0;
  // Gives back bytes a read took before it ended on a quiet channel.
  virtual void Unread(const std::string& bytes) { (void)bytes; }
};

// A port over bytes queued in memory. Each read takes one queued byte; a
// read with nothing queued, or at a pause, is quiet and lets the channel's
// short wait pass on the process clock (instantly under a fake clock).
// Everything written is recorded in order.
class MemoryFramePort final : public FramePort {
 public:
  static constexpr platform::Millis kShortWait{100};

  // Bytes that arrive after those already queued.
  MemoryFramePort& Arrive(const std::string& bytes) {
    for (char c : bytes) input_.push_back({c, {}});
    return *this;
  }
  // One quiet read of `wait` at this point of the arrivals.
  MemoryFramePort& Pause(platform::Millis wait = kShortWait) {
    input_.push_back({'\0', wait});
    return *this;
  }

  int32_t ReadByte(std::string& byte) override {
    byte.clear();
    if (input_.empty()) {
      platform::GetClock().SleepFor(kShortWait);
      return 0;
    }
    const Input next = input_.front();
    input_.pop_front();
    if (next.pause.count() > 0) {
      platform::GetClock().SleepFor(next.pause);
      return 0;
    }
    byte.assign(1, next.byte);
    return 0;
  }
  int32_t WriteFrame(const std::string& frame, const std::string&) override {
    written_ += frame;
    ++frames_written_;
    return 0;
  }
  void WriteControl(char control) override { written_ += control; }
  void Unread(const std::string& bytes) override {
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) input_.push_front({*it, {}});
  }

  const std::string& written() const { return written_; }
  int frames_written() const { return frames_written_; }
  size_t queued() const { return input_.size(); }

 private:
  struct Input {
    char byte;
    platform::Millis pause;  // zero for a byte
  };
  std::deque<Input> input_;
  std::string written_;
  int frames_written_ = 0;
};

// An owner that keeps the last failure and the packet log in memory.
class RecordingFrameOwner final : public FrameOwner {
 public:
  void SetError(int32_t code, std::string text) override {
    lErrorCode = code;
    strErrorMessage = std::move(text);
  }
  void LogPacket(const std::string& packet, bool sent) override { log.emplace_back(packet, sent); }

  int32_t lErrorCode = 0;
  std::string strErrorMessage;
  std::vector<std::pair<std::string, bool>> log;  // (bytes, sent)
};

}  // namespace qvclient
