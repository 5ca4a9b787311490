/*
 * Runs the download link over a DownloadChannel. SendPacket builds a frame with BuildFrame and,
 * when acknowledgements are on, waits for ACK or NAK through AwaitAcknowledgement. ReadPacket
 * drives InternalReadPacket, which adds channel reads to a buffer until FindFrame locates a
 * complete frame, then compares its trailer. InitialiseObject must run first, because Channel()
 * throws while no channel is set, and Guarded turns that into the unexpected-failure code. Bytes
 * past a found frame go back through Unread, so the next read or FlushBuffer sees them first.
 */
#include "download_client/protocol/iso_protocol.h"

#include <string_view>
#include <utility>

#include "common/failure.h"
#include "download_client/protocol/checksum.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/travoke_conversions.h"
#include "platform/event_pump.h"
#include "platform/format.h"

namespace travoke {
namespace {

// A write block: STX, "W", the data length (2 bytes), the offset (4 bytes),
// the data and the CRC (2 bytes).
constexpr size_t kWriteBlockLengthAt = 2;
constexpr size_t kWriteBlockLengthBytes = 2;
// The overhead is STX, "W", two length bytes, four offset bytes and two CRC bytes; the header is
// the eight of these that come before the data. For example, a data length of 5 gives a 15-byte
// frame.
constexpr size_t kWriteBlockOverhead = 10;
constexpr size_t kWriteBlockHeader = 8;
constexpr int32_t kWriteBlockCrcFormat = TChecksum::kCrcHighFirst;

platform::Deadline SecondsFromNow(int32_t seconds) {
  // Seconds are widened to 64 bits before multiplying, so large time-outs do not overflow the
  // int32 product.
  return platform::Deadline::In(platform::Millis(static_cast<int64_t>(seconds) * 1000));
}

}  // namespace

template <typename Result, typename Body>
Result TIsoProtocol::Guarded(const char* method, Result failure, Body&& body) {
  return common::GuardWithCode(kUnexpectedFailureCode, kClassName, method, error_code_,
                               error_message_, failure, std::forward<Body>(body));
}

DownloadChannel& TIsoProtocol::Channel() {
  if (!channel_) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *channel_;
}

void TIsoProtocol::CopyChannelError() {
  SetError(channel_->lErrorCode(), channel_->strErrorMessage());
}

void TIsoProtocol::SetError(int32_t code, std::string text) {
  error_code_ = code;
  error_message_ = std::move(text);
}

void TIsoProtocol::LogProcessing(bool sent, const std::string& data) const {
  if (log_) log_->LogPacket(false, sent, data, server_);
}

void TIsoProtocol::LogControl(bool sent, const std::string& data) const {
  if (log_) log_->LogPacket(true, sent, data, server_);
}

int32_t TIsoProtocol::InitialiseObject(std::shared_ptr<DownloadChannel> oComm,
                                       std::shared_ptr<common::TQVClientLog> olog,
                                       int32_t checksum_type, int32_t lEnqTimeout,
                                       int32_t lPacketTimeout, int32_t lCharTimeout,
                                       int16_t iFirstChar, int32_t lPacketReadAttempts,
                                       int32_t lPacketSendAttempts, bool bServer, bool bAckPacket) {
  channel_ = std::move(oComm);
  log_ = std::move(olog);
  lChecksumType = checksum_type;
  enq_timeout_ = lEnqTimeout;
  packet_timeout_ = lPacketTimeout;
  char_timeout_ = lCharTimeout;
  // iFirstChar replaces STX both when frames are built and when they are searched for.
  first_char_ = static_cast<char>(iFirstChar);
  read_attempts_ = lPacketReadAttempts;
  send_attempts_ = lPacketSendAttempts;
  server_ = bServer;
  bAckPackets = bAckPacket;
  return 0;
}

std::string TIsoProtocol::BuildFrame(const std::string& packet) const {
  std::string frame(1, first_char_);
  frame += packet;
  // A packet starting with "W" goes out as a write block, with no ETX and a CRC of the packet
  // alone in the high-byte-first order, whatever lChecksumType is.
  if (!packet.empty() && packet.front() == kWriteBlockType) {
    frame += TChecksum().GenerateCRC16(packet, kWriteBlockCrcFormat);
  } else {
    frame += kEtx;
    // The trailer covers the ETX too; for example, the LRC of "A" followed by ETX is 0x42.
    frame += TChecksum::Trailer(packet + kEtx, lChecksumType);
  }
  return frame;
}

bool TIsoProtocol::ParseWriteBlock(const std::string& buffer, size_t start, Frame& frame) {
  // Both length bytes must have arrived before they can be decoded, that is start + 4 bytes.
  if (buffer.size() < start + kWriteBlockLengthAt + kWriteBlockLengthBytes) return false;
  const size_t length = static_cast<size_t>(TravokeClnt::BytesToLong(
      std::string_view(buffer).substr(start + kWriteBlockLengthAt, kWriteBlockLengthBytes)));
  // Example: with a length of 5, at least 15 bytes from start are needed; fewer means waiting for
  // more reads.
  if (buffer.size() - start < length + kWriteBlockOverhead) return false;
  frame.start = start;
  frame.end = start + length + kWriteBlockOverhead;
  frame.write_block = true;
  // The packet runs from "W" through the data, length + 7 bytes, and leaves out STX and the CRC.
  frame.packet = buffer.substr(start + 1, length + kWriteBlockHeader - 1);
  frame.checksum = buffer.substr(start + kWriteBlockHeader + length, 2);
  return true;
}

bool TIsoProtocol::FindFrame(const std::string& buffer, Frame& frame) const {
  const size_t start = buffer.find(first_char_);
  if (start == std::string::npos) return false;
  // A write block is recognised only once the character after STX has arrived. While STX is the
  // last byte, the ETX search below finds nothing and the caller keeps reading.
  if (start + 1 < buffer.size() && buffer[start + 1] == kWriteBlockType)
    return ParseWriteBlock(buffer, start, frame);
  // Bytes before the frame's first character are not part of it, an ETX
  // among them included.
  const size_t etx = buffer.find(kEtx, start + 1);
  if (etx == std::string::npos) return false;
  const size_t trailer = TChecksum::TrailerLength(lChecksumType);
  // Example with the LRC: STX at 0 and ETX at 3 need a 5-byte buffer, and the frame ends at 5. A
  // CRC type needs one more byte.
  if (buffer.size() < etx + 1 + trailer) return false;
  frame.start = start;
  frame.end = etx + 1 + trailer;
  frame.write_block = false;
  frame.packet = buffer.substr(start + 1, etx - start - 1);
  frame.checksum = buffer.substr(etx + 1, trailer);
  return true;
}

TIsoProtocol::ReadOutcome TIsoProtocol::InternalReadPacket(std::string& strPacket,
                                                           const std::string& strStartPacket) {
  return Guarded("InternalReadPacket", ReadOutcome::kFailed, [&]() -> ReadOutcome {
    strPacket.clear();
    DownloadChannel& channel = Channel();
    // The frame may already be complete in the bytes handed in, so it is searched for before any
    // read.
    std::string buffer = strStartPacket;
    const platform::Deadline deadline = SecondsFromNow(packet_timeout_);
    Frame frame;
    bool complete = FindFrame(buffer, frame);
    bool failed = false;
    while (!complete) {
      platform::DoEvents();
      std::string chunk;
      if (channel.ReadData(chunk) != 0) {
        CopyChannelError();
        failed = true;
        break;
      }
      // An empty poll does not search again. A read that completes the frame ends the loop even if
      // the deadline has passed meanwhile.
      if (!chunk.empty()) {
        buffer += chunk;
        complete = FindFrame(buffer, frame);
      }
      // The deadline runs packet_timeout_ seconds from the start of this call, so each retry in
      // ReadPacket gets a fresh wait.
      if (deadline.Expired()) break;
    }
    if (complete && frame.end < buffer.size()) {
      // The start of the next frame: it stays for the next read.
      channel.Unread(buffer.substr(frame.end));
      buffer.resize(frame.end);
    }
    if (!buffer.empty())
      LogProcessing(false, complete && frame.write_block ? first_char_ + frame.packet : buffer);
    if (failed) return ReadOutcome::kFailed;
    if (!complete) return ReadOutcome::kNoFrame;
    strPacket = frame.packet;
    const std::string expected = frame.write_block
                                     ? TChecksum::Trailer(frame.packet, lChecksumType)
                                     : TChecksum::Trailer(frame.packet + kEtx, lChecksumType);
    // strPacket is filled even when the checksum is bad; ReadPacket drops it in that case.
    return expected == frame.checksum ? ReadOutcome::kGood : ReadOutcome::kBadChecksum;
  });
}

int32_t TIsoProtocol::ReadPacket(std::string& strPacket, const std::string& strStartPacket) {
  return Guarded("ReadPacket", 1, [&]() -> int32_t {
    strPacket.clear();
    std::string start = strStartPacket;
    // Example: with read_attempts_ of 2, a silent peer gets three reads and two NAKs before the
    // time-out error.
    for (int32_t attempt = 1;; ++attempt) {
      std::string packet;
      switch (InternalReadPacket(packet, start)) {
        case ReadOutcome::kGood:
          // The ACK is written before returning, and a failed ACK write does not fail the read.
          if (bAckPackets) SendAck();
          strPacket = std::move(packet);
          return 0;
        case ReadOutcome::kFailed:
          // The channel's error was already copied by InternalReadPacket.
          return 1;
        case ReadOutcome::kBadChecksum:
        case ReadOutcome::kNoFrame:
          // A frame is never taken with a wrong checksum, whether or not
          // good frames are acknowledged.
          break;
      }
      if (attempt > read_attempts_) {
        SetError(kReadTimeoutCode, kReadTimeoutText);
        return 1;
      }
      SendNak();
      // The peer answers a NAK with the whole frame.
      start.clear();
    }
  });
}

TIsoProtocol::Answer TIsoProtocol::AwaitAcknowledgement() {
  DownloadChannel& channel = Channel();
  // One wait from the write: other characters do not restart it.
  const platform::Deadline deadline = SecondsFromNow(char_timeout_);
  do {
    platform::DoEvents();
    std::string got;
    if (channel.ReadCharacter(got) != 0) {
      CopyChannelError();
      return Answer::kFailed;
    }
    // In a do-while, continue still tests the deadline, so empty polls end the wait on time.
    if (got.empty()) continue;
    LogProcessing(false, got);
    if (got.front() == kAck) return Answer::kAck;
    // Any other character is logged and skipped without restarting the wait.
    if (got.front() == kNak) return Answer::kNak;
  } while (!deadline.Expired());
  return Answer::kNone;
}

int32_t TIsoProtocol::SendPacket(const std::string& strPacket) {
  return Guarded("SendPacket", 1, [&]() -> int32_t {
    DownloadChannel& channel = Channel();
    const std::string frame = BuildFrame(strPacket);
    int32_t writes = 0;
    // The attempt count advances only on NAK, while each write counts. With send_attempts_ of 3
    // and a NAK every time, three writes end in the refused error "after 3 attempts".
    for (int32_t attempt = 1; attempt <= send_attempts_;) {
      if (channel.WriteData(frame) != 0) {
        CopyChannelError();
        return 1;
      }
      ++writes;
      LogProcessing(true, frame);
      // Without acknowledgements, one successful write is the whole send.
      if (!bAckPackets) return 0;
      switch (AwaitAcknowledgement()) {
        case Answer::kAck:
          return 0;
        case Answer::kNak:
          ++attempt;
          break;
        case Answer::kFailed:
          return 1;
        case Answer::kNone:
          // Silence after the write reports the read time-out, with no second send.
          SetError(kReadTimeoutCode, kReadTimeoutText);
          return 1;
      }
    }
    SetError(kReadTimeoutCode, platform::FormatText(kRefusedFormat, writes));
    return 1;
  });
}

int32_t TIsoProtocol::ReadArbitraryData(std::string& strData, int32_t lCharTimeout,
                                        bool bReturnOnAnyChar) {
  return Guarded("ReadArbitraryData", 1, [&]() -> int32_t {
    strData.clear();
    DownloadChannel& channel = Channel();
    // A time-out of zero or less makes exactly one poll, with no event pumping.
    const bool once = lCharTimeout <= 0;
    const platform::Deadline deadline = SecondsFromNow(lCharTimeout);
    std::string answer;
    do {
      std::string got;
      if (channel.ReadCharacter(got) != 0) {
        CopyChannelError();
        return 1;
      }
      if (!got.empty()) {
        const char c = got.front();
        // ACK and NAK come back alone. Other characters are dropped unless bReturnOnAnyChar is
        // set.
        if (bReturnOnAnyChar || c == kAck || c == kNak) {
          answer = got;
        } else if (c == first_char_) {
          // The start of a frame: what followed it, complete or not.
          std::string rest;
          // This hands over whatever is waiting, which may be a partial frame; nothing here waits
          // for the rest.
          if (channel.ReadData(rest) != 0) {
            CopyChannelError();
            return 1;
          }
          answer = got + rest;
        }
        if (!answer.empty()) break;
      }
      if (!once) platform::DoEvents();
    } while (!once && !deadline.Expired());
    if (answer.empty()) {
      SetError(kReadTimeoutCode, kReadTimeoutText);
      return 1;
    }
    LogProcessing(false, answer);
    strData = std::move(answer);
    return 0;
  });
}

int32_t TIsoProtocol::SendArbitraryData(const std::string& strData) {
  return Guarded("SendABitraryData", 1, [&]() -> int32_t {
    if (Channel().WriteData(strData) != 0) {
      CopyChannelError();
      return 1;
    }
    LogProcessing(true, strData);
    return 0;
  });
}

int32_t TIsoProtocol::WaitForEnq() {
  return Guarded("WaitForEnq", 1, [&]() -> int32_t {
    DownloadChannel& channel = Channel();
    // The wait is kEnqWait whatever enq_timeout_ holds.
    const platform::Deadline deadline = platform::Deadline::In(kEnqWait);
    do {
      platform::DoEvents();
      std::string chunk;
      if (channel.ReadData(chunk) != 0) {
        CopyChannelError();
        return 1;
      }
      if (chunk.empty()) continue;
      // The chunk is logged as control data whether or not it holds the ENQ.
      LogControl(false, chunk);
      // The rest of the chunk goes with it.
      if (chunk.find(kEnq) != std::string::npos) return 0;
    } while (!deadline.Expired());
    SetError(kEnqCode, kEnqText);
    return 1;
  });
}

int32_t TIsoProtocol::FlushBuffer() {
  Guarded("FlushBuffer", 0, [&]() -> int32_t {
    DownloadChannel& channel = Channel();
    // Put-back bytes come first, then one poll of the line, so nothing left over from an earlier
    // frame survives the flush.
    std::string data = channel.TakeUnread();
    std::string waiting;
    // A failed poll is ignored: what was already taken is still logged, and the result stays 0.
    if (channel.ReadData(waiting) == 0) data += waiting;
    if (!data.empty() && log_) log_->Logit(platform::FormatText(kFlushedFormat, data), false);
    return 0;
  });
  return 0;
}

void TIsoProtocol::SendAck() {
  // A lost ACK shows as the peer sending again.
  if (Channel().WriteData(std::string(1, kAck)) == 0) LogProcessing(true, std::string(1, kAck));
}

void TIsoProtocol::SendNak() {
  // A failed NAK write is ignored, and the next read then simply times out.
  if (Channel().WriteData(std::string(1, kNak)) == 0) LogProcessing(true, std::string(1, kNak));
}

}  // namespace travoke
