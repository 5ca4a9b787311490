/*
 * Carries switch packets over a TCP socket. Connect tries each attempt's address and port until
 * one opens. SendPacket and ReadFromLink then use the socket in one of two ways. With bIpToSerial
 * set, an IsoPort hands frames and control bytes to FrameCodec under kIsoRules. Otherwise packets
 * go out as they are, and PlainRead takes them apart by their CSV header and its length field.
 * Received bytes wait in received_, with taken_ marking how many have been handed out, and connect
 * and disconnect empty that buffer.
 */
#include "payment_client/link/socket_comms.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/failure.h"
#include "payment_client/link/header_pkt.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"

namespace qvclient {
namespace {

using platform::Deadline;

// What a failed send shows of its packet: the header only, since the
// payload may carry card data.
std::string ShownPart(const std::string& packet) {
  std::string header, payload;
  int32_t length = 0;
  // A result other than 1 returns the header. A result of 1, or any exception from the splitter,
  // gives an empty string, so nothing of the packet is shown.
  try {
    if (TQVHeaderPkt::CheckForCSVHeader(packet, header, payload, length) != 1) return header;
  } catch (...) {
  }
  return {};
}

}  // namespace

// Closes the socket only when Connect succeeded, and without logging.
TQVClientSocketComms::~TQVClientSocketComms() {
  if (connected_ && socket_) socket_->CloseSocket(socket_number_);
}

common::TSocket& TQVClientSocketComms::Socket() {
  if (!socket_) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *socket_;
}

void TQVClientSocketComms::CopySocketError() {
  SetError(socket_->lErrorCode(), socket_->strErrorMessage());
}

int32_t TQVClientSocketComms::Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                                      bool bDoPingTest, int32_t lPingTimeout) {
  return common::Guard(kClassName, "Connect", error_code_, error_message_, 1, [&]() -> int32_t {
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    conn_info_ = std::move(oConnInfo);
    common::TConnectionInfo& info = *conn_info_;
    // The info and the maximum read time-out are updated even when the open link is kept.
    max_read_timeout_ = info.lMaxReadTimeout;
    if (connected_) {
      // With a ping test, a link that no longer answers is closed and opened again below; without
      // one, an open link is kept unchecked.
      if (bDoPingTest && StillConnected(lPingTimeout) != 0) Disconnect();
      if (connected_) return 0;
    }
    if (info.lConnectionAttempts < 1) {
      SetError(kBadAttemptsCode, kBadAttemptsText);
      return 1;
    }
    socket_ = std::make_unique<common::TSocket>();
    // Empty addresses are filled before the loop so that each attempt can pick its own address and
    // port.
    info.FillEmptyAddresses();
    for (int32_t attempt = 1; attempt <= info.lConnectionAttempts && !connected_; ++attempt) {
      const std::string& address = info.AddressForAttempt(attempt);
      const int32_t port = info.PortForAttempt(attempt);
      Info(platform::FormatText(kAttemptingFormat, address, port, attempt));
      if (socket_->OpenSocketTo(address, port, info.lConnectTimeout, socket_number_,
                                info.bBlockedSocket) != 0) {
        CopySocketError();
        LogError();
        continue;
      }
      // The address that answered is kept as the connection data, and any bytes buffered from an
      // earlier connection are dropped.
      connection_data_ = address;
      Info(platform::FormatText(kConnectedFormat, address, port, socket_number_));
      connected_ = true;
      received_.clear();
      taken_ = 0;
    }
    return connected_ ? 0 : 1;
  });
}

int32_t TQVClientSocketComms::Disconnect() {
  return common::Guard(kClassName, "Disconnect", error_code_, error_message_, 1, [&]() -> int32_t {
    if (!connected_) return 0;
    const int32_t closed = Socket().CloseSocket(socket_number_);
    if (closed != 0) {
      CopySocketError();
      LogError();
    } else {
      Info(platform::FormatText(kClosedFormat, socket_number_));
    }
    // The descriptor is gone either way: the link is closed.
    connected_ = false;
    socket_number_ = -1;
    socket_.reset();
    received_.clear();
    taken_ = 0;
    ForgetKeptPackets();
    // The result still reports a failed close, though the link is closed either way.
    return closed != 0 ? 1 : 0;
  });
}

int32_t TQVClientSocketComms::SendBytes(const std::string& bytes, const std::string& shown) {
  if (Socket().Send(bytes, socket_number_) != 0) {
    SetError(socket_->lErrorCode(),
             platform::FormatText(kSendFailedFormat, socket_->strErrorMessage(), shown));
    return 1;
  }
  return 0;
}

int32_t TQVClientSocketComms::SendPacket(const std::string& strPacket) {
  return common::Guard(kClassName, "SendPacket", error_code_, error_message_, 1, [&]() -> int32_t {
    // In IP-to-serial mode the packet is framed and acknowledged as on a serial line; otherwise it
    // is logged and sent as it is.
    if (conn_info_ && conn_info_->bIpToSerial) {
      IsoPort port(*this);
      return FrameCodec(port, *this, kIsoRules).SendFrame(strPacket);
    }
    LogPacket(strPacket, true);
    return SendBytes(strPacket, ShownPart(strPacket));
  });
}

int32_t TQVClientSocketComms::IsoPort::WriteFrame(const std::string& frame,
                                                  const std::string& packet) {
  return link_.SendBytes(frame, ShownPart(packet));
}

void TQVClientSocketComms::IsoPort::WriteControl(char control) {
  // A failed ACK or NAK shows as the peer's silence; it is not reported.
  link_.Socket().Send(std::string(1, control), link_.socket_number_);
}

// Hands out buffered bytes and reads from the socket only once every buffered byte has been taken,
// with one Read per refill. It gives at most largest bytes, and when stop is set the piece ends
// just after the first stop byte. With 4.5,12,A buffered and stop a comma, the call gives 4.5, and
// leaves taken_ at 4. A Read that brings nothing gives empty bytes and status 0.
int32_t TQVClientSocketComms::Take(size_t largest, std::string& bytes, char stop) {
  bytes.clear();
  if (taken_ >= received_.size()) {
    received_.clear();
    taken_ = 0;
    std::string arrived;
    int32_t count = 0;
    if (Socket().Read(arrived, count, socket_number_) != 0) {
      CopySocketError();
      return 1;
    }
    received_ = std::move(arrived);
  }
  size_t n = std::min(largest, received_.size() - taken_);
  if (stop != '\0') {
    const size_t at = received_.find(stop, taken_);
    if (at != std::string::npos) n = std::min(n, at + 1 - taken_);
  }
  bytes.assign(received_, taken_, n);
  taken_ += n;
  return 0;
}

void TQVClientSocketComms::Untake(const std::string& bytes) {
  // Puts bytes back ahead of the unread rest and restarts the cursor. With 4.5, given back and 6,A
  // still unread, the buffer becomes 4.5,6,A from its start.
  received_ = bytes + received_.substr(taken_);
  taken_ = 0;
}

int32_t TQVClientSocketComms::ReadFromLink(int32_t lTimeout, std::string& strHeader,
                                           std::string& strPayLoad, bool bDoEvents,
                                           bool bExitOnDelayPacket, bool bExitOnZeroBytesRead) {
  return common::Guard(kClassName, "ReadPacket", error_code_, error_message_, 1, [&]() -> int32_t {
    // Fails through Socket() while no socket is open.
    Socket();
    if (conn_info_ && conn_info_->bIpToSerial) {
      IsoPort port(*this);
      return FrameCodec(port, *this, kIsoRules)
          .ReadFrame(lTimeout, max_read_timeout_, strHeader, strPayLoad, bDoEvents,
                     bExitOnDelayPacket, bExitOnZeroBytesRead);
    }
    strHeader.clear();
    strPayLoad.clear();
    // The overall limit counts from the start of the read; delay packets
    // move only the time-out.
    const Deadline overall = SecondsFromNow(max_read_timeout_);
    return PlainRead(lTimeout, overall, strHeader, strPayLoad, bDoEvents, bExitOnDelayPacket,
                     bExitOnZeroBytesRead);
  });
}

int32_t TQVClientSocketComms::PlainRead(int32_t lTimeout, const Deadline& overall,
                                        std::string& strHeader, std::string& strPayLoad,
                                        bool bDoEvents, bool bExitOnDelayPacket,
                                        bool bExitOnZeroBytesRead) {
  // The per-packet time-out, which delay packets restart; overall stays fixed for the whole read.
  Deadline deadline = SecondsFromNow(lTimeout);
  std::string head;      // the header while it arrives
  std::string consumed;  // every byte of the packet so far
  bool header_done = false;
  size_t lacking = 0;
  do {
    if (bDoEvents) platform::DoEvents();
    std::string bytes;
    // The header ends at its eighth comma: it is taken a comma at a time.
    if (Take(header_done ? lacking : SIZE_MAX, bytes, header_done ? '\0' : ',') != 0) return 1;
    // Without the zero-bytes exit, an empty piece is simply polled again until the deadline.
    if (bytes.empty()) {
      if (bExitOnZeroBytesRead) {
        // Nothing more yet: what arrived stays for the next read.
        Untake(consumed);
        return 1;
      }
    } else if (!header_done) {
      consumed += bytes;
      head += bytes;
      std::string payload;
      int32_t length = 0;
      const int32_t split = TQVHeaderPkt::CheckForCSVHeader(head, strHeader, payload, length);
      // -1 from the splitter ends the read. Any result other than 0 leaves the header incomplete,
      // and another comma-ended piece is taken.
      if (split == -1) return 1;
      if (split == 0) {
        TQVHeaderPkt parsed;
        if (parsed.BreakOutPacket(strHeader) != 0) {
          SetError(parsed.lErrorCode, parsed.strErrorMessage());
          return 1;
        }
        // A delay packet is logged and then either returned, when the caller asked to stop on one,
        // or dropped along with everything read so far.
        if (parsed.lPacketType == kDelayType) {
          LogPacket(strHeader, false);
          if (bExitOnDelayPacket) return 0;
          // A delay packet restarts the time-out, never the overall limit.
          deadline = SecondsFromNow(lTimeout);
          strHeader.clear();
          head.clear();
          consumed.clear();
        } else {
          // A negative length field cannot size a payload, so the read fails through Guard.
          if (length < 0)
            throw common::RuntimeFailure(platform::FormatText(kBadLengthFormat, length));
          header_done = true;
          lacking = static_cast<size_t>(length);
          // A header with length 0 is a whole packet, and only its header is returned.
          if (lacking == 0) {
            LogPacket(strHeader, false);
            return 0;
          }
        }
      }
    } else {
      // Take was capped at lacking, so the subtraction cannot go below zero, and bytes of the next
      // packet stay in received_.
      consumed += bytes;
      strPayLoad += bytes;
      lacking -= bytes.size();
      if (lacking == 0) {
        LogPacket(strHeader + strPayLoad, false);
        return 0;
      }
    }
    // The overall limit is checked every round, so delay packets cannot keep the read going past
    // max_read_timeout_.
    if (OverallLimitReached(max_read_timeout_, overall)) return 1;
  } while (!deadline.Expired());
  // At the deadline, the partial header and payload go to EndReadAtDeadline.
  return EndReadAtDeadline(head + strPayLoad);
}

}  // namespace qvclient
