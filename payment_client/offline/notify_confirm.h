// TQvClientNotifyConfirm: tells the PIN pad how a transaction ended
// (authorised, declined or cancelled) with a notify-confirm request, packet
// 66. Used while the client works offline; the caller goes on whatever the
// outcome. Every failure is logged; nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQvClientNotifyConfirm {
 public:
  static constexpr std::string_view kClassName = "TQvClientNotifyConfirm";

  // This request's own coding of the outcome; any other value is cancelled.
  static constexpr int32_t kAuthorised = 0;
  static constexpr int32_t kCancelled = 1;
  static constexpr int32_t kDeclined = 2;

  static constexpr int32_t kNotifyPacket = 66;
  // The time-out setting lTallomaxGeneralTimeout.
  static constexpr int32_t kNotifyTimeout = 21;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  // 0 the PIN pad took the notice, 1 failure.
  int32_t Notify(int32_t lConfirmType, const std::string& strAuthCode,
                 const std::string& strAuthMessage);

 private:
  friend class TQvClientNotifyConfirmTestPeer;

  // The outcome letter, the auth code and, from PIN-pad protocol 4.5, the
  // message. 0 or 1.
  int32_t BuildPayload(std::string& strPayload, int32_t lConfirmType,
                       const std::string& strAuthCode, const std::string& strAuthMessage);
  int32_t NotifySteps(int32_t lConfirmType, const std::string& strAuthCode,
                      const std::string& strAuthMessage);
  int32_t Fail(int32_t code, std::string_view text);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
