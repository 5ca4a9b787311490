// TQvConfirmPacket: one confirmation of a card transaction as comma-separated
// text and back. One request layout serves three receivers in forms of their
// own: the switch (19 fields), the PIN pad (18 fields, 19 from protocol 4.4)
// and the confirmation file (24 fields, every EMV value always present). The
// response layout is the switch's and the PIN pad's answer.
//
// The identifying values are properties; the EMV values travel through the
// transaction record that oTxInfo points at, read when building and written
// when breaking out. Methods return 0 on success and 1 on failure with
// lErrorCode and strErrorMessage set; nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/record/trans_info.h"

namespace qvclient {

// How a till confirms a transaction.
enum QVCONFIRMTRANS_CONFIRMTYPE : int32_t {
  QVCONFIRMTRANS_CT_AUTHORISE = 0,
  QVCONFIRMTRANS_CT_DECLINE = 1,
  QVCONFRIMTRANS_CT_CANCEL = 2,
};

class TQvConfirmPacket {
 public:
  // The record kept when an authorisation returns, before the till confirms
  // it; never passed by a till.
  static constexpr int32_t kPendingConfirmType = 3;

  static constexpr int32_t kBuildError = 30163;
  static constexpr std::string_view kBuildText =
      "Error building Confirm Transaction request packet";
  static constexpr int32_t kRequestSplitError = 30177;
  static constexpr std::string_view kRequestSplitText =
      "Error breaking out Confirm transaction request packet";
  static constexpr int32_t kRequestShortError = 30178;
  static constexpr std::string_view kRequestShortText =
      "Too few fields in Confirm Transaction request packet";
  static constexpr int32_t kResponseSplitError = 30164;
  static constexpr std::string_view kResponseSplitText =
      "Error breaking out Confirm Transaction response packet";
  static constexpr int32_t kResponseShortError = 30165;
  static constexpr std::string_view kResponseShortText =
      "Too few fields in Confirm Transaction response packet";
  // The catch-all texts of the three methods, each followed by the
  // description of the failure.
  static constexpr std::string_view kBuildFailedText =
      "TQVConfirmPacket.BuildRequestPacket() failed - ";
  static constexpr std::string_view kRequestFailedText =
      "TQVConfirmPacket.BreakoutRequestPacket() failed - ";
  static constexpr std::string_view kResponseFailedText =
      "QVConfirmPacket.BreakOutResponsePacket() Failed - ";

  // Written as its letter: 0 "A", 1 "D", 3 "H", any other value "C".
  int32_t lConfirmType = 0;
  std::string strClientID;
  int32_t lTransRefNo = 0;
  std::string strAuthCode;
  // The card was read by the system's own PIN pad: the switch and PIN-pad
  // forms carry no EMV values. Not carried by the text.
  bool bUsingMervascoReader = false;
  // The record whose EMV values are written and read; not owned. Set it
  // before a break-out and before building a form with EMV values.
  QVClientTransInfo* oTxInfo = nullptr;
  bool bFuelTransaction = false;

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // The request in the file form (bConfirmFileRequest, tested first), the
  // PIN-pad form (bConfirmOnPed) or the switch form (neither).
  int32_t BuildRequestPacket(std::string& strPacket, bool bConfirmFileRequest, bool bConfirmOnPed);
  // Reads a request of any form (at least 17 fields) into the properties
  // and oTxInfo; a field 18 that is absent leaves bFuelTransaction as it was.
  int32_t BreakOutRequestPacket(const std::string& strPacket);
  // Reads a response of exactly 3 fields (the outcome, referral number and
  // message) or of 17 or more (with the EMV values) into oTxInfo. Any other
  // count fails with 30165 and changes nothing.
  int32_t BreakOutResponsePacket(const std::string& strPacket);

  static std::string ConfirmTypeLetter(int32_t lConfirmType);
  static int32_t ConfirmTypeFromLetter(std::string_view strLetter);

 private:
  int32_t Fail(int32_t code, std::string_view text);
  template <typename Body>
  int32_t Run(std::string_view failed_text, Body&& body);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
