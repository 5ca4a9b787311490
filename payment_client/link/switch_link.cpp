#include "payment_client/link/switch_link.h"

#include <chrono>

#include "common/failure.h"
#include "payment_client/link/header_pkt.h"
#include "platform/event_pump.h"

namespace qvclient {

namespace link_frame {

char CheckByte(const std::string& data) {
  unsigned char check = static_cast<unsigned char>(kEtx);
  for (char c : data) check ^= static_cast<unsigned char>(c);
  return static_cast<char>(check);
}

std::string Frame(const std::string& packet) {
  std::string frame;
  frame.reserve(packet.size() + 3);
  frame += kStx;
  frame += packet;
  frame += kEtx;
  frame += CheckByte(packet);
  return frame;
}

}  // namespace link_frame

int32_t SwitchLinkBase::ReadPacket(int32_t lTimeout, std::string& strHeader,
                                   std::string& strPayLoad, bool bDoEvents, bool bExitOnDelayPacket,
                                   bool bExitOnZeroBytesRead) {
  if (!kept_.empty()) {
    strHeader = std::move(kept_.front().first);
    strPayLoad = std::move(kept_.front().second);
    kept_.pop_front();
    return 0;
  }
  return ReadFromLink(lTimeout, strHeader, strPayLoad, bDoEvents, bExitOnDelayPacket,
                      bExitOnZeroBytesRead);
}

SwitchLinkBase::Judgement SwitchLinkBase::Judge(const std::string& header,
                                                const std::string& payload, bool open_encrypted) {
  TQVHeaderPkt parsed;
  if (parsed.BreakOutPacket(header) != 0) {
    SetError(parsed.lErrorCode, parsed.strErrorMessage());
    return Judgement::kUnreadable;
  }
  if (parsed.lPacketType == kEncryptedType) {
    // Without the session's keys the packet cannot be judged: it is kept.
    if (!open_encrypted || !opener_) return Judgement::kRequest;
    std::string clear_header, clear_payload, text;
    int32_t code = 0;
    if (opener_->OpenPacket(header, payload, secure_, clear_header, clear_payload, code, text) !=
        0) {
      SetError(code, text);
      return Judgement::kUnreadable;
    }
    LogPacket(clear_header + clear_payload, false);
    if (parsed.BreakOutPacket(clear_header) != 0) {
      SetError(parsed.lErrorCode, parsed.strErrorMessage());
      return Judgement::kUnreadable;
    }
  }
  switch (parsed.lPacketType) {
    case kClosedType:
      return Judgement::kClosed;
    case kDelayType:
    case kErrorType:
    case kPingType:
    case kStatusType:
      return Judgement::kLink;
    default:
      return Judgement::kRequest;
  }
}

platform::Deadline SwitchLinkBase::SecondsFromNow(int32_t seconds) {
  return platform::Deadline::In(
      std::chrono::duration_cast<platform::Millis>(std::chrono::seconds(seconds)));
}

bool SwitchLinkBase::OverallLimitReached(int32_t max_read_seconds,
                                         const platform::Deadline& overall) {
  if (max_read_seconds <= 0 || !overall.Expired()) return false;
  SetError(kMaxReadCode, kMaxReadText);
  return true;
}

int32_t SwitchLinkBase::SendFrame(FramePort& port, const std::string& packet,
                                  const FrameRules& rules) {
  const std::string frame = link_frame::Frame(packet);
  LogPacket(frame, true);
  if (port.WriteFrame(frame, packet) != 0) return 1;
  const platform::Deadline deadline = SecondsFromNow(rules.ack_timeout_seconds);
  int32_t sent = 1;
  do {
    platform::DoEvents();
    std::string byte;
    if (port.ReadByte(byte) != 0) return 1;
    if (byte.empty()) {
      SetError(kAckTimeoutCode, kAckTimeoutText);
      continue;
    }
    LogPacket(byte, false);
    if (byte[0] == link_frame::kAck) return 0;
    if (byte[0] == link_frame::kEnq || byte[0] == link_frame::kNak) {
      if (sent >= rules.send_attempts) {
        SetError(kWriteRefusedCode, kWriteRefusedText);
        return 1;
      }
      LogPacket(frame, true);
      if (port.WriteFrame(frame, packet) != 0) return 1;
      ++sent;
    }
  } while (!deadline.Expired());
  SetError(kAckTimeoutCode, kAckTimeoutText);
  return 1;
}

int32_t SwitchLinkBase::ReadFrame(FramePort& port, int32_t lTimeout, int32_t max_read_seconds,
                                  std::string& strHeader, std::string& strPayLoad, bool bDoEvents,
                                  bool bExitOnDelayPacket, bool bExitOnZeroBytesRead,
                                  const FrameRules& rules) {
  strHeader.clear();
  strPayLoad.clear();
  // The overall limit counts from the start of the read; delay packets
  // move only the time-out.
  const platform::Deadline overall = SecondsFromNow(max_read_seconds);
  platform::Deadline deadline = SecondsFromNow(lTimeout);
  enum class State { kWaitStx, kInFrame, kCheck, kNotAPacket } state = State::kWaitStx;
  std::string frame;     // the bytes after STX, ETX included
  std::string consumed;  // every byte of the frame so far
  int32_t refusals = 1;
  do {
    if (state == State::kNotAPacket) {
      // A frame that is no packet ends the read at the deadline.
      if (bDoEvents)
        platform::PumpUntil([] { return false; }, deadline);
      else
        platform::GetClock().SleepFor(deadline.Remaining());
      break;
    }
    if (bDoEvents) platform::DoEvents();
    std::string byte;
    if (port.ReadByte(byte) != 0) return 1;
    if (byte.empty()) {
      if (bExitOnZeroBytesRead) {
        port.Unread(consumed);
        return 1;
      }
    } else if (state == State::kWaitStx) {
      if (byte[0] == link_frame::kStx) {
        deadline = SecondsFromNow(lTimeout);
        state = State::kInFrame;
        frame.clear();
        consumed = byte;
      } else {
        LogPacket(byte, false);
      }
    } else if (state == State::kInFrame) {
      consumed += byte;
      frame += byte;
      if (byte[0] == link_frame::kEtx) {
        deadline = SecondsFromNow(lTimeout);
        state = State::kCheck;
      }
    } else {
      LogPacket(link_frame::kStx + frame + byte, false);
      const std::string data = frame.substr(0, frame.size() - 1);
      consumed.clear();
      state = State::kWaitStx;
      if (link_frame::CheckByte(data) != byte[0]) {
        if (refusals >= rules.read_attempts) {
          SetError(kReadRefusedCode, kReadRefusedText);
          return 1;
        }
        LogPacket(std::string(1, link_frame::kNak), true);
        port.WriteControl(link_frame::kNak);
        ++refusals;
      } else {
        port.WriteControl(link_frame::kAck);
        LogPacket(std::string(1, link_frame::kAck), true);
        std::string payload;
        int32_t length = 0;
        const int32_t split = TQVHeaderPkt::CheckForCSVHeader(data, strHeader, payload, length);
        if (split == -1) return 1;
        if (split == 1) {
          state = State::kNotAPacket;
          continue;
        }
        TQVHeaderPkt parsed;
        if (parsed.BreakOutPacket(strHeader) != 0) {
          SetError(parsed.lErrorCode, parsed.strErrorMessage());
          return 1;
        }
        if (parsed.lPacketType == kDelayType) {
          if (bExitOnDelayPacket) return 0;
          deadline = SecondsFromNow(lTimeout);
          strHeader.clear();
        } else {
          strPayLoad = payload;
          if (static_cast<int64_t>(payload.size()) == length) return 0;
          SetError(kReadRefusedCode, kReadRefusedText);
          return 1;
        }
      }
    }
    // Delay packets restart the time-out, but the overall limit ends the read.
    if (OverallLimitReached(max_read_seconds, overall)) return 1;
  } while (!deadline.Expired());
  return EndReadAtDeadline(strHeader + strPayLoad);
}

int32_t SwitchLinkBase::EndReadAtDeadline(const std::string& arrived) {
  if (!arrived.empty()) LogPacket(kDumpText + arrived, false);
  SetError(kTimeoutCode, kTimeoutText);
  return 1;
}

void SwitchLinkBase::Keep(const std::string& header, const std::string& payload) {
  // Only the header is written: the payload may hold card data.
  if (log_) log_->Logit(kUnexpectedText + header, true);
  kept_.emplace_back(header, payload);
}

int32_t SwitchLinkBase::StillConnected(int32_t lReadTimeout) {
  return common::Guard(
      ClassName(), "StillConnected", error_code_, error_message_, 1, [&]() -> int32_t {
        TQVHeaderPkt ping;
        ping.lPacketType = kPingType;
        ping.lPacketDirection = 0;
        ping.lAttempt = 1;
        ping.lPktErrorCode = 0;
        ping.lPayLoadLength = 0;
        std::string packet;
        if (ping.BuildPacket(packet) != 0) {
          SetError(ping.lErrorCode, ping.strErrorMessage());
          return 1;
        }
        if (SendPacket(packet) != 0) return 1;
        bool kept_one = false;
        for (;;) {
          std::string header, payload;
          // A packet of a request read here proves the link alive all the same.
          if (ReadFromLink(lReadTimeout, header, payload, false, false, false) != 0)
            return kept_one ? 0 : 1;
          switch (Judge(header, payload, true)) {
            case Judgement::kClosed:
              return 2;
            case Judgement::kLink:
            case Judgement::kUnreadable:  // an answer came, whatever it said
              return 0;
            case Judgement::kRequest:
              Keep(header, payload);
              kept_one = true;
              break;
          }
        }
      });
}

int32_t SwitchLinkBase::ProcessIdleTime(int32_t lReadTimeout) {
  return IdleRead(lReadTimeout, true);
}

int32_t SwitchLinkBase::IdleRead(int32_t lReadTimeout, bool open_encrypted) {
  return common::Guard(ClassName(), "ProcessIdleTime", error_code_, error_message_, 1,
                       [&]() -> int32_t {
                         const int32_t old_code = error_code_;
                         const std::string old_text = error_message_;
                         // A quiet link ends the read at once and leaves this code, which the
                         // connection monitor counts towards its ping.
                         SetError(kTimeoutCode, kTimeoutText);
                         std::string header, payload;
                         if (ReadFromLink(lReadTimeout, header, payload, false, true, true) != 0)
                           return 1;
                         const Judgement judgement = Judge(header, payload, open_encrypted);
                         if (judgement == Judgement::kUnreadable) {
                           LogError();
                           return 1;
                         }
                         SetError(old_code, old_text);
                         if (judgement == Judgement::kClosed) return 2;
                         if (judgement == Judgement::kRequest) Keep(header, payload);
                         return 0;
                       });
}

}  // namespace qvclient
