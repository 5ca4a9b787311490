// The card reader of the PIN entry device outside a transaction:
// - QVClientRemoveCard asks the device to release the card;
// - QVClientClearFallback asks it to clear its chip-fallback state;
// - QVClientCardReaderStatus asks for the reader's state and the number of
//   failed reads; the till polls it, so its packets stay out of the client
//   log unless asked for.
// Each is one exchange; none tests for offline mode: the PIN-pad flag sends
// the packet to the device directly or through the switch, which relays it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/payload_failure.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVCARDREADERSTATUS_CURRENTSTATUS : int32_t {
  QVCARDREADERSTATUS_CS_READERUNAVAILABLE = 0,
  QVCARDREADERSTATUS_CS_CARDNOTINSERTED = 1,
  QVCARDREADERSTATUS_CS_CARDINSERTED = 2,
  QVCARDREADERSTATUS_CS_CARDOPENED = 3,
  QVCARDREADERSTATUS_CS_ADDAMOUNTCOMPLETE = 4,
  QVCARDREADERSTATUS_CS_PREONLINECOMPLETE = 5,
  QVCARDREADERSTATUS_CS_ISSDATAPROCESSED = 6,
  QVCARDREADERSTATUS_CS_PROCESSING = 7,
  QVCARDREADERSTATUS_CS_REMOVECARD = 8,
  QVCARDREADERSTATUS_CS_CARDSWIPED = 9,
  QVCARDREADERSTATUS_CS_MAGFALLBACK = 10,
  QVCARDREADERSTATUS_CS_CARDNOTACCEPTED = 11,
  QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED = 12,
  QVCARDREADERSTATUS_CS_TAPPED = 13,
  QVCARDREADERSTATUS_CS_FALLBACKINSERT = 14,
  QVCARDREADERSTATUS_CS_FALLBACKINSERTORSWIPE = 15,
};

class QVClientRemoveCard {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientRemoveCard", "RemoveCard"),
      .failure_class = "QVClientRemoveCard",
      .failure_method = "RemoveCard",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kOwnRule,
  };

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientRemoveCard>& Members();

  // 0 success, 1 failure.
  int32_t RemoveCard();

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

class QVClientClearFallback {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientClearFallback", "ClearFallback"),
      .failure_class = "QVClienClearFallback",
      .failure_method = "",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kOwnRule,
  };

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientClearFallback>& Members();

  // 0 success, 1 failure.
  int32_t ClearFallback();

  // The fallback request in its clearing form: 0, or 1 with the payload
  // builder's error.
  int32_t BuildPayload(std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

class QVClientCardReaderStatus {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientCardReaderStatus", "GetCardReaderStatus"),
      .failure_class = "QVClientCardReaderStatus",
      .failure_method = "GetCardReaderStatus",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kTrueInTcpMode,
  };

  static constexpr PayloadFailure kSplitFailed{
      30154, "Error breaking out Get card reader status response packet"};
  static constexpr PayloadFailure kTooFewFields{
      30155, "Too few fields in Get card reader status response packet"};
  // Present in the error filter's folder while the download client holds
  // the PIN pad's serial port.
  static constexpr std::string_view kClaimFileName = "ClaimComPort.txt";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientCardReaderStatus>& Members();

  // 0 success (read lCurrentStatus and lFailedReads), 1 failure.
  int32_t GetCardReaderStatus();

  // Reads the status letter and the failed reads: 0, or 1 with the error
  // set.
  int32_t BreakOutPayload(const std::string& payload);

  // The status of an answer's letter; letters outside the table are
  // processing.
  static QVCARDREADERSTATUS_CURRENTSTATUS StatusOfLetter(const std::string& letter);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVCARDREADERSTATUS_CURRENTSTATUS lCurrentStatus() const { return lCurrentStatus_; }
  int32_t lFailedReads() const { return lFailedReads_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVCARDREADERSTATUS_CURRENTSTATUS lCurrentStatus_ = QVCARDREADERSTATUS_CS_READERUNAVAILABLE;
  int32_t lFailedReads_ = 0;
};

}  // namespace qvclient
