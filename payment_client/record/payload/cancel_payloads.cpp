// The cancel request and response, and the receipt information of a past
// transaction.
#include "common/failure.h"
#include "common/trim_spaces.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

// These are the field counts SplitFields asks for. A cancel response needs three fields and any
// fields past the third are ignored; receipt info needs 77, so 76 fields fail.
constexpr int16_t kCancelResponseFields = 3;
constexpr int16_t kReceiptInfoFields = 77;

// Field 0 of the cancel response: the cancellation went online ("O" in
// either letter case) or stayed local.
constexpr char kWentOnline[] = "O";
// Written for every auth source except online authorisation, so a voice authorisation goes out as
// N.
constexpr char kStayedLocal[] = "N";

// Only a whole field of O or o counts as online, so ON, N and an empty field all mean the
// cancellation stayed local.
bool WentOnline(std::string_view field) {
  return field == "O" || field == "o";
}

// The transaction types of the receipt information: the payment and
// gratuity letters are not among them.
struct TypeLetter {
  std::string_view letter;
  QVTRANSINFO_TRANSTYPES type;
  bool cancelled;
};
// The lookup compares whole letters, with case mattering, and the first matching row wins. Most
// types appear twice, as a plain letter and as a cancelled one, for example A for a sale and H for
// a cancelled sale.
constexpr TypeLetter kReceiptTypeLetters[] = {
    {"A", QVTRANSINFO_TT_SALE, false},        {"B", QVTRANSINFO_TT_SWC, false},
    {"C", QVTRANSINFO_TT_CASHADV, false},     {"D", QVTRANSINFO_TT_PREAUTHSALE, false},
    {"E", QVTRANSINFO_TT_FINALSALE, false},   {"F", QVTRANSINFO_TT_REFUND, false},
    {"G", QVTRANSINFO_TT_CHEQUEAUTH, false},  {"N", QVTRANSINFO_TT_PREAUTHREFUND, false},
    {"O", QVTRANSINFO_TT_FINALREFUND, false}, {"H", QVTRANSINFO_TT_SALE, true},
    {"I", QVTRANSINFO_TT_SWC, true},          {"J", QVTRANSINFO_TT_CASHADV, true},
    {"K", QVTRANSINFO_TT_CHEQUEAUTH, true},   {"L", QVTRANSINFO_TT_REFUND, true},
    {"M", QVTRANSINFO_TT_PREAUTHSALE, true},  {"P", QVTRANSINFO_TT_PREAUTHREFUND, true},
};

// An unknown letter keeps the record's type; the flag is cleared either way.
void SetReceiptTransactionType(QVClientTransInfo& t, std::string_view letter) {
  // The flag is cleared before the search, so a letter that is not found, such as Y, keeps the
  // record's type but marks it not cancelled.
  t.bTransactionCancelled = false;
  for (const TypeLetter& row : kReceiptTypeLetters) {
    if (row.letter == letter) {
      t.lTransactionType = row.type;
      t.bTransactionCancelled = row.cancelled;
      return;
    }
  }
}

}  // namespace

// The request is only the reference number as decimal text, for example 98765 gives "98765" and -5
// gives "-5". The lambda's result is returned through common::Guard, which is given the error
// members and 1 as the failure result.
int32_t TQVPayLoadPacket::BuildQvCancelRequest(const QVClientTransInfo& t, std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BuildQvCancelRequest", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  strPacket = DecimalText(t.lTransRefNo);
                                  return 0;
                                });
}

int32_t TQVPayLoadPacket::BreakOutQvCancelResponse(QVClientTransInfo& t,
                                                   const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutQvCancelResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f;
        // When SplitFields fails, its own error code and text stand, and the early return leaves t
        // untouched, so a failed break-out changes nothing.
        if (SplitFields(strPacket, kCancelResponseFields, kCancelResponseSplit,
                        kCancelResponseShort, f) != 0)
          return 1;
        // The source is a choice between two values, so any field 0 other than O or o gives
        // device-generated authorisation.
        t.lAuthSource = WentOnline(f[0]) ? QVTRANSINFO_AS_ONLINEAUTH : QVTRANSINFO_AS_DEVICEGENAUTH;
        // The referral number and the message are trimmed, so a quoted " 0800 " is stored as 0800.
        t.strRefTelNo = common::TrimSpaces(f[1]);
        t.strMessage = common::TrimSpaces(f[2]);
        return 0;
      });
}

int32_t TQVPayLoadPacket::BuildQvCancelResponse(const QVClientTransInfo& t,
                                                std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvCancelResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> f(kCancelResponseFields);
        // Only the two auth sources that break-out can produce survive a round trip through this
        // field, because every non-online source is written as N and reads back as
        // device-generated.
        f[0] = t.lAuthSource == QVTRANSINFO_AS_ONLINEAUTH ? kWentOnline : kStayedLocal;
        f[1] = t.strRefTelNo;
        f[2] = t.strMessage;
        // The three fields are joined without a build table; in the tests a record with a referral
        // number and message gives "O,0800123,AUTHORISED".
        return JoinFields(f, std::nullopt, strPacket);
      });
}

int32_t TQVPayLoadPacket::BreakOutQvReceiptInfoResponse(QVClientTransInfo& t,
                                                        const std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BreakOutQvReceiptInfoResponse", error_code_,
                                error_message_, 1, [&]() -> int32_t {
                                  std::vector<std::string> f;
                                  // All 77 fields must be present. Field 36 holds the print
                                  // options and is read last, and field 75 is never read.
                                  if (SplitFields(strPacket, kReceiptInfoFields, kReceiptInfoSplit,
                                                  kReceiptInfoShort, f) != 0)
                                    return 1;
                                  // Text fields are copied as they are, without trimming; only the
                                  // fields passed to a helper or a CodeTables lookup are
                                  // converted.
                                  t.strTransactionDate = f[0];
                                  t.strTransactionTime = f[1];
                                  SetReceiptTransactionType(t, f[2]);
                                  t.lDataEntry = CodeTables::GetDataEntryTypeID(f[3]);
                                  t.lTransactionMode = CodeTables::GetTransModeTypeID(f[4]);
                                  t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[5]);
                                  t.strISOCode = f[6];
                                  // Numeric fields go through NumberFromSwitch, which gives 0 for
                                  // text that is not a number, such as 12A.
                                  t.lCurrencyExponent = NumberFromSwitch(f[7]);
                                  t.strDccCurrCode = f[8];
                                  t.lDccCurrencyExponent = NumberFromSwitch(f[9]);
                                  t.strExchangeRate = f[10];
                                  t.strSaleAmount = f[11];
                                  t.strCashAmount = f[12];
                                  t.strGratuity = f[13];
                                  t.strDccAmount = f[14];
                                  t.lDccStatus = CodeTables::GetDccStatusTypeID(f[15]);
                                  t.strPAN = f[16];
                                  // A start date of 0000 means there is none and is stored empty,
                                  // while other text, even 000, is copied.
                                  t.strStartDate = StartDateFromSwitch(f[17]);
                                  t.strExpiryDate = f[18];
                                  t.strIssueNo = f[19];
                                  t.strAddressDigits = f[20];
                                  t.strUserRef1 = f[21];
                                  t.strUserRef2 = f[22];
                                  t.strUserRef3 = f[23];
                                  t.strUserRef4 = f[24];
                                  t.strScheme = f[25];
                                  t.strTerminalID = f[26];
                                  t.strEmvApplicationIdentifier = f[27];
                                  t.strEmvTransCryptogram = f[28];
                                  t.strEmvTvr = f[29];
                                  t.strAuthCode = f[30];
                                  t.strMessage = f[31];
                                  // The auth source and response code come from their code tables:
                                  // in the tests 2 gives voice authorisation and R gives referred.
                                  t.lAuthSource = CodeTables::GetAuthSourceTypeID(f[32]);
                                  t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[33]);
                                  t.strRefTelNo = f[34];
                                  t.strMerchantNo = f[35];
                                  t.lCV2ResponseCode = CodeTables::GetCV2ResponseTypeID(f[37]);
                                  t.lAVSResponseCode = CodeTables::GetAVSResponseTypeID(f[38]);
                                  t.strCV2AVSRespMessage = f[39];
                                  t.strEmvApplicationLabel = f[40];
                                  t.strEmvPreferredApplicationLabel = f[41];
                                  t.strCardHolderName = f[42];
                                  // The short verification table is used here, so a letter it does
                                  // not hold, such as D, gives 0.
                                  t.lCustomerVerification =
                                      CodeTables::GetShortCustomerVerificationTypeID(f[43]);
                                  t.strEmvPanSequenceNo = f[44];
                                  t.lTransRefNo = NumberFromSwitch(f[45]);
                                  t.strEmvTsi = f[46];
                                  t.strEmvCvmr = f[47];
                                  t.strEmvCryptogramTransType = f[48];
                                  t.strEmvCid = f[49];
                                  t.strEmvResponseCode = f[50];
                                  t.strEmvCryptogramAmount = f[51];
                                  t.strEmvTerminalTransDate = f[52];
                                  t.strEmvAip = f[53];
                                  t.strEmvAtc = f[54];
                                  t.strEmvUnpredictableNumber = f[55];
                                  t.strEmvIad = f[56];
                                  t.strEmvAuc = f[57];
                                  t.strEmvAppVersion = f[58];
                                  t.strEmvTerminalType = f[59];
                                  t.strEmvTerminalCapabilities = f[60];
                                  t.strEmvIacDenial = f[61];
                                  t.strEmvIacOnline = f[62];
                                  t.strEmvIacDefault = f[63];
                                  t.strEmvDfName = f[64];
                                  t.strClientSequenceNumber = f[65];
                                  t.strReceiptCryptogram = f[66];
                                  t.strDccTrailor = f[67];
                                  t.strApacs30MessageNumber = f[68];
                                  t.strEmvIssuerScriptData = f[69];
                                  t.strEmvIssuerAuthData = f[70];
                                  // An offline spend of -1 means there is none and is stored
                                  // empty; other values, such as -10, are copied.
                                  t.strAvailableOfflineSpend = OfflineSpendFromSwitch(f[71]);
                                  t.strRegistrationNo = f[72];
                                  t.strCardIdentityText = f[73];
                                  t.strPetrolProductInfo = f[74];
                                  t.strBankNetReference = f[76];
                                  // The print options are read last and their result is the
                                  // method's result. An empty field sets neither receipt; in the
                                  // tests PR6:E=PL4 sets both receipts, with six and four card
                                  // digits.
                                  return SetPrintingInfo(t, f[36]);
                                });
}

}  // namespace qvclient
