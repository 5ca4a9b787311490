// The offline transaction record: one line of the offline transaction file
// per transaction completed without the switch, and the receipt cryptogram
// that its receipt prints.
//
// The record is a prefix that reads as a packet header (so readers check its
// client and merchant ids with the header code), the stored form of the save
// request (or of the fuel save request, 34 fields, for fuel and loyalty
// cards) and the transaction reference last. A fuel record therefore has 49
// fields and a card record 98; the reader tells them apart by that count.
#include "common/encryption.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/pad_extract.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

// Prefix fields 0 to 5 (header version, length, the save packet's type
// code, request, attempt, error code); the client and merchant ids follow.
constexpr char kPrefixHead[] = "1.5,0,S,Q,1,0,";
// Prefix fields 9 to 13, fixed but for field 12, the keyed hash of the card
// number (empty when there is none). Field 8 between the ids and these
// carries the card class, so that a loyalty record reads back as loyalty.
constexpr char kPrefixBeforeHash[] = ",0,0,0,";
constexpr char kPrefixAfterHash[] = ",0,";

constexpr size_t kClientIdField = 6;
constexpr size_t kMerchantIdField = 7;
constexpr size_t kCardClassField = 8;
constexpr size_t kPanHashField = 12;
// Record field 14 + k is field k of the stored save request.
constexpr size_t kPayloadStart = 14;
constexpr size_t kFuelRecordFields = 49;

// The cryptogram: every other character of the SHA-1 text, from the first.
constexpr int32_t kSha1 = 0;
constexpr int32_t kAmountWidth = 11;
constexpr size_t kCryptogramLength = 20;
constexpr size_t kPanTail = 4;
constexpr size_t kTimeToMinute = 4;

std::string LastCharacters(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

int32_t Number(const std::string& field) {
  return common::MervascoString::SafeCLng(field);
}

void SetTransactionType(QVClientTransInfo& t, const std::string& letter) {
  bool cancelled = false;
  t.lTransactionType = CodeTables::GetTransTypeID(letter, cancelled);
  t.bTransactionCancelled = cancelled;
}

// The card layout: record field 14 + k is save field k. Each field is read
// only when the record reaches it.
void ReadCardLayout(QVClientTransInfo& t, const std::vector<std::string>& f) {
  auto at = [&](size_t save_field) { return FieldIfPresent(f, kPayloadStart + save_field); };
  auto text = [&](size_t save_field, std::string& target) {
    if (const std::string* v = at(save_field)) target = *v;
  };
  auto code = [&](size_t save_field, auto& target, auto decode) {
    if (const std::string* v = at(save_field)) target = decode(*v);
  };
  text(0, t.strTransactionDate);
  text(1, t.strTransactionTime);
  if (const std::string* v = at(2)) SetTransactionType(t, *v);
  code(3, t.lDataEntry, CodeTables::GetDataEntryTypeID);
  code(4, t.lTransactionMode, CodeTables::GetTransModeTypeID);
  code(5, t.lForceOnline, CodeTables::GetForceOnlineTypeID);
  text(6, t.strISOCode);
  text(7, t.strDccCurrCode);
  text(8, t.strExchangeRate);
  text(9, t.strSaleAmount);
  text(10, t.strCashAmount);
  text(11, t.strGratuity);
  text(12, t.strDccAmount);
  code(13, t.lDccStatus, CodeTables::GetDccStatusTypeID);
  text(14, t.strPAN);
  text(15, t.strStartDate);
  text(16, t.strExpiryDate);
  text(17, t.strIssueNo);
  text(18, t.strTrack2Data);
  code(19, t.lCV2Status, CodeTables::GetCV2StatusTypeID);
  text(20, t.strCVV);
  text(21, t.strPostalCode);
  text(22, t.strAddressDigits);
  text(23, t.strUserRef1);
  text(24, t.strUserRef2);
  text(25, t.strUserRef3);
  text(26, t.strUserRef4);
  text(27, t.strScheme);
  text(28, t.strTerminalID);
  text(29, t.strMerchantNo);
  text(30, t.strAuthCode);
  text(31, t.strMessage);
  code(32, t.lAuthSource, CodeTables::GetAuthSourceTypeID);
  code(33, t.lResponseCode, CodeTables::GetResponseCodeTypeID);
  text(34, t.strCardHolderName);
  code(35, t.lCustomerVerification, CodeTables::GetShortCustomerVerificationTypeID);
  text(36, t.strEmvApplicationLabel);
  text(37, t.strEmvPreferredApplicationLabel);
  text(38, t.strEmvApplicationIdentifier);
  text(39, t.strEmvPanSequenceNo);
  text(40, t.strEmvTransCryptogram);
  text(41, t.strEmvResponseCode);
  text(42, t.strEmvCryptogramAmount);
  text(43, t.strEmvCryptogramTransType);
  text(44, t.strEmvTerminalTransDate);
  text(45, t.strEmvAip);
  text(46, t.strEmvAtc);
  text(47, t.strEmvUnpredictableNumber);
  text(48, t.strEmvTvr);
  text(49, t.strEmvIad);
  text(50, t.strEmvAuc);
  text(51, t.strEmvCid);
  text(52, t.strEmvCvmr);
  text(53, t.strEmvAppVersion);
  text(54, t.strEmvTsi);
  text(55, t.strEmvTerminalType);
  text(56, t.strEmvTerminalCapabilities);
  text(57, t.strEmvIacDenial);
  text(58, t.strEmvIacOnline);
  text(59, t.strEmvIacDefault);
  text(60, t.strEmvDfName);
  text(61, t.strClientSequenceNumber);
  code(62, t.lTfsStatus, CodeTables::GetTfsStatusTypeID);
  text(63, t.strEmvIssuerKeyIndex);
  text(64, t.strEmvRespAdditionalData);
  // Save fields 65, 66 (security attempted and result) and 71 (bank
  // network reference) are written only.
  text(67, t.strRegistrationNo);
  text(68, t.strCardIdentityText);
  text(69, t.strPetrolProductInfo);
  text(70, t.strExtraFuelInfo);
  text(72, t.strAvailableOfflineSpend);
  text(73, t.strCardHolderAuthentication);
  text(76, t.strEmvFormFactor);
}

// The fuel layout: record field 14 + k is field k of the fuel save request.
// The record has all 49 fields.
void ReadFuelLayout(QVClientTransInfo& t, const std::vector<std::string>& r) {
  const std::string* f = r.data() + kPayloadStart;
  t.strTransactionDate = f[0];
  t.strTransactionTime = f[1];
  SetTransactionType(t, f[2]);
  t.lDataEntry = CodeTables::GetDataEntryTypeID(f[3]);
  t.lTransactionMode = CodeTables::GetTransModeTypeID(f[4]);
  t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[5]);
  t.strISOCode = f[6];
  t.strSaleAmount = f[7];
  t.strPAN = f[8];
  t.strStartDate = f[9];
  t.strExpiryDate = f[10];
  t.strTrack2Data = f[11];
  t.strUserRef1 = f[12];
  t.strUserRef2 = f[13];
  t.strScheme = f[14];
  t.strTerminalID = f[15];
  t.strMerchantNo = f[16];
  t.strAuthCode = f[17];
  t.strMessage = f[18];
  t.lAuthSource = CodeTables::GetAuthSourceTypeID(f[19]);
  t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[20]);
  t.strCardHolderName = f[21];
  t.lCustomerVerification = CodeTables::GetShortCustomerVerificationTypeID(f[22]);
  t.bUnattendedDevice = f[23] == CodeTables::GetUnattendedDeviceStr(true);
  t.lPinEncryptionMethod = static_cast<QVTRANSINFO_PINENCRYPTIONMETHOD>(Number(f[24]));
  t.lPinValidation = CodeTables::GetPinValidationTypeID(f[25]);
  t.strProductRestriction = f[26];
  // "I" is written for national and international cards alike.
  t.lInternationalCard = f[27] == CodeTables::GetInternationalCardStr(QVTRANSINFO_IC_INTERNATIONAL)
                             ? QVTRANSINFO_IC_INTERNATIONAL
                             : QVTRANSINFO_IC_NATIONAL;
  t.lOdometerReading = Number(f[28]);
  t.strRegistrationNo = f[29];
  t.strCardIdentityText = f[30];
  t.lHoursEngineRun = Number(f[31]);
  t.strPin = f[32];
  t.strPetrolProductInfo = f[33];
}

}  // namespace

void TQVPayLoadPacket::GenerateReceiptCryptogram(QVClientTransInfo& t) {
  t.strReceiptCryptogram.clear();
  const std::optional<int32_t> total = TotalAmount(t);
  if (!total) return;
  const std::string text =
      LastCharacters(t.strPAN, kPanTail) +
      CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled) +
      common::PadExtract().PadString(DecimalText(*total), common::PadExtract::kZerosLeft,
                                     kAmountWidth) +
      t.strTransactionDate + t.strTransactionTime.substr(0, kTimeToMinute) +
      CodeTables::GetResponseCodeLetter(t.lResponseCode);
  std::string hash;
  if (common::TEncryption().GenerateHash(kSha1, text, hash) != 0) return;
  if (hash.size() < 2 * kCryptogramLength) return;
  std::string cryptogram;
  for (size_t i = 0; i < 2 * kCryptogramLength; i += 2) cryptogram += hash[i];
  t.strReceiptCryptogram = cryptogram;
}

int32_t TQVPayLoadPacket::BuildQvCsvPacket(QVClientTransInfo& t,
                                           const TQVExtraPacketData* oExtraInfo,
                                           std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildQvCsvPacket", error_code_, error_message_, 1, [&]() -> int32_t {
        if (oExtraInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
        const QVClientParms* parms = QVClient::State().oParms.get();
        if (parms == nullptr) throw common::RuntimeFailure("Object variable not set");
        GenerateReceiptCryptogram(t);
        std::string payload;
        const bool fuel_layout =
            t.lCardClass != QVTRANSINFO_CC_CREDITDEBIT && !parms->bUseAuthPacketForFuel;
        const int32_t built = fuel_layout ? BuildQvPetrolSaveRequest(t, payload, true)
                                          : BuildQvSaveRequest(t, payload, oExtraInfo, true);
        if (built != 0) return 1;
        strPacket = kPrefixHead + oExtraInfo->strClientID + "," + oExtraInfo->strMerchantID + "," +
                    DecimalText(t.lCardClass) + kPrefixBeforeHash + oExtraInfo->strStoredPanHash +
                    kPrefixAfterHash + payload + "," + DecimalText(t.lTransRefNo);
        return 0;
      });
}

int32_t TQVPayLoadPacket::BreakOutQvCsvPacket(QVClientTransInfo& t, const std::string& strPacket,
                                              TQVExtraPacketData* oExtraInfo) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutQvCsvPacket", error_code_, error_message_, 1, [&]() -> int32_t {
        if (oExtraInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
        std::vector<std::string> f;
        if (SplitFields(strPacket, 1, kQvCsvSplit, kQvCsvSplit, f) != 0) return 1;
        const bool fuel_layout = f.size() == kFuelRecordFields;
        // Records written before the prefix carried the class hold "0" there.
        const std::string* stored_class = FieldIfPresent(f, kCardClassField);
        if (stored_class != nullptr && *stored_class == DecimalText(QVTRANSINFO_CC_LOYALTY)) {
          t.lCardClass = QVTRANSINFO_CC_LOYALTY;
        } else {
          t.lCardClass = fuel_layout ? QVTRANSINFO_CC_PETROL : QVTRANSINFO_CC_CREDITDEBIT;
        }
        if (fuel_layout) {
          ReadFuelLayout(t, f);
        } else {
          ReadCardLayout(t, f);
        }
        if (const std::string* v = FieldIfPresent(f, kMerchantIdField))
          oExtraInfo->strMerchantID = *v;
        if (const std::string* v = FieldIfPresent(f, kClientIdField)) oExtraInfo->strClientID = *v;
        const std::string* hash = FieldIfPresent(f, kPanHashField);
        oExtraInfo->strStoredPanHash = hash != nullptr ? *hash : std::string();
        t.lTransRefNo = Number(f.back());
        return 0;
      });
}

}  // namespace qvclient
