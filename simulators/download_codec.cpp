/*
 * Builds and parses the download link's frames and paces writes to a serial line's speed.
 * DownloadFrame wraps a packet in STX plus either ETX and a check chosen by the check type or, for
 * a "W" write block, a high-first CRC-16; DownloadFrameReader undoes this byte by byte and keeps
 * its state between Feed calls, so a frame may arrive in any number of pieces. ByteTime gives the
 * time of one ten-bit byte, which LineTiming and WritePaced both build on.
 */
#include "simulators/download_codec.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockHeadBytes = 6;  // length and offset after the "W"

// Writes the low `bytes` bytes of `value`, most significant first: 256 in four bytes gives 00 00
// 01 00.
void AppendBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

std::string HighFirst(uint16_t crc) {
  return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

// Writes all of `bytes`, waiting for room; false when the descriptor fails.
bool WriteAll(int fd, const char* bytes, size_t size) {
  // A write that takes nothing or meets EAGAIN waits up to a second for room; a descriptor still
  // full after that, or any other error, fails the whole write.
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

}  // namespace

uint16_t DownloadCrc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (const unsigned char b : bytes) {
    // The byte enters the top of the register, then eight shifts run it through the polynomial,
    // most significant bit first.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

char DownloadLrc(const std::string& bytes) {
  unsigned char lrc = 0;
  for (const unsigned char b : bytes) lrc ^= b;
  return static_cast<char>(lrc);
}

// Any type other than kDlLrc and kDlCrcLowFirst writes the CRC high byte first.
std::string DownloadCheck(const std::string& bytes, int check_type) {
  if (check_type == kDlLrc) return std::string(1, DownloadLrc(bytes));
  const uint16_t crc = DownloadCrc16(bytes);
  if (check_type == kDlCrcLowFirst)
    return {static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)};
  return HighFirst(crc);
}

std::string WriteBlockPacket(uint32_t offset, const std::string& data) {
  std::string packet = "W";
  // The length field has two bytes, so only the low 16 bits of the data size are written, and the
  // reader uses it to find the block's end.
  AppendBigEndian(packet, static_cast<uint32_t>(data.size()), 2);
  AppendBigEndian(packet, offset, 4);
  return packet + data;
}

std::string DownloadFrame(const std::string& packet, int check_type, bool spoil) {
  std::string frame(1, kStx);
  frame += packet;
  // A write block carries no ETX and always ends in a high-first CRC over "W" through the data,
  // whatever `check_type` is; an empty packet takes the control form.
  if (!packet.empty() && packet[0] == 'W') {
    frame += HighFirst(DownloadCrc16(packet));
  } else {
    frame += kEtx;
    frame += DownloadCheck(packet + kEtx, check_type);
  }
  // XOR with a nonzero value always changes the byte, so the last check byte no longer matches.
  if (spoil) frame.back() = static_cast<char>(frame.back() ^ 0x5A);
  return frame;
}

std::vector<DownloadFrameReader::Event> DownloadFrameReader::Feed(const std::string& bytes) {
  std::vector<Event> events;
  // Fixed for the whole call, so set_check_type takes effect from the next Feed.
  const size_t check_size = check_type_ == kDlLrc ? 1 : 2;
  for (const char c : bytes) {
    switch (state_) {
      case State::kIdle:
        // Between frames, STX opens a frame; ACK, NAK and ENQ become control events and any other
        // byte a stray, one event each.
        if (c == kStx) {
          packet_.clear();
          check_.clear();
          state_ = State::kKind;
        } else if (c == kAck || c == kNak || c == kEnq) {
          events.push_back({Event::kControl, {}, true, c});
        } else {
          events.push_back({Event::kStray, {}, true, c});
        }
        break;
      case State::kKind:
        if (c == 'W') {
          packet_ = "W";
          block_left_ = kBlockHeadBytes;
          state_ = State::kBlockHead;
        } else if (c == kEtx) {
          state_ = State::kControlCheck;
        } else {
          packet_ += c;
          state_ = State::kControl;
        }
        break;
      case State::kControl:
        // A control packet ends at its first ETX, so it cannot hold an ETX byte.
        if (c == kEtx) {
          state_ = State::kControlCheck;
        } else {
          packet_ += c;
        }
        break;
      case State::kControlCheck:
        check_ += c;
        if (check_.size() == check_size) {
          const bool ok = check_ == DownloadCheck(packet_ + kEtx, check_type_);
          events.push_back({Event::kFrame, packet_, ok, 0});
          state_ = State::kIdle;
        }
        break;
      case State::kBlockHead:
        packet_ += c;
        // Packet bytes 1 and 2 give the data length; the data and two CRC bytes follow, so STX or
        // ETX inside the data are taken as data. A length of 3 leaves 5 bytes to read.
        if (--block_left_ == 0) {
          const size_t length = (static_cast<size_t>(static_cast<unsigned char>(packet_[1])) << 8) |
                                static_cast<unsigned char>(packet_[2]);
          block_left_ = length + 2;
          state_ = State::kBlockRest;
        }
        break;
      case State::kBlockRest:
        packet_ += c;
        if (--block_left_ == 0) {
          // The last two bytes are the CRC, split off before comparing with the CRC of the rest.
          const std::string check = packet_.substr(packet_.size() - 2);
          packet_.resize(packet_.size() - 2);
          events.push_back({Event::kFrame, packet_, check == HighFirst(DownloadCrc16(packet_)), 0});
          state_ = State::kIdle;
        }
        break;
    }
  }
  return events;
}

std::chrono::nanoseconds ByteTime(long baud_rate) {
  if (baud_rate <= 0) return std::chrono::nanoseconds(0);
  // Ten bits per byte: at 115200 baud, 10,000,000,000 / 115200 truncates to 86805 ns.
  return std::chrono::nanoseconds(10'000'000'000LL / baud_rate);
}

void LineTiming::Carry(size_t bytes, Clock::time_point written) {
  // Bytes written while the line is still busy start when it frees, otherwise at `written`; each
  // then takes byte_time_.
  done_ = std::max(done_, written) + byte_time_ * static_cast<int64_t>(bytes);
}

bool WritePaced(int fd, const std::string& bytes, long baud_rate) {
  const std::chrono::nanoseconds byte_time = ByteTime(baud_rate);
  if (byte_time.count() == 0) return WriteAll(fd, bytes.data(), bytes.size());
  // A burst is what the line carries in a millisecond.
  const size_t burst = std::max<size_t>(1, std::chrono::milliseconds(1) / byte_time);
  const Clock::time_point start = Clock::now();
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Byte i may go once the line has carried the i before it.
    const auto elapsed = Clock::now() - start;
    const size_t due = std::min(bytes.size(), static_cast<size_t>(elapsed / byte_time) + 1);
    if (due > sent) {
      if (!WriteAll(fd, bytes.data() + sent, due - sent)) return false;
      sent = due;
    }
    // Sleeping until byte sent + burst - 1 is due makes the next pass write `burst` bytes at once.
    if (sent < bytes.size())
      std::this_thread::sleep_until(start + byte_time * static_cast<int64_t>(sent + burst - 1));
  }
  return true;
}

}  // namespace sim
