// QVClientCardEnquiry: what the card in hand is and what may be done with it,
// asked before the authorisation. The switch answers (packet type 5), or the
// offline card configuration when the client is offline or answers keyed and
// swiped cards locally; a fuel card's answer then goes through the fuel-card
// checks. The readers interpret the bitmaps the last answer left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVCARDENQUIRY_TRANSACTIONMODE : int32_t {
  QVCARDENQUIRY_TM_CUSTOMERPRESENT = 0,
  QVCARDENQUIRY_TM_MAILORDER = 1,
  QVCARDENQUIRY_TM_ECOMMERCE = 2,
  QVCARDENQUIRY_TM_CONTINUOUSORDER = 3,
};

enum QVCARDENQUIRY_DATAENTRY : int32_t {
  QVCARDENQUIRY_DE_KEYED = 0,
  QVCARDENQUIRY_DE_SWIPED = 1,
  QVCARDENQUIRY_DE_DIPPED = 2,
  QVCARDENQUIRY_DE_TAPPED = 3,
};

enum QVCARDENQUIRY_CARDCLASS : int32_t {
  QVCARDENQUIRY_CC_SINGLEPURPOSE = 0,
  QVCARDENQUIRY_CC_CREDIT = 1,
  QVCARDENQUIRY_CC_DEBIT = 2,
  QVCARDENQUIRY_CC_ATM = 3,
  QVCARDENQUIRY_CC_PETROL = 4,
  QVCARDENQUIRY_CC_LOYALTY = 5,
  QVCARDENQUIRY_CC_GIFTCARD = 6,
  QVCARDENQUIRY_CC_TOPUP = 7,
};

enum QVCARDENQUIRY_ALLOWEDTRANSACTIONS : int32_t {
  QVCARDENQUIRY_AT_SALE = 0,
  QVCARDENQUIRY_AT_SALEWCASH = 1,
  QVCARDENQUIRY_AT_CASHADV = 2,
  QVCARDENQUIRY_AT_PREAUTHSALE = 3,
  QVCARDENQUIRY_AT_FINALSALE = 4,
  QVCARDENQUIRY_AT_REFUND = 5,
  QVCARDENQUIRY_AT_PREAUTHREFUND = 6,
  QVCARDENQUIRY_AT_FINALREFUND = 7,
  QVCARDENQUIRY_AT_CHEQUEAUTH = 8,
  QVCARDENQUIRY_AT_PAYMENT = 9,
};

enum QVCARDENQUIRY_DATAFIELDS : int32_t {
  QVCARDENQUIRY_DF_EXIPRYDATE = 0,
  QVCARDENQUIRY_DF_STARTDATE = 1,
  QVCARDENQUIRY_DF_ISSUENO = 2,
  QVCARDENQUIRY_DF_CV2 = 3,
  QVCARDENQUIRY_DF_POSTCODE = 4,
  QVCARDENQUIRY_DF_ADDRESSNUMBER = 5,
  QVCARDENQUIRY_DF_REFERENCETEXT1 = 6,
  QVCARDENQUIRY_DF_REFERENCETEXT2 = 7,
  QVCARDENQUIRY_DF_REFERENCETEXT3 = 8,
  QVCARDENQUIRY_DF_REFERENCETEXT4 = 9,
};

enum QVCARDENQUIRY_PETROLDATAFIELDS : int32_t {
  QVCARDENQUIRY_PDF_EXIPRYDATE = 0,
  QVCARDENQUIRY_PDF_STARTDATE = 1,
  QVCARDENQUIRY_PDF_REGNUMBER = 2,
  QVCARDENQUIRY_PDF_ODOMETERREADING = 3,
  QVCARDENQUIRY_PDF_PINENTRYBYTILL = 4,
  QVCARDENQUIRY_PDF_PRODUCTVALIDATION = 5,
  QVCARDENQUIRY_PDF_PRODUCTRESTRICTION = 6,
  QVCARDENQUIRY_PDF_INTERNATIONALCARD = 7,
  QVCARDENQUIRY_PDF_CARDIDENTITY = 8,
  QVCARDENQUIRY_PDF_CARDIDENTITYENTRY = 9,
  QVCARDENQUIRY_PDF_REFERENCETEXT1 = 10,
  QVCARDENQUIRY_PDF_REFERENCETEXT2 = 11,
  QVCARDENQUIRY_PDF_HOURSENGINERUN = 12,
  QVCARDENQUIRY_PDF_SUPPLEMENTARYID = 13,
};

enum QVCARDENQUIRY_REQUIREMENTTYPE : int32_t {
  QVCARDENQUIRY_RT_NOTREQUIRED = 0,
  QVCARDENQUIRY_RT_REQUIRED = 1,
  QVCARDENQUIRY_RT_OPTIONAL = 2,
};

enum QVCARDENQUIRY_LASTTRANSACTIONRESPONSE : int32_t {
  QVCARDENQUIRY_LTR_NONE = 0,
  QVCARDENQUIRY_LTR_AUTHORISED = 1,
  QVCARDENQUIRY_LTR_REFERRED = 2,
  QVCARDENQUIRY_LTR_DECLINED = 3,
};

enum QVCARDENQUIRY_ODOMETERREADING : int32_t {
  QVCARDENQUIRY_ODMR_MILES = 0,
  QVCARDENQUIRY_ODMR_KILOMETERS = 1,
};

enum QVCARDENQUIRY_PINENCRYPTIONMETHOD : int32_t {
  QVCARDENQUIRY_PIN_NONE = 0,
  QVCARDENQUIRY_PIN_METHOD1 = 1,
  QVCARDENQUIRY_PIN_METHOD2 = 2,
  QVCARDENQUIRY_PIN_METHOD3 = 3,
  QVCARDENQUIRY_PIN_METHOD4 = 4,
  QVCARDENQUIRY_PIN_OTHER = 5,
};

enum QVCARDENQUIRY_CARDPROPERTIES : int32_t {
  QVCARDENQUIRY_CP_INTERNATIONALCARD = 0,
  QVCARDENQUIRY_CP_BUNKERCARD = 1,
  QVCARDENQUIRY_CP_PRINTBUNKERTOTAL = 2,
};

class QVClientCardEnquiry {
 public:
  static constexpr std::string_view kClassName = "QVClientCardEnquiry";

  // Failures of the enquiry, each logged before "CARD ENQUIRY FAILED".
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientCardEnquiry", "CardEnquiry"),
      .failure_class = kClassName,
      .failure_method = "CardEnquiry",
      .offline = OfflineRule::kOwnAnswer,
  };

  // CardEnquiry's results besides 0 and 1.
  static constexpr int32_t kSwipeOnTill = 2;
  static constexpr int32_t kInsertOnPinPad = 4;
  // The switch's errors behind them.
  static constexpr int32_t kSwipeOnTillError = 12100;
  static constexpr int32_t kSmartCardSilentError = 15000;
  static constexpr int32_t kInsertOnPinPadError = 16800;

  static constexpr int32_t kTokenOfflineCode = 30258;
  static constexpr std::string_view kTokenOfflineText =
      "Token transaction not allowed in offline mode";
  static constexpr int32_t kBuildCode = 30025;
  static constexpr std::string_view kBuildText = "Error building card enquiry payload packet";
  static constexpr int32_t kSplitCode = 30026;
  static constexpr std::string_view kSplitText =
      "Error breaking out card enquiry response payload packet";
  static constexpr int32_t kFieldCountCode = 30027;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in card enquiry response payload packet";

  // Log lines.
  static constexpr std::string_view kRequestLinePrefix = "ABOUT TO SEND CARD ENQUIRY REQUEST: ";
  static constexpr std::string_view kSwipeOnTillLine =
      "CARD ENQUIRY RESPONSE : Card must be swiped on till";
  static constexpr std::string_view kInsertOnPinPadLine =
      "CARD ENQUIRY RESPONSE : Card is a chip card and must be inserted on PED";
  static constexpr std::string_view kFailedLine = "CARD ENQUIRY FAILED";
  static constexpr std::string_view kSucceededLinePrefix = "CARD ENQUIRY SUCCEEDED. Card Scheme=";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientCardEnquiry>& Members();

  // 0 the card is known and the properties hold the answer; 1 failure; 2
  // swipe the card on the till; 4 insert it in the PIN entry device. An
  // offline answer may pass on other results of the offline request.
  int32_t CardEnquiry(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                      const std::string& strCardNumber, const std::string& strTrackData,
                      QVCARDENQUIRY_DATAENTRY lDataEntryType, QVCARDENQUIRY_CARDCLASS lCardClass);

  // The readers of the last answer; none fails.
  bool IsTransactionTypeAllowed(QVCARDENQUIRY_ALLOWEDTRANSACTIONS lTransactionType) const;
  QVCARDENQUIRY_REQUIREMENTTYPE DataFieldRequirement(QVCARDENQUIRY_DATAFIELDS lDataField) const;
  QVCARDENQUIRY_REQUIREMENTTYPE PetrolDataFieldRequirement(
      QVCARDENQUIRY_PETROLDATAFIELDS lDataField) const;
  int32_t IssueNumberLength() const;
  int32_t CV2NumberLength() const;
  bool ReferenceText1Numeric() const;
  bool ReferenceText3Numeric() const;
  bool ReferenceText4Numeric() const;
  bool ReferenceText2Numeric() const;
  QVCARDENQUIRY_ODOMETERREADING OdometerReadingUnit() const;
  QVCARDENQUIRY_PINENCRYPTIONMETHOD PinEncryptionMethod() const;
  // Passed by reference as the type library has it; never changed.
  bool CardProperty(QVCARDENQUIRY_CARDPROPERTIES& lProperty) const;

  // The answer of the last CardEnquiry.
  int32_t lAllowedTransactions() const { return lAllowedTransactions_; }
  int32_t lDataFields() const { return lDataFields_; }
  const std::string& strCardNumber() const { return strCardNumber_; }
  const std::string& strExpiryDate() const { return strExpiryDate_; }
  const std::string& strStartDate() const { return strStartDate_; }
  QVCARDENQUIRY_CARDCLASS lCardClass() const { return lCardClass_; }
  const std::string& strIssueNo() const { return strIssueNo_; }
  const std::string& strSchemeName() const { return strSchemeName_; }
  const std::string& strCardHolderName() const { return strCardHolderName_; }
  const std::string& strCurrencies() const { return strCurrencies_; }
  const std::string& strDCCCurrencies() const { return strDCCCurrencies_; }
  int32_t lLastTransactionRefNo() const { return lLastTransactionRefNo_; }
  const std::string& strLastTransactionDate() const { return strLastTransactionDate_; }
  const std::string& strLastTransactionTime() const { return strLastTransactionTime_; }
  QVCARDENQUIRY_LASTTRANSACTIONRESPONSE lLastTransactionResponse() const {
    return lLastTransactionResponse_;
  }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strLastDateOfCardUse() const { return strLastDateOfCardUse_; }
  const std::string& strEmvApplicationIdentifier() const { return strEmvApplicationIdentifier_; }
  const std::string& strEmvApplicationLabel() const { return strEmvApplicationLabel_; }
  const std::string& strEmvPreferredApplicationLabel() const {
    return strEmvPreferredApplicationLabel_;
  }
  QVCARDENQUIRY_DATAENTRY lDataEntry() const { return lDataEntry_; }
  const std::string& strTrackData() const { return strTrackData_; }
  const std::string& strPetrolProductRestriction() const { return strPetrolProductRestriction_; }
  const std::string& strSupplementaryId() const { return strSupplementaryId_; }
  const std::string& strRegistration() const { return strRegistration_; }

  // The request line of an enquiry, card number and track masked.
  static std::string RequestLine(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                 const std::string& strCardNumber, const std::string& strTrackData,
                                 QVCARDENQUIRY_DATAENTRY lDataEntryType);
  // The request record: 0, or 1 with the error set.
  int32_t BuildPayLoad(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                       const std::string& strCardNumber, const std::string& strTrackData,
                       QVCARDENQUIRY_DATAENTRY lDataEntryType, QVCARDENQUIRY_CARDCLASS lCardClass,
                       std::string& strPayLoad);
  // Reads the switch's answer into the properties: 0, or 1 with the error
  // set and the properties as they were.
  int32_t BreakOutPayLoad(const std::string& strPayLoad);

 private:
  void LogCardEnquiryRequest(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                             const std::string& strCardNumber, const std::string& strTrackData,
                             QVCARDENQUIRY_DATAENTRY lDataEntryType);
  // The answer of the offline card configuration: 0 answered, 1 failure
  // with the error set, or the offline request's own result.
  int32_t OfflineCardEnquiry(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                             const std::string& strCardNumber, const std::string& strTrackData,
                             QVCARDENQUIRY_DATAENTRY lDataEntryType,
                             QVCARDENQUIRY_CARDCLASS lCardClass);
  // The fuel-card checks of the answer: 0, or 1 with the error set.
  int32_t FuelCardEnquiry(const std::string& strCardNumber, const std::string& strTrackData,
                          QVCARDENQUIRY_DATAENTRY lDataEntryType);

  int32_t lAllowedTransactions_ = 0;
  int32_t lDataFields_ = 0;
  std::string strCardNumber_;
  std::string strExpiryDate_;
  std::string strStartDate_;
  QVCARDENQUIRY_CARDCLASS lCardClass_ = QVCARDENQUIRY_CC_SINGLEPURPOSE;
  std::string strIssueNo_;
  std::string strSchemeName_;
  std::string strCardHolderName_;
  std::string strCurrencies_;
  std::string strDCCCurrencies_;
  int32_t lLastTransactionRefNo_ = 0;
  std::string strLastTransactionDate_;
  std::string strLastTransactionTime_;
  QVCARDENQUIRY_LASTTRANSACTIONRESPONSE lLastTransactionResponse_ = QVCARDENQUIRY_LTR_NONE;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  std::string strLastDateOfCardUse_;
  std::string strEmvApplicationIdentifier_;
  std::string strEmvApplicationLabel_;
  std::string strEmvPreferredApplicationLabel_;
  QVCARDENQUIRY_DATAENTRY lDataEntry_ = QVCARDENQUIRY_DE_KEYED;
  std::string strTrackData_;
  std::string strPetrolProductRestriction_;
  std::string strSupplementaryId_;
  std::string strRegistration_;
  // Bits 1 international card, 2 bunker card, 4 print the bunker total;
  // 4 to 64 also name the PIN encryption method.
  int32_t lCardFlags_ = 0;
};

}  // namespace qvclient
