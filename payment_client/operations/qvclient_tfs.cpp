/*
 * Carries out the four tax-free requests. Each public call fills a FrameSteps with a build step
 * and a parse step, then passes them to RunRequestFrame along with the class's kFrame and its own
 * error code and message. Build steps write a comma-separated payload. Parse steps split the
 * answer with SplitAnswer against a minimum field count, report the class's own codes, and copy
 * fields into the results only after the split succeeds. Build and parse bodies run inside
 * common::Guard with 1 as the failure result, and each Members table lists what is reachable late
 * bound.
 */
#include "payment_client/operations/qvclient_tfs.h"

#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/operations/payload_fields.h"
#include "payment_client/record/payload/payload_fields.h"

namespace qvclient {

using common::MervascoString::SafeCLng;

// ---- QVClientTfsSave ----

int32_t QVClientTfsSave::BuildPacket(std::string& payload) {
  // The field order below is the wire order and differs from the Members order; for example, the
  // two user reference texts follow the tourist name here. Neither order may be changed to match
  // the other. "T" and "U" are fixed markers. CASH is sent as "C", and any other refund type,
  // including an out-of-range value, is sent as "A". Numbers go through std::to_string, so an
  // lQuantity of 3 is sent as "3".
  return common::Guard("QVClientTfsSave", "BuildPacket", lErrorCode_, strErrorMessage_, 1, [&] {
    // No error of the record builder is left to report here: a failure can
    // only be a runtime one.
    return BuildRecord(
        {
            PayloadFields::DateOrToday(strTransactionDate),
            PayloadFields::TimeOrNow(strTransactionTime),
            "T",
            lRefundType == QVTFSRECEIPT_RT_CASH ? "C" : "A",
            strCurrencyCode,
            strPurchaseAmount,
            strVatAmount,
            strAdminFee,
            strRefundAmount,
            strProductDescription,
            std::to_string(lQuantity),
            strTouristName,
            strUserRefText1,
            strUserRefText2,
            strShopNumber,
            strFormNumber,
            "U",
            std::to_string(lTransactionReference),
            strFormNumber2,
            strVatRate,
            std::to_string(lTfServiceId),
            strDeskId,
            strOperation,
            strTokenValue,
            strOperatorId,
        },
        common::kUnexpectedFailureCode, "QVClientTfsSave.BuildPacket() Failed - ", payload,
        lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientTfsSave::BreakOutPacket(const std::string& payload) {
  return common::Guard("QVClientTfsSave", "BreakOutPacket", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> f;
    // Needs at least two fields. On a short or unsplittable answer, SplitAnswer sets the code and
    // message from the four constants and nothing below runs, so the verdict and form number stay
    // as they were.
    if (SplitAnswer(payload, 2, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                    lErrorCode_, strErrorMessage_) != 0)
      return 1;
    // The save verdict uses "U" for authorised, unlike the receipt answer's "A". Any other letter
    // gives NONE and still returns 0; for example, "U,F7" gives AUTHORISED and form number "F7".
    lResponseCode_ = f[0] == "U"   ? QVTFSSAVE_RC_AUTHORISED
                     : f[0] == "D" ? QVTFSSAVE_RC_DECLINED
                                   : QVTFSSAVE_RC_NONE;
    // Overwrites the input field, so a later SaveTransaction on the same object sends the switch's
    // form number unless the caller sets it again.
    strFormNumber = f[1];
    return 0;
  });
}

int32_t QVClientTfsSave::SaveTransaction() {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildPacket(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPacket(payload); };
  // Both steps write the same error slots passed here, so the caller reads one code and message
  // whichever stage failed.
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTfsSave>& QVClientTfsSave::Members() {
  using namespace platform::automation;
  using C = QVClientTfsSave;
  // A function-local static, built once on first use and shared by every object. Its entries
  // follow the type-library order, not the packet order.
  static const MemberTable<C> table = {
      Method<&C::SaveTransaction>("SaveTransaction"),
      platform::automation::Property<&C::strTransactionDate>("strTransactionDate"),
      platform::automation::Property<&C::strTransactionTime>("strTransactionTime"),
      platform::automation::Property<&C::lRefundType>("lRefundType"),
      platform::automation::Property<&C::strCurrencyCode>("strCurrencyCode"),
      platform::automation::Property<&C::strPurchaseAmount>("strPurchaseAmount"),
      platform::automation::Property<&C::strVatAmount>("strVatAmount"),
      platform::automation::Property<&C::strAdminFee>("strAdminFee"),
      platform::automation::Property<&C::strRefundAmount>("strRefundAmount"),
      platform::automation::Property<&C::strProductDescription>("strProductDescription"),
      platform::automation::Property<&C::lQuantity>("lQuantity"),
      platform::automation::Property<&C::strTouristName>("strTouristName"),
      platform::automation::Property<&C::strShopNumber>("strShopNumber"),
      platform::automation::Property<&C::strFormNumber>("strFormNumber"),
      platform::automation::Property<&C::lTransactionReference>("lTransactionReference"),
      platform::automation::Property<&C::strUserRefText1>("strUserRefText1"),
      platform::automation::Property<&C::strUserRefText2>("strUserRefText2"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      platform::automation::Property<&C::strFormNumber2>("strFormNumber2"),
      platform::automation::Property<&C::strVatRate>("strVatRate"),
      platform::automation::Property<&C::lTfServiceId>("lTfServiceId"),
      platform::automation::Property<&C::strDeskId>("strDeskId"),
      platform::automation::Property<&C::strOperation>("strOperation"),
      platform::automation::Property<&C::strTokenValue>("strTokenValue"),
      platform::automation::Property<&C::strOperatorId>("strOperatorId"),
  };
  return table;
}

// ---- QVClientTfsReceiptInfo ----

int32_t QVClientTfsReceiptInfo::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientTfsReceiptInfo", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // Needs at least 18 fields. Fields are copied only after SplitAnswer succeeds, so a failed
        // answer leaves every result from the last success in place.
        if (SplitAnswer(payload, 18, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        strTransactionDate_ = f[0];
        strTransactionTime_ = f[1];
        // f[2] carries nothing that is used.
        lRefundType_ = f[3] == "C" ? QVTFSRECEIPT_RT_CASH : QVTFSRECEIPT_RT_CREDITCARD;
        strCurrencyCode_ = f[4];
        strPurchaseAmount_ = f[5];
        strVatAmount_ = f[6];
        strAdminFee_ = f[7];
        strRefundAmount_ = f[8];
        strProductDescription_ = f[9];
        lQuantity_ = SafeCLng(f[10]);
        strTouristName_ = f[11];
        strShopNumber_ = f[12];
        strFormNumber_ = f[13];
        // "A" gives AUTHORISED, "C" gives CANCELLED, and anything else gives NONE. The letter "C"
        // means cash in field 3 but cancelled here.
        lResponseCode_ = f[14] == "A"   ? QVTFSRECEIPT_RC_AUTHORISED
                         : f[14] == "C" ? QVTFSRECEIPT_RC_CANCELLED
                                        : QVTFSRECEIPT_RC_NONE;
        lTransactionReference_ = SafeCLng(f[15]);
        strUserRefText1_ = f[16];
        strUserRefText2_ = f[17];
        return 0;
      });
}

int32_t QVClientTfsReceiptInfo::ReceiptInfo(const std::string& strClientID,
                                            const std::string& strFormNumber) {
  FrameSteps steps;
  // The two fields are joined without quoting: one that holds a separator
  // would shift the switch's fields, so it is refused.
  steps.build_payload = [&](std::string& payload) {
    // The form number is checked before the client id, so when both hold a separator the error
    // names the form number. RefuseUnquoted sets the error, and its result becomes the build
    // step's result.
    if (!JoinableUnquoted(strFormNumber))
      return RefuseUnquoted("QVClientTfsReceiptInfo", "ReceiptInfo", "Form number", lErrorCode_,
                            strErrorMessage_);
    if (!JoinableUnquoted(strClientID))
      return RefuseUnquoted("QVClientTfsReceiptInfo", "ReceiptInfo", "Client id", lErrorCode_,
                            strErrorMessage_);
    // The form number comes first, the reverse of the parameter order: form "F7" and client "C1"
    // give "F7,C1".
    payload = strFormNumber + "," + strClientID;
    return 0;
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTfsReceiptInfo>& QVClientTfsReceiptInfo::Members() {
  using namespace platform::automation;
  using C = QVClientTfsReceiptInfo;
  // Every result is read-only here because only BreakOutPayload fills them.
  static const MemberTable<C> table = {
      Method<&C::ReceiptInfo>("ReceiptInfo"),
      ReadOnly<&C::strTransactionDate>("strTransactionDate"),
      ReadOnly<&C::strTransactionTime>("strTransactionTime"),
      ReadOnly<&C::lRefundType>("lRefundType"),
      ReadOnly<&C::strCurrencyCode>("strCurrencyCode"),
      ReadOnly<&C::strPurchaseAmount>("strPurchaseAmount"),
      ReadOnly<&C::strVatAmount>("strVatAmount"),
      ReadOnly<&C::strAdminFee>("strAdminFee"),
      ReadOnly<&C::strRefundAmount>("strRefundAmount"),
      ReadOnly<&C::strProductDescription>("strProductDescription"),
      ReadOnly<&C::lQuantity>("lQuantity"),
      ReadOnly<&C::strTouristName>("strTouristName"),
      ReadOnly<&C::strShopNumber>("strShopNumber"),
      ReadOnly<&C::strFormNumber>("strFormNumber"),
      ReadOnly<&C::lTransactionReference>("lTransactionReference"),
      ReadOnly<&C::strUserRefText1>("strUserRefText1"),
      ReadOnly<&C::strUserRefText2>("strUserRefText2"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

// ---- QVClientTfsConfirm ----

int32_t QVClientTfsConfirm::BuildPayLoad(QVTFSCONFIRM_CONFIRMTYPE lConfirmType,
                                         const std::string& strClientID,
                                         const std::string& strFormNumber, std::string& payload) {
  return common::Guard("QVClientTfsConfirm", "BuildPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
    // The record is form number, client id, then "A" for AUTHORISE or "C" for any other value,
    // including an out-of-range one. Unlike ReceiptInfo and RefundData, these fields go through
    // BuildRecord with the class's own build code rather than a separator check.
    return BuildRecord(
        {strFormNumber, strClientID, lConfirmType == QVTFSCONFIRM_CT_AUTHORISE ? "A" : "C"},
        kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
  });
}

int32_t QVClientTfsConfirm::BreakOutPayLoad(const std::string& payload) {
  return common::Guard(
      "QVClientTfsConfirm", "BreakOutPayLoad", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // At least three fields are needed, yet only the third is read.
        if (SplitAnswer(payload, 3, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        lTransactionReference_ = SafeCLng(f[2]);
        return 0;
      });
}

int32_t QVClientTfsConfirm::ConfirmTransaction(QVTFSCONFIRM_CONFIRMTYPE lConfirmType,
                                               const std::string& strClientID,
                                               const std::string& strFormNumber) {
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    return BuildPayLoad(lConfirmType, strClientID, strFormNumber, payload);
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayLoad(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTfsConfirm>& QVClientTfsConfirm::Members() {
  using namespace platform::automation;
  using C = QVClientTfsConfirm;
  // Only the method, the two error members and the transaction reference are reachable late bound.
  static const MemberTable<C> table = {
      Method<&C::ConfirmTransaction>("ConfirmTransaction"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lTransactionReference>("lTransactionReference"),
  };
  return table;
}

// ---- QVClientTfsRefundData ----

int32_t QVClientTfsRefundData::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientTfsRefundData", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // Needs at least four fields. The first picks the calculation type and the next three are
        // kept as text; for example, "1,R,2.50,20" gives TYPE02, admin fee "2.50" and VAT rate
        // "20".
        if (SplitAnswer(payload, 4, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        // The wire digit is one less than the calculation type.
        lCalculationType_ = f[0] == "0"   ? QVTFSREFUNDDATA_CT_TYPE01
                            : f[0] == "1" ? QVTFSREFUNDDATA_CT_TYPE02
                                          : QVTFSREFUNDDATA_CT_NONE;
        strRefundField_ = f[1];
        strAdminFee_ = f[2];
        strVatRate_ = f[3];
        return 0;
      });
}

int32_t QVClientTfsRefundData::RefundData(const std::string& strPurchaseAmount,
                                          const std::string& strRefundId) {
  FrameSteps steps;
  // The two fields are joined without quoting: one that holds a separator
  // would shift the switch's fields, so it is refused.
  steps.build_payload = [&](std::string& payload) {
    // Same separator rule as ReceiptInfo: the purchase amount is checked first, then the refund
    // id, and they are joined in that order, so "100.00" and "R5" give "100.00,R5".
    if (!JoinableUnquoted(strPurchaseAmount))
      return RefuseUnquoted("QVClientTfsRefundData", "RefundData", "Purchase amount", lErrorCode_,
                            strErrorMessage_);
    if (!JoinableUnquoted(strRefundId))
      return RefuseUnquoted("QVClientTfsRefundData", "RefundData", "Refund id", lErrorCode_,
                            strErrorMessage_);
    payload = strPurchaseAmount + "," + strRefundId;
    return 0;
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTfsRefundData>& QVClientTfsRefundData::Members() {
  using namespace platform::automation;
  using C = QVClientTfsRefundData;
  static const MemberTable<C> table = {
      Method<&C::RefundData>("RefundData"),     ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),   ReadOnly<&C::lCalculationType>("lCalculationType"),
      ReadOnly<&C::strAdminFee>("strAdminFee"), ReadOnly<&C::strVatRate>("strVatRate"),
  };
  return table;
}

}  // namespace qvclient
