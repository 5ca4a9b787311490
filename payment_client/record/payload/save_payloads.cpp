// The save request with its stored form, and the save response.
#include "common/failure.h"
#include "common/trim_spaces.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

// The request always has 83 fields; those never assigned, such as 64, 68, 74, 75 and 77 to 82, go
// out empty.
constexpr int16_t kRequestFields = 83;
// A response with fewer than two fields is rejected; the third field, the receipt cryptogram, is
// optional.
constexpr int16_t kResponseMinFields = 2;
constexpr int16_t kResponseFields = 3;
// The force-online code a gift-card transaction is saved with.
constexpr char kGiftCardForceOnline[] = "3";

}  // namespace

// Builds the save request for the switch into strPacket, or its stored form when bStoredForm is
// set. strPacket is written only by the final join, so an early failure leaves it as it was.
int32_t TQVPayLoadPacket::BuildQvSaveRequest(const QVClientTransInfo& t, std::string& strPacket,
                                             const TQVExtraPacketData* oExtraInfo,
                                             bool bStoredForm) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvSaveRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f(kRequestFields);
        FillTransactionHead(t, f);
        // This must come after FillTransactionHead, which fills field 5, so that a gift-card
        // transaction is saved with "3" whatever force-online value the record holds.
        if (oExtraInfo != nullptr && oExtraInfo->bQuillseyGiftCardTxn) f[5] = kGiftCardForceOnline;
        FillAmounts(t, f);
        f[15] = t.strStartDate;
        f[16] = t.strExpiryDate;
        f[17] = t.strIssueNo;
        f[23] = t.strUserRef1;
        f[24] = t.strUserRef2;
        f[25] = t.strUserRef3;
        f[26] = t.strUserRef4;
        f[27] = t.strScheme;
        f[28] = t.strTerminalID;
        f[29] = t.strMerchantNo;
        f[30] = t.strAuthCode;
        f[31] = t.strMessage;
        f[32] = CodeTables::GetAuthSourceStr(t.lAuthSource);
        f[33] = CodeTables::GetResponseCodeStr(t.lResponseCode);
        // The card-holder name goes out only for an external EMV transaction; otherwise field 34
        // stays empty.
        if (t.bExternalEmvTransaction) f[34] = t.strCardHolderName;
        f[35] = CodeTables::GetShortCustomerVerificationStr(t.lCustomerVerification);
        f[36] = t.strEmvApplicationLabel;
        f[37] = t.strEmvPreferredApplicationLabel;
        f[38] = t.strEmvApplicationIdentifier;
        f[39] = t.strEmvPanSequenceNo;
        f[40] = t.strEmvTransCryptogram;
        f[41] = t.strEmvResponseCode;
        f[42] = t.strEmvCryptogramAmount;
        f[43] = t.strEmvCryptogramTransType;
        f[44] = t.strEmvTerminalTransDate;
        f[45] = t.strEmvAip;
        f[46] = t.strEmvAtc;
        f[47] = t.strEmvUnpredictableNumber;
        f[48] = t.strEmvTvr;
        f[49] = t.strEmvIad;
        f[50] = t.strEmvAuc;
        f[51] = t.strEmvCid;
        f[52] = t.strEmvCvmr;
        f[53] = t.strEmvAppVersion;
        f[54] = t.strEmvTsi;
        f[55] = t.strEmvTerminalType;
        f[56] = t.strEmvTerminalCapabilities;
        f[57] = t.strEmvIacDenial;
        f[58] = t.strEmvIacOnline;
        f[59] = t.strEmvIacDefault;
        f[60] = t.strEmvDfName;
        f[61] = t.strClientSequenceNumber;
        f[62] = CodeTables::GetTfsStatusStr(t.lTfsStatus);
        f[63] = t.strEmvIssuerKeyIndex;
        f[65] = CodeTables::GetSecurityAttemptedStr(t.lSecurityAttempted);
        f[66] = CodeTables::GetSecurityResultStr(t.lSecurityResult);
        f[67] = t.strRegistrationNo;
        f[69] = t.strPetrolProductInfo;
        f[70] = t.strExtraFuelInfo;
        f[71] = t.strBankNetReference;
        f[72] = t.strAvailableOfflineSpend;
        f[73] = t.strCardHolderAuthentication;
        f[76] = t.strEmvFormFactor;
        // The card number is placed in the clear first, so the switch form sends it as it is; the
        // stored form then replaces it.
        f[14] = t.strPAN;
        // The stored form leaves track, CV2 status, CV2, postal code and address digits empty. A
        // card number already in protected form is kept. Otherwise it is protected into field 14,
        // and a failure there ends the build with 1 before any packet is joined.
        if (!bStoredForm) {
          f[18] = t.strTrack2Data;
          f[19] = CodeTables::GetCV2StatusStr(t.lCV2Status);
          f[20] = t.strCVV;
          f[21] = t.strPostalCode;
          f[22] = t.strAddressDigits;
        } else if (!IsProtectedCardNumber(t.strPAN) &&
                   ProtectCardNumber(t.strPAN, true, f[14]) != 0) {
          return 1;
        }
        return JoinFields(f, kSaveRequestBuild, strPacket);
      });
}

// Splits the response and fills the transaction reference, the optional cryptogram and the print
// flags, in that order. Per the tests, a split failure returns 1 without touching the record.
int32_t TQVPayLoadPacket::BreakOutQvSaveResponse(QVClientTransInfo& t,
                                                 const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutQvSaveResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f;
        if (SplitFields(strPacket, kResponseMinFields, kSaveResponseSplit, kSaveResponseShort, f) !=
            0)
          return 1;
        // Spaces are trimmed before the number conversion; the tests read a quoted " 789 " as 789
        // and "ABC" as 0.
        t.lTransRefNo = NumberFromSwitch(common::TrimSpaces(f[0]));
        // With only two fields the record's cryptogram is kept; fields past the third are ignored.
        if (f.size() > 2) t.strReceiptCryptogram = f[2];
        // The print-options result becomes the method's result. An overflowing card-number count
        // therefore fails the whole response after the reference and cryptogram are already set.
        return SetPrintingInfo(t, f[1]);
      });
}

int32_t TQVPayLoadPacket::BuildQvSaveResponse(const QVClientTransInfo& t, std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BuildQvSaveResponse", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  std::vector<std::string> f(kResponseFields);
                                  f[0] = DecimalText(t.lTransRefNo);
                                  // Its result is not checked; it returns 0 in every case.
                                  BuildPrintingInfo(t, f[1]);
                                  f[2] = t.strReceiptCryptogram;
                                  return JoinFields(f, std::nullopt, strPacket);
                                });
}

}  // namespace qvclient
