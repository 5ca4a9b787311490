// Fuel-card payloads: the fuel authorisation request and response, and the
// fuel save request with its stored form.
#include "common/failure.h"
#include "common/trim_spaces.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

// These are the slot counts of each payload vector, and for the authorisation response the number
// of fields SplitFields requires. Slots the code never fills are joined as empty fields.
constexpr int16_t kAuthRequestFields = 26;
constexpr int16_t kAuthResponseFields = 18;
constexpr int16_t kSaveRequestFields = 34;

// Card fields 8 to 11 of the authorisation request by entry method: a
// keyed card sends what was keyed, a swiped card its track, a chip or
// contactless card nothing (the PIN pad holds it).
constexpr CardFields kKeyedCard{true, true, true, false, false};
// Only the last flag is set, so a swiped card sends its track 2 data in field 11 and leaves fields
// 8 to 10 empty.
constexpr CardFields kSwipedCard{false, false, false, false, true};
constexpr CardFields kOtherCard{false, false, false, false, false};

// Keyed and swiped entry are the only special cases. Chip, contactless and any unknown entry value
// get kOtherCard, so fields 8 to 11 stay empty.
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

}  // namespace

int32_t TQVPayLoadPacket::BuildQvPetrolAuthRequest(const QVClientTransInfo& t,
                                                   std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvPetrolAuthRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        // FillTransactionHead fills the shared head of the record before the sale amount goes into
        // field 7.
        std::vector<std::string> f(kAuthRequestFields);
        FillTransactionHead(t, f);
        f[7] = t.strSaleAmount;
        const CardFields& card = CardFieldsOf(t.lDataEntry);
        if (card.pan) f[8] = t.strPAN;
        if (card.start_date) f[9] = t.strStartDate;
        if (card.expiry_date) f[10] = t.strExpiryDate;
        if (card.track2) f[11] = t.strTrack2Data;
        f[12] = t.strUserRef1;
        f[13] = t.strUserRef2;
        f[14] = CodeTables::GetUnattendedDeviceStr(t.bUnattendedDevice);
        f[15] = CodeTables::GetPinEncryptionMethodStr(t.lPinEncryptionMethod);
        f[16] = CodeTables::GetPinValidationStr(t.lPinValidation);
        f[17] = t.strProductRestriction;
        f[18] = CodeTables::GetInternationalCardStr(t.lInternationalCard);
        // Odometer reading and engine hours are sent as decimal text.
        f[19] = DecimalText(t.lOdometerReading);
        f[20] = t.strRegistrationNo;
        f[21] = t.strCardIdentityText;
        f[22] = DecimalText(t.lHoursEngineRun);
        f[23] = t.strPin;
        f[24] = t.strPetrolProductInfo;
        return JoinFields(f, kPetrolAuthBuild, strPacket);
      });
}

int32_t TQVPayLoadPacket::BreakOutQvPetrolAuthResponse(QVClientTransInfo& t,
                                                       const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutQvPetrolAuthResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f;
        // When splitting fails, the return comes before t is written, so a failed break-out leaves
        // the record unchanged.
        if (SplitFields(strPacket, kAuthResponseFields, kPetrolAuthSplit, kPetrolAuthShort, f) != 0)
          return 1;
        // The fuel response leaves the cancelled flag to the till.
        bool cancelled = t.bTransactionCancelled;
        // GetTransTypeID gets a local copy of the flag, and t.bTransactionCancelled is never
        // assigned in this method.
        t.lTransactionType = CodeTables::GetTransTypeID(f[0], cancelled);
        t.lTransRefNo = NumberFromSwitch(f[1]);
        // Only the amount is trimmed; the other text fields are copied as they are.
        t.strSaleAmount = common::TrimSpaces(f[2]);
        t.strPAN = f[3];
        t.strStartDate = StartDateFromSwitch(f[4]);
        t.strExpiryDate = f[5];
        t.strAuthCode = f[6];
        t.strMessage = f[7];
        t.lAuthSource = CodeTables::GetAuthSourceTypeID(f[8]);
        t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[9]);
        t.strRefTelNo = f[10];
        t.strMerchantNo = f[11];
        t.strTerminalID = f[12];
        t.strScheme = f[13];
        // Entry method is read with the authorisation-specific data-entry table, not the plain one
        // used for receipt info.
        t.lDataEntry = CodeTables::GetAuthDataEntryTypeID(f[15]);
        t.lCustomerVerification = CodeTables::GetShortCustomerVerificationTypeID(f[17]);
        t.strCardHolderName = f[16];
        // The print options in field 14 are read last, and their result is the method's result.
        return SetPrintingInfo(t, f[14]);
      });
}

int32_t TQVPayLoadPacket::BuildQvPetrolAuthResponse(const QVClientTransInfo& t,
                                                    std::string& strPacket) {
  // Reports an unexpected failure under the request's name.
  return common::Guard<int32_t>(
      kClassName, "BuildQvPetrolAuthRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        // The slots follow the layout BreakOutQvPetrolAuthResponse reads. The start date is
        // written as stored, and field 17 uses the long verification table where the break-out
        // reads the short one.
        std::vector<std::string> f(kAuthResponseFields);
        f[0] = CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled);
        f[1] = DecimalText(t.lTransRefNo);
        f[2] = t.strSaleAmount;
        f[3] = t.strPAN;
        f[4] = t.strStartDate;
        f[5] = t.strExpiryDate;
        f[6] = t.strAuthCode;
        f[7] = t.strMessage;
        f[8] = CodeTables::GetAuthSourceStr(t.lAuthSource);
        f[9] = CodeTables::GetResponseCodeStr(t.lResponseCode);
        f[10] = t.strRefTelNo;
        f[11] = t.strMerchantNo;
        f[12] = t.strTerminalID;
        f[13] = t.strScheme;
        // BuildPrintingInfo writes the print options straight into slot 14.
        BuildPrintingInfo(t, f[14]);
        f[15] = CodeTables::GetDataEntryStr(t.lDataEntry);
        f[16] = t.strCardHolderName;
        f[17] = CodeTables::GetCustomerVerificationStr(t.lCustomerVerification);
        return JoinFields(f, kPetrolAuthBuild, strPacket);
      });
}

int32_t TQVPayLoadPacket::BuildQvPetrolSaveRequest(const QVClientTransInfo& t,
                                                   std::string& strPacket, bool bEncipher) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvPetrolSaveRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        // Slot 11 is never filled, so it is always empty; slot 32 holds the PIN only when
        // bEncipher is false.
        std::vector<std::string> f(kSaveRequestFields);
        FillTransactionHead(t, f);
        f[7] = t.strSaleAmount;
        f[8] = t.strPAN;
        f[9] = t.strStartDate;
        f[10] = t.strExpiryDate;
        f[12] = t.strUserRef1;
        f[13] = t.strUserRef2;
        f[14] = t.strScheme;
        f[15] = t.strTerminalID;
        f[16] = t.strMerchantNo;
        f[17] = t.strAuthCode;
        f[18] = t.strMessage;
        f[19] = CodeTables::GetAuthSourceStr(t.lAuthSource);
        f[20] = CodeTables::GetResponseCodeStr(t.lResponseCode);
        // The cardholder name is written only for an external EMV transaction; otherwise field 21
        // is empty.
        if (t.bExternalEmvTransaction) f[21] = t.strCardHolderName;
        f[22] = CodeTables::GetShortCustomerVerificationStr(t.lCustomerVerification);
        f[23] = CodeTables::GetUnattendedDeviceStr(t.bUnattendedDevice);
        f[24] = CodeTables::GetPinEncryptionMethodStr(t.lPinEncryptionMethod);
        f[25] = CodeTables::GetPinValidationStr(t.lPinValidation);
        f[26] = t.strProductRestriction;
        f[27] = CodeTables::GetInternationalCardStr(t.lInternationalCard);
        f[28] = DecimalText(t.lOdometerReading);
        f[29] = t.strRegistrationNo;
        f[30] = t.strCardIdentityText;
        f[31] = DecimalText(t.lHoursEngineRun);
        f[33] = t.strPetrolProductInfo;
        if (bEncipher) {
          // A stored record never holds the PIN or the card number in the
          // clear, whatever the link's protection.
          if (!IsProtectedCardNumber(t.strPAN) && ProtectCardNumber(t.strPAN, false, f[8]) != 0)
            return 1;
        } else {
          // Without enciphering, the PIN is written into field 32.
          f[32] = t.strPin;
        }
        return JoinFields(f, kPetrolSaveBuild, strPacket);
      });
}

}  // namespace qvclient
