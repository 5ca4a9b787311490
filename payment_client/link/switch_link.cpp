/*
 * Gives the TCP and serial links one way to read packets. ReadPacket first hands out packets that
 * an earlier ping or idle read set aside, and only then reads the wire through the subclass's
 * ReadFromLink. StillConnected and IdleRead read from the wire themselves and sort each packet
 * with Judge. They consume link packets and pass request packets to Keep, so the caller's next
 * ReadPacket still returns them, oldest first. An encrypted packet is opened with the link's
 * opener and secure flag, and it is sorted by its inner type.
 */
#include "payment_client/link/switch_link.h"

#include "common/failure.h"
#include "payment_client/link/header_pkt.h"

namespace qvclient {

int32_t SwitchLinkBase::ReadPacket(int32_t lTimeout, std::string& strHeader,
                                   std::string& strPayLoad, bool bDoEvents, bool bExitOnDelayPacket,
                                   bool bExitOnZeroBytesRead) {
  // Kept packets are returned before the wire is read, oldest first. Returning one ignores the
  // timeout and every flag, because no read takes place.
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
  // The parsed header decides the judgement. A parse failure becomes the link's error, so callers
  // can report it.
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
    // Opening uses the link's secure flag, and a failure's code and text become the link's error.
    if (opener_->OpenPacket(header, payload, secure_, clear_header, clear_payload, code, text) !=
        0) {
      SetError(code, text);
      return Judgement::kUnreadable;
    }
    // The opened packet is traced as received, alongside the wire trace.
    LogPacket(clear_header + clear_payload, false);
    // The clear header is parsed into the same object, so the switch below sees the inner type.
    // For example, a type 23 packet that wraps a type 16 answer is judged kLink.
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
    // Any other type is a request. This includes a type 23 packet that could not be opened here.
    default:
      return Judgement::kRequest;
  }
}

void SwitchLinkBase::Keep(const std::string& header, const std::string& payload) {
  // Only the header is written: the payload may hold card data.
  if (log_) log_->Logit(kUnexpectedText + header, true);
  kept_.emplace_back(header, payload);
}

int32_t SwitchLinkBase::StillConnected(int32_t lReadTimeout) {
  return common::Guard(
      ClassName(), "StillConnected", error_code_, error_message_, 1, [&]() -> int32_t {
        // The ping is a header-only packet of type 16 with a zero payload length.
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
        // Once a request packet has been kept, a later failed read still counts as connected. For
        // example, a request arrives and then the timeout passes: the result is 0.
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
                         // The earlier error is saved so that a readable packet leaves it as it
                         // was.
                         const int32_t old_code = error_code_;
                         const std::string old_text = error_message_;
                         // A quiet link ends the read at once and leaves this code, which the
                         // connection monitor counts towards its ping.
                         SetError(kTimeoutCode, kTimeoutText);
                         std::string header, payload;
                         // The read ends early on a delay packet or on a read of zero bytes. On
                         // failure the timeout code set above stays, unless the read set its own.
                         if (ReadFromLink(lReadTimeout, header, payload, false, true, true) != 0)
                           return 1;
                         const Judgement judgement = Judge(header, payload, open_encrypted);
                         // An unreadable packet is logged with the error Judge set, and that error
                         // is kept.
                         if (judgement == Judgement::kUnreadable) {
                           LogError();
                           return 1;
                         }
                         SetError(old_code, old_text);
                         if (judgement == Judgement::kClosed) return 2;
                         // A link packet is consumed here, while a request packet waits for the
                         // next ReadPacket.
                         if (judgement == Judgement::kRequest) Keep(header, payload);
                         return 0;
                       });
}

}  // namespace qvclient
