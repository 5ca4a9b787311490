// QVClientDccEnquiry: asks the switch whether a card may be offered dynamic
// currency conversion for an amount, and at what rate, in which currency and
// for which converted amount.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVDCCENQUIRY_TRANSTYPES : int32_t {
  QVDCCENQUIRY_TT_NONE = 0,
  QVDCCENQUIRY_TT_SALE = 1,
  QVDCCENQUIRY_TT_SWC = 2,
  QVDCCENQUIRY_TT_CASHADV = 3,
  QVDCCENQUIRY_TT_PREAUTHSALE = 4,
  QVDCCENQUIRY_TT_FINALSALE = 5,
  QVDCCENQUIRY_TT_REFUND = 6,
  QVDCCENQUIRY_TT_CHEQUEAUTH = 7,
  QVDCCENQUIRY_TT_PREAUTHREFUND = 8,
  QVDCCENQUIRY_TT_FINALREFUND = 9,
};

enum QVDCCENQUIRY_DATAENTRY : int32_t {
  QVDCCENQUIRY_DE_KEYED = 0,
  QVDCCENQUIRY_DE_SWIPED = 1,
  QVDCCENQUIRY_DE_DIPPED = 2,
  QVDCCENQUIRY_DE_TAPPED = 3,
};

class QVClientDccEnquiry {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientDccEnquiry", "DccEnquiry"),
      .failure_class = "QVClientDccEnquiry",
      .failure_method = "DccEnquiry",
      .offline = OfflineRule::kOwnAnswer,
      .offline_answer_after_exchange = true,
  };

  // DccEnquiry's results besides 0 and 1: the card must be swiped on the
  // till, or inserted in the PIN entry device.
  static constexpr int32_t kSwipeOnTill = 2;
  static constexpr int32_t kInsertInPinPad = 4;
  static constexpr int32_t kSwipeOnTillError = 12100;
  static constexpr int32_t kInsertInPinPadError = 16800;

  static constexpr int32_t kBuildCode = 30028;
  static constexpr std::string_view kBuildText = "Error build Quorvane Dcc Enquiry Payload Packet";
  static constexpr int32_t kSplitCode = 30029;
  static constexpr std::string_view kSplitText =
      "Error breaking out Quorvane Dcc Enquiry Payload Packet";
  static constexpr int32_t kFieldCountCode = 30030;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in Quorvane Dcc Enquiry Payload Packet";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientDccEnquiry>& Members();

  // 0 success (bDccAllowed says whether to offer conversion; False for an
  // offline client), 1 failure, 2 or 4 for the switch's errors 12100 and
  // 16800.
  int32_t DccEnquiry();

  // The request record of the inputs: 0, or 1 with the error set.
  int32_t BuildPayload(std::string& payload);
  // Reads an answer into the outputs: 0, or 1 with the error set and the
  // outputs as they were.
  int32_t BreakOutPayload(const std::string& payload);

  // Inputs. The answer may replace strTrackData and lDataEntry.
  std::string strCardNumber;
  std::string strTrackData;
  QVDCCENQUIRY_DATAENTRY lDataEntry = QVDCCENQUIRY_DE_KEYED;
  std::string strDccCurrencyCode;
  std::string strDccAmount;
  QVDCCENQUIRY_TRANSTYPES lTransactionType = QVDCCENQUIRY_TT_NONE;
  std::string strEmvApplCurrencyCode;
  int32_t lCardSchemeId = 0;

  const std::string& strCurrencyCode() const { return strCurrencyCode_; }
  int32_t lCurrencyExponent() const { return lCurrencyExponent_; }
  const std::string& strExchangeRate() const { return strExchangeRate_; }
  const std::string& strAmount() const { return strAmount_; }
  bool bDccAllowed() const { return bDccAllowed_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strReceiptDisclaimer() const { return strReceiptDisclaimer_; }
  const std::string& strCurrencyName() const { return strCurrencyName_; }
  const std::string& strTransactionID() const { return strTransactionID_; }
  const std::string& strDccNarrative() const { return strDccNarrative_; }
  const std::string& strExtraDccInformation() const { return strExtraDccInformation_; }
  const std::string& strDccDisplayOptions() const { return strDccDisplayOptions_; }

  // Conversion is offered at a rate that reads as a plain decimal number
  // above 0 other than 1.
  static bool RateAllowsConversion(std::string_view rate);

 private:
  std::string strCurrencyCode_;
  int32_t lCurrencyExponent_ = 0;
  std::string strExchangeRate_;
  std::string strAmount_;
  bool bDccAllowed_ = false;
  std::string strReceiptDisclaimer_;
  std::string strCurrencyName_;
  std::string strTransactionID_;
  std::string strDccNarrative_;
  std::string strExtraDccInformation_;
  std::string strDccDisplayOptions_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
