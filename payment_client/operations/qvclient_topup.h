// Mobile phone top-ups through the switch, sold in two steps:
// QVClientTopUpEnquiry asks what a top-up card allows and which top-up
// options the till may offer; QVClientTopupAuthorisation authorises the
// option chosen and reads the references and texts to print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/trans_info_enums.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVTOPUP_DATAENTRY : int32_t {
  QVTOPUP_DE_KEYED = 0,
  QVTOPUP_DE_SWIPED = 1,
};

enum QVTOPUP_ALLOWEDTRANSACTIONS : int32_t {
  QVTOPUP_AT_SALE = 0,
  QVTOPUP_AT_REFUND = 1,
};

enum QVTOPUPENQUIRY_DATAFIELDS : int32_t {
  QVTOPUPENQUIRY_DF_EXIPRYDATE = 0,
};

enum QVTOPUPENQUIRY_REQUIREMENTTYPE : int32_t {
  QVTOPUPENQUIRY_RT_NOTREQUIRED = 0,
  QVTOPUPENQUIRY_RT_REQUIRED = 1,
  QVTOPUPENQUIRY_RT_OPTIONAL = 2,
};

enum QVTOPUPENQUIRY_TOPUPPROVIDER : int32_t {
  QVTOPUPENQUIRY_TP_PAYPOINT = 0,
  QVTOPUPENQUIRY_TP_PAYZONE = 1,
  QVTOPUPENQUIRY_TP_ETOPUP = 2,
};

enum QVTOPUPAUTH_TOPUPPROVIDER : int32_t {
  QVTOPUPAUTH_TP_PAYPOINT = 0,
  QVTOPUPAUTH_TP_PAYZONE = 1,
  QVTOPUPAUTH_TP_ETOPUP = 2,
};

enum QVTOPUPAUTH_PAYMENTMETHOD : int32_t {
  QVTOPUPAUTH_PM_CASH = 0,
  QVTOPUPAUTH_PM_EFT = 1,
  QVTOPUPAUTH_PM_CHEQUE = 2,
};

class QVClientTopUpEnquiry {
 public:
  // An enquiry moves no value: a lost link may send it again.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTopUpEnquiry", "TopupEnquiry"),
      .failure_class = "QVClientTopupEnquiry",
      .failure_method = "TopupEnquiry",
  };

  static constexpr int32_t kBuildCode = 30204;
  static constexpr std::string_view kBuildText = "Error building topup enquiry payload packet";
  static constexpr int32_t kSplitCode = 30205;
  static constexpr std::string_view kSplitText =
      "Error breaking out topup enquiry response payload packet";
  static constexpr int32_t kFieldCountCode = 30206;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in topup enquiry response payload packet";

  // The most options an answer may give; more fail as inconsistent lists.
  static constexpr size_t kMaxOptions = 1000;

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientTopUpEnquiry>& Members();

  // 0 success, 1 failure.
  int32_t TopupEnquiry(const std::string& strCardNumber, const std::string& strTrackData,
                       QVTOPUP_DATAENTRY lDataEntryType, QVTOPUPENQUIRY_TOPUPPROVIDER lProvider);
  // Whether the last answer allows a sale or a refund; false for any other
  // value.
  bool IsTransactionTypeAllowed(QVTOPUP_ALLOWEDTRANSACTIONS lTransactionType) const;
  // Whether the last answer wants the expiry date.
  QVTOPUPENQUIRY_REQUIREMENTTYPE DataFieldRequirement(QVTOPUPENQUIRY_DATAFIELDS lDataField) const;
  // The option at lOptionIndex (from 0). An index outside the list changes
  // none of the three outputs and reports nothing.
  void GetOptionDetail(int32_t& lOptionIndex, int32_t& lOptionId, std::string& strOptionText,
                       int32_t& lOptionValue) const;

  // The request record: 0, or 1 with the error set.
  int32_t BuildPayLoad(const std::string& strCardNumber, const std::string& strTrackData,
                       QVTOPUP_DATAENTRY lDataEntryType, QVTOPUPENQUIRY_TOPUPPROVIDER lProvider,
                       std::string& payload);
  // Reads an answer: the ten properties of its fields, then the options.
  // 0, or 1 with the error set.
  int32_t BreakOutPayLoad(const std::string& payload);
  // Builds the options from the values, ids and texts of an answer; they
  // replace the old options only on success. 0, or 1 with the error set.
  int32_t PopulateOptionsStructure(const std::string& strValues, const std::string& strIds,
                                   const std::string& strTexts);
  // The values of a range "<start>-<end>,<step>" as decimal texts: none
  // for a text that is no range or a step of 0, at most kMaxOptions + 1,
  // and those found before a value passes the 32-bit range.
  static std::vector<std::string> ExpandOptionRange(const std::string& strRange);
  // The items of a list separated by ":" (none for an empty text).
  static std::vector<std::string> SplitOptionList(const std::string& strList);

  int32_t lAllowedTransactions() const { return lAllowedTransactions_; }
  int32_t lDataFields() const { return lDataFields_; }
  const std::string& strCardNumber() const { return strCardNumber_; }
  const std::string& strExpiryDate() const { return strExpiryDate_; }
  const std::string& strPhoneCompany() const { return strPhoneCompany_; }
  const std::string& strSchemeName() const { return strSchemeName_; }
  const std::string& strBalanceInfo1() const { return strBalanceInfo1_; }
  const std::string& strBalanceInfo2() const { return strBalanceInfo2_; }
  const std::string& strCurrencies() const { return strCurrencies_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  int32_t lOptionCount() const { return lOptionCount_; }
  const std::string& strTrackData() const { return strTrackData_; }

 private:
  struct Option {
    int32_t id = 0;
    std::string text;
    int32_t value = 0;
  };

  int32_t lAllowedTransactions_ = 0;
  int32_t lDataFields_ = 0;
  std::string strCardNumber_;
  std::string strTrackData_;
  std::string strExpiryDate_;
  std::string strPhoneCompany_;
  std::string strSchemeName_;
  std::string strBalanceInfo1_;
  std::string strBalanceInfo2_;
  std::string strCurrencies_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  int32_t lOptionCount_ = 0;
  std::vector<Option> options_;
};

class QVClientTopupAuthorisation {
 public:
  // A top-up moves value: a request that may have reached the switch is
  // never sent a second time.
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientTopupAuthorisation", "TopupAuth"),
      .failure_class = "QVClientTopupAuthorisation",
      .failure_method = "TopupAuth",
      .may_resend = false,
  };

  static constexpr int32_t kBuildCode = 30207;
  static constexpr std::string_view kBuildText =
      "Error building topup authorisation payload packet";
  static constexpr int32_t kSplitCode = 30208;
  static constexpr std::string_view kSplitText =
      "Error breaking out topup authorisation response payload packet";
  static constexpr int32_t kFieldCountCode = 30209;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in topup authorisation response payload packet";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientTopupAuthorisation>& Members();

  // 0: the switch answered and the answer was understood (whether the
  // top-up was authorised is lResponseCode()); 1 failure.
  int32_t TopupAuth(const std::string& strCardNumber, const std::string& strTrackData,
                    const std::string& strExpiryDate, QVTOPUP_DATAENTRY lDataEntryType,
                    QVTOPUP_ALLOWEDTRANSACTIONS lTransType, const std::string& strCurrCode,
                    int32_t lAmount, int32_t lOptionId, QVTOPUPAUTH_TOPUPPROVIDER lProvider,
                    QVTOPUPAUTH_PAYMENTMETHOD lPaymentMethod,
                    const std::string& strAcquirerTransRefNo);

  // The request record: 0, or 1 with the error set.
  int32_t BuildPayLoad(const std::string& strCardNumber, const std::string& strTrackData,
                       const std::string& strExpiryDate, QVTOPUP_DATAENTRY lDataEntryType,
                       QVTOPUP_ALLOWEDTRANSACTIONS lTransType, const std::string& strCurrCode,
                       int32_t lAmount, int32_t lOptionId, QVTOPUPAUTH_TOPUPPROVIDER lProvider,
                       QVTOPUPAUTH_PAYMENTMETHOD lPaymentMethod,
                       const std::string& strAcquirerTransRefNo, std::string& payload);
  // Reads an answer into the results: 0, or 1 with the error set and the
  // results as they were.
  int32_t BreakOutPayLoad(const std::string& payload);

  int32_t lQVTransReferenceNo() const { return lQVTransReferenceNo_; }
  const std::string& strAcquirerTransRefNo() const { return strAcquirerTransRefNo_; }
  const std::string& strCardNumber() const { return strCardNumber_; }
  const std::string& strExpiryDate() const { return strExpiryDate_; }
  const std::string& strAuthCode() const { return strAuthCode_; }
  const std::string& strAuthMessage1() const { return strAuthMessage1_; }
  const std::string& strAuthMessage2() const { return strAuthMessage2_; }
  QVTRANSINFO_AUTHSOURCE lAuthSource() const { return lAuthSource_; }
  QVTRANSINFO_RESPONSECODE lResponseCode() const { return lResponseCode_; }
  const std::string& strPhoneNumber() const { return strPhoneNumber_; }
  const std::string& strMerchantNo() const { return strMerchantNo_; }
  const std::string& strTerminalID() const { return strTerminalID_; }
  const std::string& strPhoneCompany() const { return strPhoneCompany_; }
  const std::string& strSchemeName() const { return strSchemeName_; }
  const std::string& strOption() const { return strOption_; }
  const std::string& strOptionDescription() const { return strOptionDescription_; }
  const std::string& strSuccessTrailer() const { return strSuccessTrailer_; }
  const std::string& strPANPrintingInfo() const { return strPANPrintingInfo_; }
  int32_t lBalance1() const { return lBalance1_; }
  int32_t lBalance2() const { return lBalance2_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  int32_t lPayPointRefNo() const { return lPayPointRefNo_; }

 private:
  int32_t lQVTransReferenceNo_ = 0;
  std::string strAcquirerTransRefNo_;
  std::string strCardNumber_;
  std::string strExpiryDate_;
  std::string strAuthCode_;
  std::string strAuthMessage1_;
  std::string strAuthMessage2_;
  QVTRANSINFO_AUTHSOURCE lAuthSource_ = QVTRANSINFO_AS_NONE;
  QVTRANSINFO_RESPONSECODE lResponseCode_ = QVTRANSINFO_RC_NONE;
  std::string strPhoneNumber_;
  std::string strMerchantNo_;
  std::string strTerminalID_;
  std::string strPhoneCompany_;
  std::string strSchemeName_;
  std::string strOption_;
  std::string strOptionDescription_;
  std::string strSuccessTrailer_;
  std::string strPANPrintingInfo_;
  int32_t lBalance1_ = 0;
  int32_t lBalance2_ = 0;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  int32_t lPayPointRefNo_ = 0;
};

}  // namespace qvclient
