// The tax-free shopping requests: saving a tax-free form with the switch
// (QVClientTfsSave), fetching a saved form's receipt information
// (QVClientTfsReceiptInfo), confirming or cancelling a form
// (QVClientTfsConfirm) and asking how a refund is calculated
// (QVClientTfsRefundData).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

// Shared by QVClientTfsSave, which sends CASH as "C" and any other value as "A", and by
// QVClientTfsReceiptInfo, which reads "C" as CASH and any other letter as CREDITCARD.
enum QVTFSRECEIPT_REFUNDTYPE : int32_t {
  QVTFSRECEIPT_RT_CREDITCARD = 0,
  QVTFSRECEIPT_RT_CASH = 1,
};

// Set from the save answer's first field: "U" gives AUTHORISED, "D" gives DECLINED, and any other
// letter gives NONE.
enum QVTFSSAVE_RESPONSECODE : int32_t {
  QVTFSSAVE_RC_NONE = 0,
  QVTFSSAVE_RC_AUTHORISED = 1,
  QVTFSSAVE_RC_DECLINED = 2,
};

// Declared for the till; no member uses it.
enum QVTFSSAVE_REFUNDTYPE : int32_t {
  // Same values as QVTFSRECEIPT_REFUNDTYPE, which is the type lRefundType actually takes.
  QVTFSSAVE_RT_CREDITCARD = 0,
  QVTFSSAVE_RT_CASH = 1,
};

// Read from the receipt answer's fifteenth field: "A" gives AUTHORISED, "C" gives CANCELLED, and
// anything else gives NONE.
enum QVTFSRECEIPT_RESPONSECODE : int32_t {
  QVTFSRECEIPT_RC_NONE = 0,
  QVTFSRECEIPT_RC_AUTHORISED = 1,
  QVTFSRECEIPT_RC_CANCELLED = 2,
};

// Sent as the confirm payload's third field: AUTHORISE as "A", and CANCEL or any other value as
// "C".
enum QVTFSCONFIRM_CONFIRMTYPE : int32_t {
  QVTFSCONFIRM_CT_AUTHORISE = 0,
  QVTFSCONFIRM_CT_CANCEL = 1,
};

// NONE is also what a first field other than "0" or "1" yields, so it does not only mean that no
// answer has been read yet.
enum QVTFSREFUNDDATA_CALCULATIONTYPE : int32_t {
  QVTFSREFUNDDATA_CT_NONE = 0,
  QVTFSREFUNDDATA_CT_TYPE01 = 1,
  QVTFSREFUNDDATA_CT_TYPE02 = 2,
};

// Inputs are public fields set before SaveTransaction and sent in packet order. The results are
// the verdict, the error and strFormNumber, which the answer replaces. Nothing clears the inputs,
// so values set for one call are sent again by the next.
class QVClientTfsSave {
 public:
  // Saving a form moves value: once the request may have reached the
  // switch, it is never sent a second time.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTfsSave", "SaveTransaction"),
      .failure_class = "QVClientTfsSave",
      .failure_method = "SaveTransaction",
      .may_resend = false,
  };

  // Reported by BreakOutPacket through SplitAnswer: the first when the answer cannot be split, the
  // second when it holds fewer than two fields.
  static constexpr int32_t kSplitCode = 30237;
  static constexpr std::string_view kSplitText = "Failed breaking out tfs save response packet";
  static constexpr int32_t kFieldCountCode = 30238;
  static constexpr std::string_view kFieldCountText = "Too few fields in tfs save response packet";

  static const platform::automation::MemberTable<QVClientTfsSave>& Members();

  // 0 when the switch answered (read lResponseCode), 1 failure.
  int32_t SaveTransaction();

  // The request record; an empty date or time is sent as the local date or
  // time of this moment.
  int32_t BuildPacket(std::string& payload);
  // Reads the verdict and the form number: 0, or 1 with the error set and
  // nothing changed.
  int32_t BreakOutPacket(const std::string& payload);

  std::string strTransactionDate;
  std::string strTransactionTime;
  QVTFSRECEIPT_REFUNDTYPE lRefundType = QVTFSRECEIPT_RT_CREDITCARD;
  std::string strCurrencyCode;
  std::string strPurchaseAmount;
  std::string strVatAmount;
  std::string strAdminFee;
  std::string strRefundAmount;
  std::string strProductDescription;
  // Sent in decimal through std::to_string, as are lTransactionReference and lTfServiceId.
  int32_t lQuantity = 0;
  std::string strTouristName;
  std::string strShopNumber;
  std::string strFormNumber;  // replaced by a successful answer
  // Only sent; the save answer does not change it.
  int32_t lTransactionReference = 0;
  std::string strUserRefText1;
  std::string strUserRefText2;
  // This field and those after it close the packet, after the fixed "U" and the transaction
  // reference.
  std::string strFormNumber2;
  std::string strVatRate;
  int32_t lTfServiceId = 0;
  std::string strDeskId;
  std::string strOperation;
  std::string strTokenValue;
  std::string strOperatorId;

  QVTFSSAVE_RESPONSECODE lResponseCode() const { return lResponseCode_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  // Stays NONE until an answer is read, and keeps its value when a later answer cannot be split.
  QVTFSSAVE_RESPONSECODE lResponseCode_ = QVTFSSAVE_RC_NONE;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

// Its results are filled only by BreakOutPayload, from an answer of at least 18 fields, and
// callers can read them only through the accessors.
class QVClientTfsReceiptInfo {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTfsReceiptInfo", "ReceiptInfo"),
      .failure_class = "QVClientTfsReceiptInfo",
      .failure_method = "ReceiptInfo",
  };

  // Reported when the answer cannot be split and when it holds fewer than 18 fields.
  static constexpr int32_t kSplitCode = 30239;
  static constexpr std::string_view kSplitText = "Failed breaking out tfs receipt info response";
  static constexpr int32_t kFieldCountCode = 30240;
  static constexpr std::string_view kFieldCountText = "Too few fields in tfs receipt info response";

  static const platform::automation::MemberTable<QVClientTfsReceiptInfo>& Members();

  // 0 success, 1 failure (the results keep the last success).
  int32_t ReceiptInfo(const std::string& strClientID, const std::string& strFormNumber);

  // Copies fields 0 to 17 into the results, skipping field 2; returns 0, or 1 with the error set.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strTransactionDate() const { return strTransactionDate_; }
  const std::string& strTransactionTime() const { return strTransactionTime_; }
  QVTFSRECEIPT_REFUNDTYPE lRefundType() const { return lRefundType_; }
  const std::string& strCurrencyCode() const { return strCurrencyCode_; }
  const std::string& strPurchaseAmount() const { return strPurchaseAmount_; }
  const std::string& strVatAmount() const { return strVatAmount_; }
  const std::string& strAdminFee() const { return strAdminFee_; }
  const std::string& strRefundAmount() const { return strRefundAmount_; }
  const std::string& strProductDescription() const { return strProductDescription_; }
  int32_t lQuantity() const { return lQuantity_; }
  const std::string& strTouristName() const { return strTouristName_; }
  const std::string& strShopNumber() const { return strShopNumber_; }
  const std::string& strFormNumber() const { return strFormNumber_; }
  int32_t lTransactionReference() const { return lTransactionReference_; }
  const std::string& strUserRefText1() const { return strUserRefText1_; }
  const std::string& strUserRefText2() const { return strUserRefText2_; }
  QVTFSRECEIPT_RESPONSECODE lResponseCode() const { return lResponseCode_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strTransactionDate_;
  std::string strTransactionTime_;
  QVTFSRECEIPT_REFUNDTYPE lRefundType_ = QVTFSRECEIPT_RT_CREDITCARD;
  std::string strCurrencyCode_;
  std::string strPurchaseAmount_;
  std::string strVatAmount_;
  std::string strAdminFee_;
  std::string strRefundAmount_;
  std::string strProductDescription_;
  int32_t lQuantity_ = 0;
  std::string strTouristName_;
  std::string strShopNumber_;
  std::string strFormNumber_;
  int32_t lTransactionReference_ = 0;
  std::string strUserRefText1_;
  std::string strUserRefText2_;
  QVTFSRECEIPT_RESPONSECODE lResponseCode_ = QVTFSRECEIPT_RC_NONE;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

// Confirms or cancels a form, by number, for a client, and keeps the transaction reference from
// the answer.
class QVClientTfsConfirm {
 public:
  // The header says 59; the exchange is made as 58, which the link treats
  // alike. Confirming moves value: never sent a second time.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTfsConfirm", "ConfirmTransaction"),
      .failure_class = "QVClientTfsConfirm",
      .failure_method = "ConfirmTransaction",
      .may_resend = false,
  };

  // Unlike the other classes here, confirm has its own build failure code, which is set when
  // BuildRecord fails.
  static constexpr int32_t kBuildCode = 30245;
  static constexpr std::string_view kBuildText = "Failed building tfs confirm packet";
  static constexpr int32_t kSplitCode = 30246;
  static constexpr std::string_view kSplitText = "Failed breaing out tfs confrim packet";
  // Reported when the answer holds fewer than three fields.
  static constexpr int32_t kFieldCountCode = 30247;
  static constexpr std::string_view kFieldCountText =
      "Too few fields in tfs confirm response packet";

  static const platform::automation::MemberTable<QVClientTfsConfirm>& Members();

  // 0 success (read lTransactionReference), 1 failure.
  int32_t ConfirmTransaction(QVTFSCONFIRM_CONFIRMTYPE lConfirmType, const std::string& strClientID,
                             const std::string& strFormNumber);

  // Writes the form number, client id and confirm letter into payload; returns 0, or 1 with the
  // error set.
  int32_t BuildPayLoad(QVTFSCONFIRM_CONFIRMTYPE lConfirmType, const std::string& strClientID,
                       const std::string& strFormNumber, std::string& payload);
  int32_t BreakOutPayLoad(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  int32_t lTransactionReference() const { return lTransactionReference_; }

 private:
  // Filled from the answer's third field; it keeps its last value when the answer cannot be split.
  int32_t lTransactionReference_ = 0;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

// Sends a purchase amount and refund id, and reads from the answer a calculation type, a refund
// field, the admin fee and the VAT rate.
class QVClientTfsRefundData {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTfsRefundData", "RefundData"),
      .failure_class = "QVClientTfsRefundData",
      .failure_method = "RefundData",
  };

  // Reported when the answer cannot be split and when it holds fewer than four fields.
  static constexpr int32_t kSplitCode = 30243;
  static constexpr std::string_view kSplitText =
      "Failed breaking out tfs refund data response packet";
  static constexpr int32_t kFieldCountCode = 30244;
  static constexpr std::string_view kFieldCountText =
      "Too few fields in tfs refund data response packet";

  static const platform::automation::MemberTable<QVClientTfsRefundData>& Members();

  // 0 success, 1 failure (the results keep the last success).
  int32_t RefundData(const std::string& strPurchaseAmount, const std::string& strRefundId);

  // Splits and reads the answer; the results change only when it returns 0.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVTFSREFUNDDATA_CALCULATIONTYPE lCalculationType() const { return lCalculationType_; }
  const std::string& strAdminFee() const { return strAdminFee_; }
  const std::string& strVatRate() const { return strVatRate_; }

 private:
  // Stays NONE until an answer is read, and becomes NONE again when the first field is neither "0"
  // nor "1".
  QVTFSREFUNDDATA_CALCULATIONTYPE lCalculationType_ = QVTFSREFUNDDATA_CT_NONE;
  std::string strRefundField_;  // the answer's second field, which no member shows
  std::string strAdminFee_;
  std::string strVatRate_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
