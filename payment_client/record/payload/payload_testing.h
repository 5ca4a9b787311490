// Fixtures of the payload tests: a record with a distinct value in every
// field a layout carries, checkers that compare a payload or a record field
// by field against a table with a reason for each row, and the shared
// configuration for one test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"

namespace qvclient::testing {

// One card sale as a till and the switch fill it. Every text differs from
// every other, so a value in the wrong field shows.
inline QVClientTransInfo SaleRecord(QVTRANSINFO_DATAENTRY entry) {
  QVClientTransInfo t;
  t.lDataEntry = entry;
  t.strTransactionDate = "20240131";
  t.strTransactionTime = "235959";
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.lForceOnline = QVTRANSINFO_FO_FORCE;
  t.strISOCode = "826";
  t.strDccCurrCode = "978";
  t.strExchangeRate = "1.1734";
  t.strSaleAmount = "1250";
  t.strCashAmount = "500";
  t.strGratuity = "75";
  t.strDccAmount = "1467";
  t.lDccStatus = QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER;
  t.strPAN = "4929123456789012";
  t.strStartDate = "0122";
  t.strExpiryDate = "1227";
  t.strIssueNo = "02";
  t.strTrack2Data = "4929123456789012=27121011234567890";
  t.strCVV = "321";
  t.lCV2Status = QVTRANSINFO_CV2STATUS_PROVIDED;
  t.strPostalCode = "AB1 2CD";
  t.strAddressDigits = "12";
  t.strUserRef1 = "REF1";
  t.strUserRef2 = "REF2";
  t.strUserRef3 = "REF3";
  t.strUserRef4 = "REF4";
  t.strScheme = "VISA";
  t.strTerminalID = "T0001";
  t.strMerchantNo = "M123";
  t.lApacs30MessageNumber = 17;
  t.strEmvApplicationIdentifier = "A0000000031010";
  t.strEmvApplicationLabel = "VISA CREDIT";
  t.strEmvPreferredApplicationLabel = "VISA PREF";
  t.strEmvPanSequenceNo = "01";
  t.strEmvTransCryptogram = "9F26AB";
  t.strEmvCryptogramTransType = "00";
  t.strEmvCryptogramAmount = "1750";
  t.strEmvTerminalTransDate = "240131";
  t.strEmvAip = "5800";
  t.strEmvAtc = "0042";
  t.strEmvUnpredictableNumber = "1A2B3C4D";
  t.strEmvTvr = "0000008000";
  t.strEmvIad = "06010A03A0";
  t.strEmvAuc = "FF00";
  t.strEmvCid = "80";
  t.strEmvCvmr = "420300";
  t.strEmvAppVersion = "008C";
  t.strEmvTsi = "E800";
  t.strEmvTerminalType = "22";
  t.strEmvTerminalCapabilities = "E0F8C8";
  t.strEmvIacDenial = "IACD";
  t.strEmvIacOnline = "IACO";
  t.strEmvIacDefault = "IACF";
  t.strEmvDfName = "DFNAME";
  t.strEmvIssuerKeyIndex = "07";
  t.strEmvFormFactor = "FF01";
  t.strEmvCustExclusiveData = "CED1";
  t.strEmvIssuerAuthData = "IAD91";
  t.strEmvIssuerScriptData = "71AB";
  t.strEmvResponseCode = "00";
  t.strEmvRespAdditionalData = "RAD";
  t.strClientSequenceNumber = "000123";
  t.strCardHolderAuthentication = "CAVV1";
  t.lSecurityAttempted = QVTRANSINFO_SEC_SSLVBV;
  t.lSecurityResult = QVTRANSINFO_SECRES_AUTHSUCCESSFUL;
  t.strAuthenticationTransId = "XID9";
  t.strECommerceIndicator = "05";
  t.lTfsStatus = QVTRANSINFO_TFS_ACCEPTEDBYOPERATOR;
  t.strCardHolderName = "J SMITH";
  t.bExternalEmvTransaction = true;
  t.strRegistrationNo = "AB12CDE";
  t.strPetrolProductInfo = "P1";
  t.strExtraFuelInfo = "X1";
  t.strProductRestriction = "PR";
  t.strCardIdentityText = "CID-TEXT";
  t.strPin = "1234";
  t.lOdometerReading = 56789;
  t.lHoursEngineRun = 321;
  t.lInternationalCard = QVTRANSINFO_IC_NATIONAL;
  t.lPinEncryptionMethod = QVTRANSINFO_PIN_METHOD3;
  t.lPinValidation = QVTRANSINFO_PV_BYTILL;
  t.bUnattendedDevice = true;
  t.strAvailableOfflineSpend = "10000";
  // The switch's answer.
  t.lTransRefNo = 98765;
  t.strAuthCode = "AUTH42";
  t.strMessage = "AUTHORISED";
  t.lAuthSource = QVTRANSINFO_AS_ONLINEAUTH;
  t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  t.strRefTelNo = "0800123";
  t.lCV2ResponseCode = QVTRANSINFO_CV2RESP_MATCHED;
  t.lAVSResponseCode = QVTRANSINFO_AVSRESP_PARTIALMATCH;
  t.strCV2AVSRespMessage = "CV2 OK";
  t.lCustomerVerification = QVTRANSINFO_CV_OFFLINEPIN;
  t.strReceiptCryptogram = "RC1";
  t.strApacs30MessageNumber = "0017";
  t.strPanHash = "HASH";
  t.strToken = "TOK1";
  t.strBankNetReference = "BNR1";
  t.strReceiptData = "RD1";
  // Receipt print flags of "PR4:E:S=PR4".
  t.bPrintMerchantReceipt = true;
  t.iMCPANChars = 4;
  t.bMCRJustify = true;
  t.bMCPrintExpDate = true;
  t.bMCPrintSignatureLine = true;
  t.bPrintCustomerReceipt = true;
  t.iCCPANChars = 4;
  t.bCCRJustify = true;
  return t;
}

inline std::vector<std::string> Fields(const std::string& payload) {
  std::vector<std::string> fields;
  int16_t count = 0;
  common::CSVRecord csv;
  EXPECT_EQ(csv.BreakOutFields(fields, count, payload), 0) << payload;
  return fields;
}

// One expected field of a built payload.
struct FieldRow {
  size_t field;
  std::string value;
  const char* why;
};

// The payload has exactly `count` fields, those of `rows` as given and
// every other one empty.
inline void ExpectFields(const std::string& payload, size_t count,
                         std::initializer_list<FieldRow> rows) {
  const std::vector<std::string> fields = Fields(payload);
  ASSERT_EQ(fields.size(), count) << payload;
  std::vector<bool> listed(count);
  for (const FieldRow& row : rows) {
    ASSERT_LT(row.field, count) << row.why;
    listed[row.field] = true;
    EXPECT_EQ(fields[row.field], row.value) << "field " << row.field << ": " << row.why;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!listed[i]) {
      EXPECT_EQ(fields[i], "") << "field " << i << " is not sent";
    }
  }
}

// One expected property of a parsed record.
struct PropertyRow {
  std::string_view property;
  PropertyValue value;
  const char* why;
};

inline void ExpectProperties(const QVClientTransInfo& t, std::initializer_list<PropertyRow> rows) {
  for (const PropertyRow& row : rows) {
    const auto value = t.GetProperty(row.property);
    ASSERT_TRUE(value.has_value()) << row.property;
    EXPECT_EQ(*value, row.value) << row.property << ": " << row.why;
  }
}

// The names of the properties whose values differ.
inline std::vector<std::string> ChangedProperties(const QVClientTransInfo& before,
                                                  const QVClientTransInfo& after) {
  std::vector<std::string> changed;
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    if (p.get(before) != p.get(after)) changed.emplace_back(p.name);
  return changed;
}

// A payload of `count` fields: field i is "v<i>", except those given.
inline std::string NumberedPayload(
    size_t count, std::initializer_list<std::pair<size_t, std::string>> fields = {}) {
  std::vector<std::string> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = "v" + std::to_string(i);
  for (const auto& [index, value] : fields) values[index] = value;
  std::string payload;
  for (size_t i = 0; i < count; ++i) payload += (i ? "," : "") + values[i];
  return payload;
}

// Installs a fresh shared configuration for the life of a scope and puts
// back the one before.
class ScopedParms {
 public:
  ScopedParms() : previous_(std::move(QVClient::State().oParms)) {
    QVClient::State().oParms = std::make_unique<QVClientParms>();
  }
  ~ScopedParms() { QVClient::State().oParms = std::move(previous_); }
  ScopedParms(const ScopedParms&) = delete;
  ScopedParms& operator=(const ScopedParms&) = delete;

  QVClientParms* operator->() { return QVClient::State().oParms.get(); }

 private:
  std::unique_ptr<QVClientParms> previous_;
};

// The value of one property as text, for messages and comparisons.
inline std::string PropertyText(const QVClientTransInfo& record, std::string_view name) {
  const auto value = record.GetProperty(name);
  if (!value) return "<no such property " + std::string(name) + ">";
  return std::visit(
      [](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
          return v;
        else
          return std::to_string(v);
      },
      *value);
}

// "name=value" for every property whose value differs between two records,
// with the value it has in `after`, in interface order: a parse that wrote
// a field into the wrong property shows.
inline std::vector<std::string> Changes(const QVClientTransInfo& before,
                                        const QVClientTransInfo& after) {
  std::vector<std::string> changed;
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    if (p.get(before) != p.get(after))
      changed.push_back(std::string(p.name) + "=" + PropertyText(after, p.name));
  return changed;
}

}  // namespace qvclient::testing
