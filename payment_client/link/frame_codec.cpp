/*
 * Implements the STX/ETX framing over a FramePort. SendFrame writes a frame and waits for ACK,
 * resending on NAK or ENQ up to the attempt limit. ReadFrame assembles incoming bytes through a
 * three-state machine and answers each complete frame with ACK or NAK by its check byte. It then
 * hands accepted data to TakePacket, which splits and validates the header. Failures go to the
 * FrameOwner as a code and text, frames and control bytes are logged there, and the static helpers
 * hold the deadline and end-of-read reporting.
 */
#include "payment_client/link/frame_codec.h"

#include <chrono>

#include "payment_client/link/header_pkt.h"
#include "platform/event_pump.h"

namespace qvclient {

namespace link_frame {

// Seeding with ETX makes the check cover ETX too: for the one-byte data "A" (0x41) it gives 0x03 ^
// 0x41 = 0x42. Empty data gives ETX itself.
char CheckByte(const std::string& data) {
  unsigned char check = static_cast<unsigned char>(kEtx);
  for (char c : data) check ^= static_cast<unsigned char>(c);
  return static_cast<char>(check);
}

std::string Frame(const std::string& packet) {
  std::string frame;
  // Three bytes beyond the packet: STX, ETX and the check byte.
  frame.reserve(packet.size() + 3);
  frame += kStx;
  frame += packet;
  frame += kEtx;
  frame += CheckByte(packet);
  return frame;
}

}  // namespace link_frame

namespace {

// What the packet of an accepted frame means to the read.
enum class Taken { kPacket, kFailed, kDelay, kNotAPacket };

Taken TakePacket(FrameOwner& owner, const std::string& data, bool bExitOnDelayPacket,
                 std::string& strHeader, std::string& strPayLoad) {
  std::string payload;
  int32_t length = 0;
  // -1 means the split failed and 1 means the data holds no packet header; otherwise the header
  // and payload are split out, along with the payload length the header declares.
  const int32_t split = TQVHeaderPkt::CheckForCSVHeader(data, strHeader, payload, length);
  if (split == -1) return Taken::kFailed;
  if (split == 1) return Taken::kNotAPacket;
  TQVHeaderPkt parsed;
  if (parsed.BreakOutPacket(strHeader) != 0) {
    owner.SetError(parsed.lErrorCode, parsed.strErrorMessage());
    return Taken::kFailed;
  }
  if (parsed.lPacketType == FrameCodec::kDelayType) {
    // When asked to exit on a delay packet, the delay header is handed back, and the payload stays
    // empty as ReadFrame cleared it.
    if (bExitOnDelayPacket) return Taken::kPacket;
    // Otherwise the delay header is dropped, so the read goes on as if it had not arrived.
    strHeader.clear();
    return Taken::kDelay;
  }
  // The payload is stored before the length check, so a mismatched read still hands both parts
  // back to the caller.
  strPayLoad = payload;
  // The payload's size must equal the declared length exactly; shorter and longer both fail with
  // 30092.
  if (static_cast<int64_t>(payload.size()) == length) return Taken::kPacket;
  owner.SetError(FrameCodec::kReadRefusedCode, FrameCodec::kReadRefusedText);
  return Taken::kFailed;
}

}  // namespace

platform::Deadline FrameCodec::SecondsFromNow(int32_t seconds) {
  return platform::Deadline::In(
      std::chrono::duration_cast<platform::Millis>(std::chrono::seconds(seconds)));
}

bool FrameCodec::OverallLimitReached(FrameOwner& owner, int32_t max_read_seconds,
                                     const platform::Deadline& overall) {
  // A limit of zero or less never ends a read.
  if (max_read_seconds <= 0 || !overall.Expired()) return false;
  owner.SetError(kMaxReadCode, kMaxReadText);
  return true;
}

int32_t FrameCodec::EndReadAtDeadline(FrameOwner& owner, const std::string& arrived) {
  // Only a read that got something logs it, prefixed with the dump text.
  if (!arrived.empty()) owner.LogPacket(kDumpText + arrived, false);
  owner.SetError(kTimeoutCode, kTimeoutText);
  return 1;
}

int32_t FrameCodec::SendFrame(const std::string& packet) {
  const std::string frame = link_frame::Frame(packet);
  // The frame is logged before each write, so the log shows every transmission even when the write
  // fails.
  owner_.LogPacket(frame, true);
  if (port_.WriteFrame(frame, packet) != 0) return 1;
  // The ACK deadline starts after the first write and no resend moves it. With a 5-second limit, a
  // NAK at 3 s and an ACK at 6 s still time out.
  const platform::Deadline deadline = SecondsFromNow(rules_.ack_timeout_seconds);
  int32_t sent = 1;
  do {
    platform::DoEvents();
    std::string byte;
    if (port_.ReadByte(byte) != 0) return 1;
    // A quiet read records the ACK time-out in advance, and the loop then keeps waiting until the
    // deadline.
    if (byte.empty()) {
      owner_.SetError(kAckTimeoutCode, kAckTimeoutText);
      continue;
    }
    owner_.LogPacket(byte, false);
    // Only ACK ends the send successfully; any byte other than ACK, NAK or ENQ is logged and
    // passed over.
    if (byte[0] == link_frame::kAck) return 0;
    if (byte[0] == link_frame::kEnq || byte[0] == link_frame::kNak) {
      // With 3 attempts, NAK, ENQ, NAK makes the counter go 1, 2, 3, and the third refusal fails
      // the send after three transmissions.
      if (sent >= rules_.send_attempts) {
        owner_.SetError(kWriteRefusedCode, kWriteRefusedText);
        return 1;
      }
      owner_.LogPacket(frame, true);
      if (port_.WriteFrame(frame, packet) != 0) return 1;
      ++sent;
    }
  } while (!deadline.Expired());
  owner_.SetError(kAckTimeoutCode, kAckTimeoutText);
  return 1;
}

int32_t FrameCodec::ReadFrame(int32_t lTimeout, int32_t max_read_seconds, std::string& strHeader,
                              std::string& strPayLoad, bool bDoEvents, bool bExitOnDelayPacket,
                              bool bExitOnZeroBytesRead) {
  // The outputs are cleared first, so a failed read never leaves an earlier packet behind.
  strHeader.clear();
  strPayLoad.clear();
  // The overall limit counts from the start of the read; delay packets
  // move only the time-out.
  const platform::Deadline overall = SecondsFromNow(max_read_seconds);
  platform::Deadline deadline = SecondsFromNow(lTimeout);
  // Between frames; inside one (after STX); at its check byte (after ETX).
  enum class State { kWaitStx, kInFrame, kCheck } state = State::kWaitStx;
  std::string frame;  // STX and the bytes after it, while a frame arrives
  // Counts bad frames, starting at 1 so that the read_attempts-th bad frame fails instead of
  // drawing a NAK.
  int32_t refusals = 1;
  do {
    if (bDoEvents) platform::DoEvents();
    std::string byte;
    if (port_.ReadByte(byte) != 0) return 1;
    if (byte.empty()) {
      // Without this flag a quiet read just loops again until the deadline passes.
      if (bExitOnZeroBytesRead) {
        // The frame begun stays for the next read.
        port_.Unread(frame);
        return 1;
      }
    } else if (state == State::kWaitStx) {
      // Bytes outside a frame, stray ACK or ENQ included, are logged and skipped; only STX starts
      // a frame and restarts the time-out.
      if (byte[0] == link_frame::kStx) {
        deadline = SecondsFromNow(lTimeout);
        state = State::kInFrame;
        frame = byte;
      } else {
        owner_.LogPacket(byte, false);
      }
    } else if (state == State::kInFrame) {
      // An STX inside a frame is taken as data, so a frame missing its ETX runs into the next one
      // and is refused by its check byte.
      frame += byte;
      if (byte[0] == link_frame::kEtx) {
        deadline = SecondsFromNow(lTimeout);
        state = State::kCheck;
      }
    } else {
      owner_.LogPacket(frame + byte, false);
      // Strips the leading STX and the trailing ETX, leaving the packet the check byte covers.
      const std::string data = frame.substr(1, frame.size() - 2);
      frame.clear();
      state = State::kWaitStx;
      if (link_frame::CheckByte(data) != byte[0]) {
        // With 3 read attempts, two bad frames draw NAKs and the third fails the read without a
        // NAK.
        if (refusals >= rules_.read_attempts) {
          owner_.SetError(kReadRefusedCode, kReadRefusedText);
          return 1;
        }
        owner_.LogPacket(std::string(1, link_frame::kNak), true);
        port_.WriteControl(link_frame::kNak);
        ++refusals;
      } else {
        // A frame with a good check byte is acknowledged before its content is examined, so a
        // malformed packet still gets its ACK.
        port_.WriteControl(link_frame::kAck);
        owner_.LogPacket(std::string(1, link_frame::kAck), true);
        switch (TakePacket(owner_, data, bExitOnDelayPacket, strHeader, strPayLoad)) {
          case Taken::kPacket:
            return 0;
          case Taken::kFailed:
            return 1;
          case Taken::kDelay:
            // A delay packet gives the sender a fresh time-out for the next frame.
            deadline = SecondsFromNow(lTimeout);
            break;
          case Taken::kNotAPacket:
            // A frame that is no packet ends the read at the deadline.
            if (!deadline.Expired()) {
              // The remaining time is waited out, pumping events or sleeping, before the time-out
              // is reported.
              if (bDoEvents)
                platform::PumpUntil([] { return false; }, deadline);
              else
                platform::GetClock().SleepFor(deadline.Remaining());
            }
            // Logs whatever header and payload text the split left behind.
            return EndReadAtDeadline(owner_, strHeader + strPayLoad);
        }
      }
    }
    // Delay packets restart the time-out, but the overall limit ends the read.
    if (OverallLimitReached(owner_, max_read_seconds, overall)) return 1;
  } while (!deadline.Expired());
  // Reached when no frame completed before the deadline, including a frame still arriving.
  return EndReadAtDeadline(owner_, strHeader + strPayLoad);
}

}  // namespace qvclient
