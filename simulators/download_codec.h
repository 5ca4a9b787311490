// The simulated download service's own link codec, written apart from the
// download client's so that one mistake cannot hide on both ends:
//   control frame  STX, packet, ETX, check (LRC: one byte; CRC-16: two
//                  bytes, low byte first for type 1, high first otherwise)
//                  over the packet and ETX
//   write block    STX, "W", data length (2 bytes, big-endian), offset
//                  (4 bytes, big-endian), data, CRC-16 of everything after
//                  the STX, high byte first
// with ACK (accepted), NAK (send again) and ENQ (invitation to send) as
// single bytes. The CRC-16 is CRC-16/UMTS: polynomial 0x8005, register 0,
// most significant bit first, nothing reflected or inverted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "simulators/switch_codec.h"

namespace sim {

// The control bytes are the switch codec's (kStx, kEtx, kEnq, kAck, kNak).

// Check types of a link.
inline constexpr int kDlLrc = 0;
inline constexpr int kDlCrcLowFirst = 1;
inline constexpr int kDlCrcHighFirst = 2;

uint16_t DownloadCrc16(const std::string& bytes);
char DownloadLrc(const std::string& bytes);
// The check of `bytes` as a link of `check_type` writes it.
std::string DownloadCheck(const std::string& bytes, int check_type);

// "W", length, offset and data.
std::string WriteBlockPacket(uint32_t offset, const std::string& data);
// The frame of `packet`: a write block when it begins with "W", else a
// control frame with `check_type`; with `spoil` its check is wrong.
std::string DownloadFrame(const std::string& packet, int check_type, bool spoil = false);

// Reads link traffic a byte at a time: frames by their ETX or, for write
// blocks, by their length field; single bytes between frames are control
// bytes (ACK, NAK, ENQ) or strays.
class DownloadFrameReader {
 public:
  struct Event {
    enum Kind { kFrame, kControl, kStray } kind;
    std::string packet;    // frames: the packet without framing
    bool check_ok = true;  // frames
    char byte = 0;         // control and stray bytes
  };

  explicit DownloadFrameReader(int check_type = kDlCrcHighFirst) : check_type_(check_type) {}
  std::vector<Event> Feed(const std::string& bytes);
  void set_check_type(int check_type) { check_type_ = check_type; }
  // True while part of a frame has been read.
  bool InFrame() const { return state_ != State::kIdle; }

 private:
  enum class State { kIdle, kKind, kControl, kControlCheck, kBlockHead, kBlockRest };
  int check_type_;
  State state_ = State::kIdle;
  std::string packet_;
  std::string check_;
  size_t block_left_ = 0;
};

// The time a byte takes on a serial line: a start bit, eight data bits and
// a stop bit.
std::chrono::nanoseconds ByteTime(long baud_rate);

// When the bytes written to a line have all been carried, at `baud_rate`:
// each arrival starts on the line when the line is free.
class LineTiming {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineTiming(long baud_rate) : byte_time_(ByteTime(baud_rate)) {}
  void Carry(size_t bytes, Clock::time_point written);
  Clock::time_point Done() const { return done_; }

 private:
  std::chrono::nanoseconds byte_time_;
  Clock::time_point done_{};
};

// Writes bytes to a descriptor no faster than a line at `baud_rate` carries
// them (a pseudo-terminal would pass them at once), in bursts of at most a
// millisecond's worth. 0 writes at once. False when the descriptor fails.
bool WritePaced(int fd, const std::string& bytes, long baud_rate);

}  // namespace sim
