// TQVInternalConfirmTransaction: one confirmation of a card transaction
// (confirm as authorised, as declined, or cancel), for the till's public
// confirmation, the replay of the confirmation file at start-up and the
// gift-card confirmations of the offline upload. It sends the confirmation
// to the switch (packet 50, or 53 for one taken from a store), hands it to
// the offline state machine in offline mode, or, with local confirmation on,
// keeps it in the confirmation file until the switch address that
// authorised the transaction can be reached.
//
// Methods with a result return 0 on success and 1 on failure with
// lErrorCode and strErrorMessage set; nothing is thrown to the caller. One
// object may serve any number of confirmations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/offline/confirm_packet.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {

class TQVConfirmFile;

// Whether a confirmation reached the switch or was settled locally.
enum QVCONFIRMTRANS_ONLINEINDICATOR : int32_t {
  QVCONFIRMTRANS_OI_LOCAL = 0,
  QVCONFIRMTRANS_OI_ONLINE = 1,
};

class TQVInternalConfirmTransaction {
 public:
  static constexpr std::string_view kClassName = "TQVInternalConfirmTransaction";

  // Packet types: the till's confirmation, and one taken from a store.
  static constexpr int32_t kConfirmPacket = 50;
  static constexpr int32_t kStoredConfirmPacket = 53;
  // The time-out setting lConfirmTransTimeout.
  static constexpr int32_t kConfirmTimeout = 30;

  // A till of this kind keeps no confirmation records.
  static constexpr std::string_view kNoRecordClientSuffix = "-TM";

  // The switch-index check's lines: client id, confirm type, reference,
  // current index.
  static constexpr std::string_view kNotFoundLine =
      "Confirm request [{},{},{}] not found in local confirm file - confirm request will be "
      "pushed to current QuorvaneIndex({})";
  static constexpr std::string_view kOtherIndexLine =
      "Confirm request [{},{},{}] is not associated with current QuorvaneIndex({}). Confirm "
      "request will be processed at a later time.";

  // The offline confirmation's lines, by confirm type.
  static constexpr std::string_view kVoiceAuthRequestLine = "[OFFLINE CONFIRM VOICE AUTH REQ : {}]";
  static constexpr std::string_view kAuthoriseRequestLine = "[OFFLINE CONFIRM AUTHORISE REQ : {}]";
  static constexpr std::string_view kDeclineRequestLine = "[OFFLINE CONFIRM DECLINE REQ : {}]";
  static constexpr std::string_view kCancelRequestLine = "[OFFLINE CONFIRM CANCEL REQ : {}]";
  static constexpr std::string_view kVoiceAuthResponseLine =
      "[OFFLINE CONFIRM VOICE AUTH RSP : N,,]";
  static constexpr std::string_view kAuthoriseResponseLine =
      "[OFFLINE CONFIRM AUTHORISE RSP : N,,]";
  static constexpr std::string_view kDeclineResponseLine = "[OFFLINE CONFIRM DECLINE RSP : N,,]";
  static constexpr std::string_view kCancelResponseLine = "[OFFLINE CONFIRM CANCEL RSP : N,,]";

  // 0 local, 1 online; changed only by an answer from the switch or the
  // offline state machine.
  int32_t lOnlineIndicator() const { return lOnlineIndicator_; }
  const std::string& strReferralPhoneNumber() const { return strReferralPhoneNumber_; }
  const std::string& strMessage() const { return strMessage_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  // Confirms one transaction; lConfirmType 0 authorise, 1 decline, 2 (or
  // any other) cancel. bByPassLogin marks a confirmation taken from a store:
  // no login check, no confirmation-file bookkeeping, packet 53. Header ids
  // that are not empty replace the current login's in the packet header.
  // 0 confirmed or kept for later (as lOnlineIndicator says), 1 failure.
  int32_t ConfirmTransaction(const std::string& strClientID, int32_t lTransRefNo,
                             int32_t lConfirmType, const std::string& strAuthCode,
                             bool bUsingMervascoReader, QVClientTransInfo& oTxInfo,
                             bool bByPassLogin, const std::string& strHeaderMerchantId,
                             const std::string& strHeaderClientId, bool bFuelTransaction);

  // The switch form (19 fields) of the confirm request. 0 or 1.
  int32_t BuildPayload(const std::string& strClientID, int32_t lTransRefNo, int32_t lConfirmType,
                       const std::string& strAuthCode, std::string& strPayload,
                       bool bUsingMervascoReader, QVClientTransInfo& oTxInfo,
                       bool bFuelTransaction);
  // Reads the switch's answer into oTxInfo and the answer properties. 0 or 1.
  int32_t BreakOutPayload(const std::string& strPayload, QVClientTransInfo& oTxInfo);
  // The confirmation in offline mode, through the offline state machine. 0 or 1.
  int32_t OfflineConfirmTransaction(const std::string& strClientID, int32_t lTransRefNo,
                                    int32_t lConfirmType, const std::string& strAuthCode,
                                    bool bFuelTransaction);
  // The switch-index check: true when the confirmation may be carried out
  // now. Replaces the transaction's record in the confirmation file by one
  // with this confirm type, under the index of the record found (or the
  // current one); puts the EMV values recorded at authorisation back into
  // oTxInfo.
  bool IsSameQuorvane(const std::string& strClientID, int32_t lConfirmType,
                      const std::string& strAuthCode, bool bUsingMervascoReader,
                      QVClientTransInfo& oTxInfo, int32_t lTransRefNo, bool bFuelTransaction);
  // Remove and add records of the confirmation file; failures are logged.
  void DeleteConfirmRecord(const std::string& strClientID, int32_t lTransRefNo);
  void AddConfirmToFile(int32_t lQuorvaneIndex, const std::string& strClientID,
                        int32_t lConfirmType, const std::string& strAuthCode,
                        bool bUsingMervascoReader, QVClientTransInfo& oTxInfo, int32_t lTransRefNo);

 private:
  // Opens the confirmation file of the settings; false (logged) on failure.
  bool OpenFile(TQVConfirmFile& oFile);
  // Appends the file form of a request; false (logged) on failure.
  bool AppendRecord(TQVConfirmFile& oFile, int32_t lQuorvaneIndex, const std::string& strClientID,
                    int32_t lConfirmType, const std::string& strAuthCode, bool bUsingMervascoReader,
                    QVClientTransInfo& oTxInfo, int32_t lTransRefNo, bool bFuelTransaction);
  // Runs `body` as `method`: an unexpected failure sets 30000 and its text,
  // is logged, and gives `failure`.
  template <typename Result, typename Body>
  Result RunLogged(std::string_view method, Result failure, Body&& body);
  int32_t Fail(int32_t code, std::string_view text);
  template <typename Source>
  int32_t TakeError(const Source& source);

  int32_t lOnlineIndicator_ = QVCONFIRMTRANS_OI_LOCAL;
  std::string strReferralPhoneNumber_;
  std::string strMessage_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  // Whether the last switch-index check wrote the transaction's record.
  bool bRecordKept_ = false;
};

}  // namespace qvclient
