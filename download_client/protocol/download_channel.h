// The channel under a download link: one byte stream, a TCP connection
// (TSocketComms) or a COM port (TSerialComms), that TIsoProtocol frames
// packets over without knowing which.
//
// Text carries one byte value per character both ways. Reads never wait
// longer than one short slice (10 ms) for the first byte: the waits of the
// link above poll them with their own deadlines. Bytes that a reader took
// and did not use (what follows a complete frame) are put back with Unread
// and come first at the next read.
//
// Every method returns 0 for success and 1 for failure with lErrorCode and
// strErrorMessage set; an unexpected failure gives 1000000 and
// "<class>.<method>() Failed - <description>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/connection_info.h"
#include "common/failure.h"
#include "common/qvclient_log.h"
#include "download_client/protocol/download_codes.h"

namespace travoke {

class DownloadChannel {
 public:
  virtual ~DownloadChannel() = default;

  // Opens the link with the settings given (kept, and completed in place),
  // writing its lines to `olog` (may be null). Does nothing and returns 0
  // when already connected.
  virtual int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                          std::shared_ptr<common::TQVClientLog> olog) = 0;
  // Closes the link when connected; 0 when it was not.
  virtual int32_t Disconnect() = 0;
  // Writes every character.
  virtual int32_t WriteData(const std::string& strData) = 0;
  // Whatever has arrived, possibly nothing.
  int32_t ReadData(std::string& strInData);
  // At most one character; empty with 0 when nothing was waiting.
  int32_t ReadCharacter(std::string& strInData);

  // Puts bytes back in front of what is still to be read.
  void Unread(const std::string& bytes);
  // Takes the bytes put back, leaving none.
  std::string TakeUnread();

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }
  // The address connected to as configured (TCP); empty on a COM port.
  const std::string& strConnectionData() const { return connection_data_; }

 protected:
  virtual const char* ClassName() const = 0;
  // One read of what is waiting on the line, and one read of a single byte.
  virtual int32_t ReadFromLine(std::string& bytes) = 0;
  virtual int32_t ReadByteFromLine(std::string& byte) = 0;

  // Runs `body` at the boundary of `method`.
  template <typename Body>
  int32_t Guarded(const char* method, Body&& body) {
    return common::GuardWithCode(kUnexpectedFailureCode, ClassName(), method, error_code_,
                                 error_message_, 1, std::forward<Body>(body));
  }

  void SetError(int32_t code, std::string text) {
    error_code_ = code;
    error_message_ = std::move(text);
  }
  void Info(const std::string& text) const {
    if (log_) log_->Logit(text, false);
  }
  void LogError() const {
    if (log_) log_->LogErrorCodeAndMsg(error_code_, error_message_);
  }
  // Forgets the bytes put back (when the link opens or closes).
  void ForgetUnread() { unread_.clear(); }

  std::shared_ptr<common::TQVClientLog> log_;
  int32_t error_code_ = 0;
  std::string error_message_;
  std::string connection_data_;

 private:
  std::string unread_;
};

}  // namespace travoke
