// TQVClientStatusMsgPkt: the payload of a status-message packet (type 30),
// which the switch sends while it works on a request: the status text, then
// the status code; further values are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVClientStatusMsgPkt {
 public:
  static constexpr std::string_view kClassName = "TQVClientStatusMsgPkt";
  static constexpr int32_t kFieldCountCode = 30087;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in status message packet";

  const std::string& strStatusMessage() const { return status_message_; }
  int32_t lStatusCode() const { return status_code_; }
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

  // Parses a status payload. 0 success; 1 with fewer than two values (30087)
  // or a code that is not a number (30000).
  int32_t BreakOutPacket(const std::string& strPacket);

 private:
  std::string status_message_;
  int32_t status_code_ = 0;
  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace qvclient
