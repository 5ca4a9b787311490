// QVClientTransactionLimits: which floor limits, cash limits and online
// policy apply to a card scheme, currency, data entry and transaction type.
// Online the switch answers; offline the LIMITS records of the offline card
// configuration do, through the offline processing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

// Numbered like the transaction record's types, so the offline path passes
// the values on unchanged.
enum QVTRANSLIMITS_TRANSTYPES : int32_t {
  QVTRANSLIMITS_TT_NONE = 0,
  QVTRANSLIMITS_TT_SALE = 1,
  QVTRANSLIMITS_TT_SWC = 2,
  QVTRANSLIMITS_TT_CASHADV = 3,
  QVTRANSLIMITS_TT_PREAUTHSALE = 4,
  QVTRANSLIMITS_TT_FINALSALE = 5,
  QVTRANSLIMITS_TT_REFUND = 6,
  QVTRANSLIMITS_TT_CHEQUEAUTH = 7,
  QVTRANSLIMITS_TT_PREAUTHREFUND = 8,
  QVTRANSLIMITS_TT_FINALREFUND = 9,
};

enum QVTRANSLIMITS_DATAENTRY : int32_t {
  QVTRANSLIMITS_DE_KEYED = 0,
  QVTRANSLIMITS_DE_SWIPED = 1,
  QVTRANSLIMITS_DE_DIPPED = 2,
  QVTRANSLIMITS_DE_TAPPED = 3,
};

enum QVTRANSLIMITS_ONLINEPOLICY : int32_t {
  QVTRANSLIMITS_OP_ALWAYSONLINE = 0,
  QVTRANSLIMITS_OP_NEVERONLINE = 1,
  QVTRANSLIMITS_OP_USEFLOORLIMIT = 2,
};

class QVClientTransactionLimits {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTransactionLimits", "LimitsEnquiry"),
      .failure_class = "QVClientTransactionLimits",
      .failure_method = "LimitsEnquiry",
      .offline = OfflineRule::kOwnAnswer,
      .offline_answer_after_exchange = true,
  };

  // LimitsEnquiry's result for the switch's error 12100.
  static constexpr int32_t kSwipeOnTill = 2;
  static constexpr int32_t kSwipeOnTillError = 12100;

  static constexpr int32_t kBuildCode = 30158;
  static constexpr std::string_view kBuildText = "Error building Transaction limits request packet";
  static constexpr int32_t kSplitCode = 30159;
  static constexpr std::string_view kSplitText =
      "Error breaking out Transaction limits response packet";
  static constexpr int32_t kFieldCountCode = 30160;
  static constexpr std::string_view kFieldCountText =
      "too few fields in Transaction limits response packet";

  static constexpr std::string_view kOfflineRequestLine = "[OFFLINE LIMIT ENQUIRY REQ : ";
  static constexpr std::string_view kOfflineAnswerLine = "[OFFLINE LIMIT ENQUIRY RSP : ";

  static const platform::automation::MemberTable<QVClientTransactionLimits>& Members();

  // 0 success, 1 failure, 2 failure with the error 12100.
  int32_t LimitsEnquiry();

  int32_t BuildPayload(std::string& payload);
  int32_t BreakOutPayload(const std::string& payload);
  // The limits of the offline card configuration: 0, or 1 with the error set.
  int32_t OfflineLimitEnquiry();

  QVTRANSLIMITS_DATAENTRY lDataEntry = QVTRANSLIMITS_DE_KEYED;
  std::string strCurrencyCode;
  QVTRANSLIMITS_TRANSTYPES lTransactionType = QVTRANSLIMITS_TT_NONE;
  std::string strScheme;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  int32_t lFloorLimit() const { return lFloorLimit_; }
  int32_t lStandInFloorLimit() const { return lStandInFloorLimit_; }
  int32_t lCashFloorLimit() const { return lCashFloorLimit_; }
  int32_t lStandInCashFloorLimit() const { return lStandInCashFloorLimit_; }
  // Not among the members reached late bound.
  int32_t lMaxTransactionAmount() const { return lMaxTransactionAmount_; }
  int32_t lMaxCashAmount() const { return lMaxCashAmount_; }
  bool bReversalsAllowed() const { return bReversalsAllowed_; }
  QVTRANSLIMITS_ONLINEPOLICY lOnlinePolicy() const { return lOnlinePolicy_; }

 private:
  int32_t lFloorLimit_ = 0;
  int32_t lStandInFloorLimit_ = 0;
  int32_t lCashFloorLimit_ = 0;
  int32_t lStandInCashFloorLimit_ = 0;
  int32_t lMaxTransactionAmount_ = 0;
  int32_t lMaxCashAmount_ = 0;
  bool bReversalsAllowed_ = false;
  QVTRANSLIMITS_ONLINEPOLICY lOnlinePolicy_ = QVTRANSLIMITS_OP_ALWAYSONLINE;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
