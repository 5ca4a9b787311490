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
  static constexpr int32_t kErrorPacket = 7;
  static constexpr int32_t kClosedPacket = 18;
  // The time-out setting lTallomaxGeneralTimeout.
  static constexpr int32_t kNotifyTimeout = 21;

  static constexpr int32_t kNotStartedCode = 30003;
  static constexpr std::string_view kNotStartedText =
      "Communications object not created. Must start client";
  static constexpr int32_t kNotLoggedInCode = 30006;
  static constexpr std::string_view kNotLoggedInText = "Client not currently logged into Quorvane";
  static constexpr int32_t kClosedCode = 30001;
  static constexpr std::string_view kClosedText = "Connection to Quorvane closed";
  static constexpr int32_t kUnexpectedCode = 30002;
  static constexpr std::string_view kUnexpectedText = "Got unexpected packet from Quorvane";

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
  template <typename Source>
  int32_t TakeError(const Source& source);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
