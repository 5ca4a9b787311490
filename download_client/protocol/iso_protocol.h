// TIsoProtocol: the download link. Frames packets over a channel (TCP or COM
// port), checks the frames it receives, and runs the ACK / NAK / ENQ
// handshakes with their time-outs and attempts.
//
// On the wire:
//   control frame  STX, packet, ETX, checksum of packet and ETX (LRC, or
//                  CRC-16 in the byte order of the checksum type)
//   write block    STX, packet, CRC-16 of the packet, high byte first; the
//                  packet is "W", a 2-byte big-endian data length, a 4-byte
//                  offset and the data, which may hold any byte: the length
//                  alone ends the frame
// A frame ends at its exact length; what follows it stays on the channel
// for the next read.
//
// Every wait reads the process clock, polls the channel (each poll waits at
// most 10 ms for a byte) and lets events run between polls. Frames, ACK,
// NAK, characters read while awaiting an acknowledgement and arbitrary data
// go to the packet log as processing packets, what WaitForEnq reads as
// control packets, tagged "SERVER" or "CLIENT" by the server flag.
//
// Methods return 0 for success and 1 for failure with lErrorCode and
// strErrorMessage set; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/qvclient_log.h"
#include "download_client/protocol/download_channel.h"
#include "platform/clock.h"

namespace travoke {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
// The first character of a write block's packet.
inline constexpr char kWriteBlockType = 'W';

class TIsoProtocol {
 public:
  static constexpr const char* kClassName = "TIsoProtocol";
  static constexpr const char* kFlushedFormat = "Flushed Buffer: strData={}";
  // WaitForEnq waits this long, whatever enquiry time-out was given.
  static constexpr platform::Millis kEnqWait{10000};

  // Stores the settings; time-outs in seconds. Returns 0.
  int32_t InitialiseObject(std::shared_ptr<DownloadChannel> oComm,
                           std::shared_ptr<common::TQVClientLog> olog, int32_t lChecksumType,
                           int32_t lEnqTimeout, int32_t lPacketTimeout, int32_t lCharTimeout,
                           int16_t iFirstChar, int32_t lPacketReadAttempts,
                           int32_t lPacketSendAttempts, bool bServer, bool bAckPacket);
  // Reads and discards what has arrived; always 0.
  int32_t FlushBuffer();
  // Frames and sends one packet; with acknowledgements on, sends it again on
  // NAK until the send attempts are used up.
  int32_t SendPacket(const std::string& strPacket);
  // Waits at most lCharTimeout seconds (0: one poll) for the peer's answer:
  // an ACK, a NAK, or STX and what followed it; with bReturnOnAnyChar the
  // first character of any kind.
  int32_t ReadArbitraryData(std::string& strData, int32_t lCharTimeout, bool bReturnOnAnyChar);
  // Writes the text as it stands.
  int32_t SendArbitraryData(const std::string& strData);
  // Waits for the peer's ENQ.
  int32_t WaitForEnq();
  // Reads one frame and returns its packet; the frame begins with
  // strStartPacket, bytes already taken from the channel (or empty). A
  // silent peer or a bad checksum is answered with NAK and the frame read
  // again, as often as the read attempts allow.
  int32_t ReadPacket(std::string& strPacket, const std::string& strStartPacket);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

  bool bAckPackets = false;
  int32_t lChecksumType = 0;

 private:
  enum class ReadOutcome { kGood, kBadChecksum, kNoFrame, kFailed };
  // Where a complete frame lies in a buffer.
  struct Frame {
    size_t start = 0, end = 0;  // the frame is [start, end)
    bool write_block = false;
    std::string packet, checksum;
  };

  void SendAck();
  void SendNak();
  ReadOutcome InternalReadPacket(std::string& strPacket, const std::string& strStartPacket);
  // The first complete frame of `buffer`; false while there is none.
  bool FindFrame(const std::string& buffer, Frame& frame) const;
  // A write block from `start` (its STX): false until all of it is there.
  static bool ParseWriteBlock(const std::string& buffer, size_t start, Frame& frame);
  std::string BuildFrame(const std::string& packet) const;
  enum class Answer { kAck, kNak, kNone, kFailed };
  // Reads characters until ACK or NAK, at most the character time-out from
  // the write just made.
  Answer AwaitAcknowledgement();

  DownloadChannel& Channel();
  void CopyChannelError();
  void SetError(int32_t code, std::string text);
  void LogProcessing(bool sent, const std::string& data) const;
  void LogControl(bool sent, const std::string& data) const;
  template <typename Result, typename Body>
  Result Guarded(const char* method, Result failure, Body&& body);

  std::shared_ptr<DownloadChannel> channel_;
  std::shared_ptr<common::TQVClientLog> log_;
  int32_t enq_timeout_ = 0;  // kept; WaitForEnq waits kEnqWait
  int32_t packet_timeout_ = 0;
  int32_t char_timeout_ = 0;
  char first_char_ = kStx;
  int32_t read_attempts_ = 0;
  int32_t send_attempts_ = 0;
  bool server_ = false;
  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace travoke
