/*
 * Carries a download link over TCP by delegating each call to a common::TSocket it creates on
 * Connect and releases on Disconnect. Connect fills empty second and third addresses and tries the
 * attempts in turn, logging each one and each failure. It stops at the first socket that opens,
 * recording the address as connection data and discarding unread bytes. Writes and reads go to
 * that socket, copying its error code and text into this channel on failure. The public methods
 * run inside Guarded under their own names, and the destructor closes a socket still open.
 */
#include "download_client/protocol/socket_comms.h"

#include <utility>

#include "common/failure.h"
#include "platform/format.h"

namespace travoke {

TSocketComms::~TSocketComms() {
  if (connected_ && socket_) socket_->CloseSocket(socket_number_);
}

common::TSocket& TSocketComms::Socket() {
  // Reached by a write or read before Connect succeeds or after Disconnect, since both leave no
  // socket.
  if (!socket_) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *socket_;
}

void TSocketComms::CopySocketError() {
  SetError(socket_->lErrorCode(), socket_->strErrorMessage());
}

int32_t TSocketComms::Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                              std::shared_ptr<common::TQVClientLog> olog) {
  return Guarded("Connect", [&]() -> int32_t {
    // An open link returns success and ignores the new settings and log.
    if (connected_) return 0;
    if (!oConnInfo) throw common::RuntimeFailure("Object variable or With block variable not set");
    // The log is replaced before the attempt-count check, so even a refused Connect logs to the
    // new one.
    log_ = std::move(olog);
    common::TConnectionInfo& info = *oConnInfo;
    if (info.lConnectionAttempts < 1) {
      SetError(kBadAttemptsCode, kBadAttemptsText);
      return 1;
    }
    // Writes into the caller's settings: an empty second or third address and port take the
    // first's values.
    info.FillEmptyAddresses();
    // A new socket for each Connect, so nothing from an earlier failed Connect carries over.
    socket_ = std::make_unique<common::TSocket>(common::TSocket::Codes::kDownloadClient);
    for (int32_t attempt = 1; attempt <= info.lConnectionAttempts; ++attempt) {
      const std::string& address = info.AddressForAttempt(attempt);
      const int32_t port = info.PortForAttempt(attempt);
      Info(platform::FormatText(kAttemptingFormat, address, port, attempt));
      if (socket_->OpenSocketTo(address, port, info.lConnectTimeout, socket_number_,
                                info.bBlockedSocket) != 0) {
        CopySocketError();
        LogError();
        // A failed attempt moves straight to the next address with no pause; its error stays set
        // if it is the last.
        continue;
      }
      connection_data_ = address;
      connected_ = true;
      // Drops bytes buffered by the base class from any earlier connection, so the first read sees
      // only this one's data.
      ForgetUnread();
      Info(platform::FormatText(kConnectedFormat, address, port, socket_number_));
      return 0;
    }
    // After the last failed attempt, the socket is released so the destructor and Disconnect find
    // nothing to close.
    socket_.reset();
    return 1;
  });
}

int32_t TSocketComms::Disconnect() {
  return Guarded("Disconnect", [&]() -> int32_t {
    if (!connected_) return 0;
    const int32_t closed = Socket().CloseSocket(socket_number_);
    if (closed != 0) {
      CopySocketError();
      LogError();
    } else {
      Info(platform::FormatText(kClosedFormat, socket_number_));
    }
    // The socket is released either way, so the link is closed.
    connected_ = false;
    socket_number_ = -1;
    socket_.reset();
    ForgetUnread();
    // The caller gets CloseSocket's result even though the link is closed regardless.
    return closed;
  });
}

int32_t TSocketComms::WriteData(const std::string& strData) {
  return Guarded("WriteData", [&]() -> int32_t {
    if (Socket().Send(strData, socket_number_) != 0) {
      // The text joins the socket's message with the whole data sent, e.g. "Failed sending data to
      // socket Data=xyz".
      SetError(socket_->lErrorCode(),
               platform::FormatText(kWriteFailedFormat, socket_->strErrorMessage(), strData));
      return 1;
    }
    return 0;
  });
}

int32_t TSocketComms::ReadFromLine(std::string& bytes) {
  int32_t count = 0;
  // The byte count is ignored; the read's result is whatever TSocket put in `bytes`.
  if (Socket().Read(bytes, count, socket_number_) != 0) {
    CopySocketError();
    return 1;
  }
  return 0;
}

int32_t TSocketComms::ReadByteFromLine(std::string& byte) {
  int32_t count = 0;
  // Asks for exactly one byte.
  if (Socket().ReadnBytes(byte, 1, count, socket_number_) != 0) {
    CopySocketError();
    return 1;
  }
  return 0;
}

}  // namespace travoke
