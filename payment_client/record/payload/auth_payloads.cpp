// The card authorisation: the request to the switch, its response, and the
// response built from the record for the log.
#include "common/failure.h"
#include "common/trim_spaces.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

// The vector starts with this many empty strings, so any request slot that no step assigns is sent
// empty.
constexpr int16_t kRequestFields = 64;
// The split must give this many fields, and BreakOutQvAuthResponse indexes them up to f[44].
// BuildQvAuthResponse fills only slots 0 to 35 of its vector and leaves the rest empty.
constexpr int16_t kResponseFields = 45;

// Card fields 14 to 18 of the request by entry method: a keyed card sends
// what was keyed, a swiped card only its track, a chip or contactless card
// the track with the start date and issue number.
constexpr CardFields kKeyedCard{true, true, true, true, false};
constexpr CardFields kSwipedCard{false, false, false, false, true};
constexpr CardFields kOtherCard{false, true, false, true, true};

// Returns a reference to a namespace-scope constant, which outlives the call. Every entry method
// other than keyed and swiped gets kOtherCard, and so does any value outside the enumeration.
const CardFields& CardFieldsOf(int32_t lDataEntry) {
  switch (lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
      return kKeyedCard;
    case QVTRANSINFO_DE_SWIPED:
      return kSwipedCard;
    default:
      return kOtherCard;
  }
}

// The entry letter of the response built from the record: anything but
// keyed, swiped, tapped and none is sent as dipped.
std::string ResponseEntryLetter(int32_t lDataEntry) {
  switch (lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
    case QVTRANSINFO_DE_SWIPED:
    case QVTRANSINFO_DE_TAPPED:
    case QVTRANSINFO_DE_NONE:
      return CodeTables::GetDataEntryStr(lDataEntry);
    default:
      // For example, a value outside the entry table, such as 9, is written here as "D", where
      // GetDataEntryStr alone would write an empty field.
      return CodeTables::GetDataEntryStr(QVTRANSINFO_DE_DIPPED);
  }
}

// Keeps the record's value when the switch sends none.
void SetUnlessEmpty(std::string& target, const std::string& field) {
  // A non-empty field overwrites the target. An empty field leaves whatever the record held before
  // the response arrived.
  if (!field.empty()) target = field;
}

}  // namespace

// The record is taken non-const because a non-blank CVV raises lCV2Status in the caller's record,
// and that change remains after the call.
int32_t TQVPayLoadPacket::BuildQvAuthRequest(QVClientTransInfo& t, std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BuildQvAuthRequest", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  std::vector<std::string> f(kRequestFields);
                                  FillTransactionHead(t, f);
                                  FillAmounts(t, f);
                                  const CardFields& card = CardFieldsOf(t.lDataEntry);
                                  // Each card slot that CardFieldsOf does not select stays empty.
                                  // For example, a swiped card sends only f[18], its track.
                                  if (card.pan) f[14] = t.strPAN;
                                  if (card.start_date) f[15] = t.strStartDate;
                                  if (card.expiry_date) f[16] = t.strExpiryDate;
                                  if (card.issue_no) f[17] = t.strIssueNo;
                                  if (card.track2) f[18] = t.strTrack2Data;
                                  // A CVV made only of spaces leaves lCV2Status as the caller set
                                  // it, while any other CVV forces it to PROVIDED. f[20] still
                                  // carries strCVV untrimmed.
                                  if (!common::TrimSpaces(t.strCVV).empty())
                                    t.lCV2Status = QVTRANSINFO_CV2STATUS_PROVIDED;
                                  f[19] = CodeTables::GetCV2StatusStr(t.lCV2Status);
                                  f[20] = t.strCVV;
                                  f[21] = t.strPostalCode;
                                  f[22] = t.strAddressDigits;
                                  f[23] = t.strUserRef1;
                                  f[24] = t.strUserRef2;
                                  f[25] = t.strUserRef3;
                                  f[26] = t.strUserRef4;
                                  f[27] = t.strScheme;
                                  f[28] = t.strTerminalID;
                                  f[29] = DecimalText(t.lApacs30MessageNumber);
                                  f[30] = t.strEmvApplicationIdentifier;
                                  f[31] = t.strEmvPanSequenceNo;
                                  f[32] = t.strEmvTransCryptogram;
                                  f[33] = t.strEmvCryptogramTransType;
                                  f[34] = t.strEmvAip;
                                  f[35] = t.strEmvAtc;
                                  f[36] = t.strEmvUnpredictableNumber;
                                  f[37] = t.strEmvTvr;
                                  f[38] = t.strEmvIad;
                                  f[39] = t.strEmvCid;
                                  f[40] = t.strEmvCvmr;
                                  f[41] = t.strEmvAppVersion;
                                  f[42] = t.strEmvTerminalType;
                                  f[43] = t.strClientSequenceNumber;
                                  f[44] = t.strCardHolderAuthentication;
                                  // These two codes are only ever written. A value outside their
                                  // tables leaves its slot empty.
                                  f[45] = CodeTables::GetSecurityAttemptedStr(t.lSecurityAttempted);
                                  f[46] = CodeTables::GetSecurityResultStr(t.lSecurityResult);
                                  f[47] = t.strAuthenticationTransId;
                                  f[48] = t.strECommerceIndicator;
                                  f[49] = CodeTables::GetTfsStatusStr(t.lTfsStatus);
                                  f[50] = t.strEmvIssuerKeyIndex;
                                  f[51] = t.strCardHolderName;
                                  f[52] = t.strRegistrationNo;
                                  f[54] = t.strPetrolProductInfo;
                                  f[55] = t.strExtraFuelInfo;
                                  f[56] = CodeTables::GetPinValidationStr(t.lPinValidation);
                                  f[58] = t.strEmvTerminalCapabilities;
                                  f[59] = t.strAvailableOfflineSpend;
                                  f[61] = t.strEmvFormFactor;
                                  f[62] = t.strEmvCustExclusiveData;
                                  // The joined packet goes out through strPacket, and JoinFields's
                                  // return value is what the lambda hands back to Guard.
                                  return JoinFields(f, kAuthRequestBuild, strPacket);
                                });
}

int32_t TQVPayLoadPacket::BreakOutQvAuthResponse(QVClientTransInfo& t,
                                                 const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutQvAuthResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f;
        // On a failed split the record is left untouched, because no field of t is assigned before
        // this check.
        if (SplitFields(strPacket, kResponseFields, kAuthResponseSplit, kAuthResponseShort, f) != 0)
          return 1;
        // GetTransTypeID only ever sets the flag, so it is cleared first. Without this, a plain
        // type read into a record that was previously cancelled would stay marked as cancelled.
        t.bTransactionCancelled = false;
        t.lTransactionType = CodeTables::GetTransTypeID(f[0], t.bTransactionCancelled);
        t.lTransRefNo = NumberFromSwitch(f[1]);
        // Only the two amounts are trimmed; every other text field is stored exactly as sent.
        t.strSaleAmount = common::TrimSpaces(f[2]);
        t.strCashAmount = common::TrimSpaces(f[3]);
        t.strPAN = f[4];
        t.strStartDate = StartDateFromSwitch(f[5]);
        t.strExpiryDate = f[6];
        t.strIssueNo = f[7];
        t.strAuthCode = f[8];
        t.strMessage = f[9];
        // An empty digit reads as device-generated (1), and an unknown digit reads as 0.
        t.lAuthSource = CodeTables::GetAuthSourceTypeID(f[10]);
        t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[11]);
        t.strRefTelNo = f[12];
        t.strMerchantNo = f[13];
        t.strTerminalID = f[14];
        t.strScheme = f[15];
        t.lCV2ResponseCode = CodeTables::GetCV2ResponseTypeID(f[17]);
        t.lAVSResponseCode = CodeTables::GetAVSResponseTypeID(f[18]);
        t.strCV2AVSRespMessage = f[19];
        t.strEmvPanSequenceNo = f[27];
        // Any letter missing from the auth table, including "D" and the empty field, reads as
        // dipped.
        t.lDataEntry = CodeTables::GetAuthDataEntryTypeID(f[20]);
        t.lCustomerVerification = CodeTables::GetCustomerVerificationTypeID(f[26]);
        // Labels, TVR, CVMR and TSI keep the record's earlier values when the switch sends an
        // empty field; the other fields are overwritten whether empty or not.
        SetUnlessEmpty(t.strEmvApplicationLabel, f[21]);
        SetUnlessEmpty(t.strEmvPreferredApplicationLabel, f[22]);
        t.strEmvApplicationIdentifier = f[23];
        t.strEmvTransCryptogram = f[24];
        t.strCardHolderName = f[25];
        t.strEmvIssuerAuthData = f[28];
        t.strEmvIssuerScriptData = f[29];
        t.strEmvResponseCode = f[30];
        t.strEmvRespAdditionalData = f[31];
        SetUnlessEmpty(t.strEmvTvr, f[32]);
        SetUnlessEmpty(t.strEmvCvmr, f[33]);
        SetUnlessEmpty(t.strEmvTsi, f[34]);
        t.strReceiptCryptogram = f[35];
        t.strApacs30MessageNumber = f[36];
        t.strPanHash = f[37];
        // "1", the code written for no status, reads back as 0.
        t.lDccStatus = CodeTables::GetDccStatusTypeID(f[39]);
        t.strToken = f[40];
        t.strBankNetReference = f[41];
        t.strAvailableOfflineSpend = OfflineSpendFromSwitch(f[42]);
        t.strCardHolderAuthentication = f[43];
        t.strReceiptData = f[44];
        // The printing information in f[16] is handled last, so its result becomes the method's
        // result even though every other field has already been written to t.
        return SetPrintingInfo(t, f[16]);
      });
}

int32_t TQVPayLoadPacket::BuildQvAuthResponse(const QVClientTransInfo& t, std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvAuthResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f(kResponseFields);
        // A cancelled record writes the cancelled letters. For example, type 5 when cancelled is
        // written "H", which BreakOutQvAuthResponse reads back as type 1.
        f[0] = CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled);
        f[1] = DecimalText(t.lTransRefNo);
        f[2] = t.strSaleAmount;
        f[3] = t.strCashAmount;
        f[4] = t.strPAN;
        f[5] = t.strStartDate;
        f[6] = t.strExpiryDate;
        f[7] = t.strIssueNo;
        f[8] = t.strAuthCode;
        f[9] = t.strMessage;
        // No source (0) is written as "6", which BreakOutQvAuthResponse reads back as 6, not 0.
        f[10] = CodeTables::GetAuthSourceStr(t.lAuthSource);
        f[11] = CodeTables::GetResponseCodeStr(t.lResponseCode);
        f[12] = t.strRefTelNo;
        f[13] = t.strMerchantNo;
        f[14] = t.strTerminalID;
        f[15] = t.strScheme;
        // BuildPrintingInfo writes slot 16 in place, and its result is not checked here.
        BuildPrintingInfo(t, f[16]);
        f[17] = CodeTables::GetCV2ResponseStr(t.lCV2ResponseCode);
        f[18] = CodeTables::GetAVSResponseStr(t.lAVSResponseCode);
        f[19] = t.strCV2AVSRespMessage;
        f[20] = ResponseEntryLetter(t.lDataEntry);
        f[21] = t.strEmvApplicationLabel;
        f[22] = t.strEmvPreferredApplicationLabel;
        f[23] = t.strEmvApplicationIdentifier;
        f[24] = t.strEmvTransCryptogram;
        f[25] = t.strCardHolderName;
        f[26] = CodeTables::GetCustomerVerificationStr(t.lCustomerVerification);
        f[27] = t.strEmvPanSequenceNo;
        f[28] = t.strEmvIssuerAuthData;
        f[29] = t.strEmvIssuerScriptData;
        f[30] = t.strEmvResponseCode;
        f[31] = t.strEmvRespAdditionalData;
        f[32] = t.strEmvTvr;
        f[33] = t.strEmvCvmr;
        f[34] = t.strEmvTsi;
        // Slots 36 to 44 stay empty, so the message number, PAN hash, token and the later response
        // values are not carried in this built response.
        f[35] = t.strReceiptCryptogram;
        // A response whose join fails is reported, not returned broken.
        return JoinFields(f, kAuthRequestBuild, strPacket);
      });
}

}  // namespace qvclient
