// TQvClientStandinCheck: asks the switch whether it authorises a card in
// standin (on behalf of an issuer it cannot reach), before an online
// authorisation. The card's track 2 data and number go to the switch in a
// packet of type 64 and its one-letter answer decides. For a card that was
// neither swiped nor keyed the two are first read from the PIN pad with an
// add-amount request sent straight to the device.
//
// The card data are derived anew on each check, so the connection
// controller can repeat the check on the same object after moving to
// another switch address.
#pragma once

#include <cstdint>
#include <string>

namespace qvclient {

class QVClientTransInfo;

class TQvClientStandinCheck {
 public:
  // Results of DoStandInCheck.
  static constexpr int32_t kNotInStandin = 0;
  static constexpr int32_t kInStandin = 1;
  static constexpr int32_t kCheckFailed = 2;

  static constexpr int32_t kStandinPacket = 64;
  static constexpr int32_t kAddAmountPacket = 32;
  // Time-out indexes: lCardEnquiryTimeout, lTallomaxGeneralTimeout.
  static constexpr int32_t kStandinTimeout = 8;
  static constexpr int32_t kAddAmountTimeout = 21;
  // The answer of a switch that is not in standin for the card.
  static constexpr const char* kNotInStandinAnswer = "A";

  TQvClientStandinCheck() = default;
  ~TQvClientStandinCheck();
  TQvClientStandinCheck(const TQvClientStandinCheck&) = delete;
  TQvClientStandinCheck& operator=(const TQvClientStandinCheck&) = delete;

  // 0 the switch is not in standin for the card of `oTxInfo`, 1 it is, 2
  // the check failed (lErrorCode, strErrorMessage). Entry failures are not
  // logged here: the caller logs them.
  int32_t DoStandInCheck(QVClientTransInfo& oTxInfo);
  // The request payload from strTrackData and strPAN. 0, or 1.
  int32_t BuildPayload(std::string& strPayload);
  // True when the answer is anything but exactly "A".
  bool BreakOutStandInPayload(const std::string& strAnswer) const;
  // Reads the card number and track 2 data from the PIN pad into strPAN and
  // strTrackData; the transaction's own record is only read. 0, or 1 (logged).
  int32_t DoTallomaxAddAmount(const QVClientTransInfo& oTxInfo);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  // The card data of the last check.
  const std::string& strPAN() const { return strPAN_; }
  const std::string& strTrackData() const { return strTrackData_; }

 private:
  int32_t CheckSteps(QVClientTransInfo& oTxInfo);
  int32_t AddAmountSteps(const QVClientTransInfo& oTxInfo);
  int32_t Fail(int32_t code, const std::string& text);
  template <typename Source>
  int32_t TakeError(const Source& source);
  void SetCardData(const std::string& pan, const std::string& track);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  std::string strPAN_, strTrackData_;
};

}  // namespace qvclient
