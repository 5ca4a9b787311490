// The transaction record: one object per card transaction, created by the
// caller, filled with what the till knows and passed to every operation,
// which reads what its payloads need and writes back what the switch or the
// PIN entry device answered.
//
// Every property is listed once, in interface order, in
// QVCLIENTTRANSINFO_PROPERTIES below, with the value InitFields gives it;
// the members, the copy, the reset and the access by name are all generated
// from that one list. A new record has every property at its zero value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "payment_client/link/property_table.h"
#include "payment_client/record/trans_info_enums.h"
#include "platform/automation/member_table.h"

namespace qvclient {

// X(type, name, reset value) for every property, in interface order. The
// type is one of the aliases of QVClientTransInfo (Text, Long, Integer,
// Boolean) or an enumeration of the record.
#define QVCLIENTTRANSINFO_PROPERTIES(X)                                        \
  X(QVTRANSINFO_DATAENTRY, lDataEntry, QVTRANSINFO_DE_SWIPED)                  \
  X(QVTRANSINFO_TRANSMODE, lTransactionMode, 0)                                \
  X(QVTRANSINFO_FORCEONLINE, lForceOnline, 0)                                  \
  X(Text, strPAN, "")                                                          \
  X(Text, strTrack2Data, "")                                                   \
  X(Text, strExpiryDate, "")                                                   \
  X(Text, strStartDate, "")                                                    \
  X(Text, strIssueNo, "")                                                      \
  X(QVTRANSINFO_TRANSTYPES, lTransactionType, 0)                               \
  X(Text, strSaleAmount, "")                                                   \
  X(Text, strCashAmount, "")                                                   \
  X(QVTRANSINFO_RESPONSECODE, lResponseCode, 0)                                \
  X(Text, strAuthCode, "")                                                     \
  X(Text, strMessage, "")                                                      \
  X(Text, strRefTelNo, "")                                                     \
  X(Long, lTransRefNo, 0)                                                      \
  X(QVTRANSINFO_AUTHSOURCE, lAuthSource, 0)                                    \
  X(Text, strTerminalID, "")                                                   \
  X(Text, strMerchantNo, "")                                                   \
  X(Text, strScheme, "")                                                       \
  X(Text, strISOCode, "")                                                      \
  X(Text, strCVV, "")                                                          \
  X(Text, strPostalCode, "")                                                   \
  X(Text, strAddressDigits, "")                                                \
  X(Text, strGratuity, "")                                                     \
  X(Text, strDccCurrCode, "")                                                  \
  X(Text, strDccAmount, "")                                                    \
  X(Text, strExchangeRate, "")                                                 \
  X(Text, strUserRef1, "")                                                     \
  X(Text, strUserRef2, "")                                                     \
  X(QVTRANSINFO_CV2STATUS, lCV2Status, 0)                                      \
  X(Boolean, bCCRJustify, false)                                               \
  X(Integer, iCCPANChars, 0)                                                   \
  X(Boolean, bCCPrintExpDate, false)                                           \
  X(Boolean, bCCPrintStartDate, false)                                         \
  X(Boolean, bCCPrintIssueNo, false)                                           \
  X(Boolean, bMCRJustify, false)                                               \
  X(Integer, iMCPANChars, 0)                                                   \
  X(Boolean, bMCPrintExpDate, false)                                           \
  X(Boolean, bMCPrintStartDate, false)                                         \
  X(Boolean, bMCPrintIssueNo, false)                                           \
  X(QVTRANSINFO_CV2RESPCODE, lCV2ResponseCode, QVTRANSINFO_CV2RESP_NOTCHECKED) \
  X(QVTRANSINFO_AVSRESPCODE, lAVSResponseCode, QVTRANSINFO_AVSRESP_NOTCHECKED) \
  X(Text, strCV2AVSRespMessage, "")                                            \
  X(Text, strUserRef3, "")                                                     \
  X(Text, strUserRef4, "")                                                     \
  X(Text, strEmvApplicationIdentifier, "")                                     \
  X(Text, strEmvApplicationLabel, "")                                          \
  X(Text, strEmvPreferredApplicationLabel, "")                                 \
  X(Text, strCardHolderName, "")                                               \
  X(Text, strEmvTransCryptogram, "")                                           \
  X(Boolean, bCCPrintSignatureLine, false)                                     \
  X(Boolean, bCCPrintGratuityLine, false)                                      \
  X(Boolean, bCCPrintCustomerName, false)                                      \
  X(Boolean, bMCPrintSignatureLine, false)                                     \
  X(Boolean, bMCPrintGratuityLine, false)                                      \
  X(Boolean, bMCPrintCustomerName, false)                                      \
  X(Boolean, bPrintMerchantReceipt, false)                                     \
  X(Boolean, bPrintCustomerReceipt, false)                                     \
  X(QVTRANSINFO_CUSTOMERVERIFICATION, lCustomerVerification, 0)                \
  X(Text, strEmvTvr, "")                                                       \
  X(Text, strEmvResponseCode, "")                                              \
  X(Text, strEmvCryptogramAmount, "")                                          \
  X(Text, strEmvCryptogramTransType, "")                                       \
  X(Text, strEmvTerminalTransDate, "")                                         \
  X(Text, strEmvAip, "")                                                       \
  X(Text, strEmvAtc, "")                                                       \
  X(Text, strEmvUnpredictableNumber, "")                                       \
  X(Text, strEmvIad, "")                                                       \
  X(Text, strEmvAuc, "")                                                       \
  X(Text, strEmvCid, "")                                                       \
  X(Text, strEmvCvmr, "")                                                      \
  X(Text, strEmvAppVersion, "")                                                \
  X(Text, strEmvTerminalCapabilities, "")                                      \
  X(Text, strEmvIacDenial, "")                                                 \
  X(Text, strEmvIacOnline, "")                                                 \
  X(Text, strEmvIacDefault, "")                                                \
  X(Text, strEmvDfName, "")                                                    \
  X(Boolean, bExternalEmvTransaction, false)                                   \
  X(Text, strEmvTsi, "")                                                       \
  X(Text, strEmvTerminalType, "")                                              \
  X(QVTRANSINFO_DCCSTATUS, lDccStatus, 0)                                      \
  X(Text, strEmvPanSequenceNo, "")                                             \
  X(Long, lApacs30MessageNumber, 0)                                            \
  X(Text, strTransactionDate, "")                                              \
  X(Text, strTransactionTime, "")                                              \
  X(Long, lCurrencyExponent, 0)                                                \
  X(Long, lDccCurrencyExponent, 0)                                             \
  X(Boolean, bTransactionCancelled, false)                                     \
  X(Long, lOdometerReading, 0)                                                 \
  X(Text, strRegistrationNo, "")                                               \
  X(Text, strCardIdentityText, "")                                             \
  X(Text, strProductRestriction, "")                                           \
  X(Text, strPin, "")                                                          \
  X(QVTRANSINFO_INTERNATIONALCARD, lInternationalCard, 0)                      \
  X(QVTRANSINFO_PINENCRYPTIONMETHOD, lPinEncryptionMethod, 0)                  \
  X(QVTRANSINFO_PINVALIDATION, lPinValidation, 0)                              \
  X(Boolean, bUnattendedDevice, false)                                         \
  X(Text, strPetrolProductInfo, "")                                            \
  X(QVTRANSINFO_CARDCLASS, lCardClass, 0)                                      \
  X(Text, strEmvIssuerAuthData, "")                                            \
  X(Text, strEmvIssuerScriptData, "")                                          \
  X(Text, strClientSequenceNumber, "")                                         \
  X(Text, strEmvRespAdditionalData, "")                                        \
  X(Text, strReceiptCryptogram, "")                                            \
  X(Text, strDccTrailor, "")                                                   \
  X(Boolean, bCCPrintAuthSource, false)                                        \
  X(Boolean, bMCPrintAuthSource, false)                                        \
  X(Text, strCardHolderAuthentication, "")                                     \
  X(QVTRANSINFO_MCVISASECURITY, lSecurityAttempted, 0)                         \
  X(QVTRANSINFO_MCVISASECURITYRESULT, lSecurityResult, 0)                      \
  X(Text, strAuthenticationTransId, "")                                        \
  X(Text, strECommerceIndicator, "")                                           \
  X(QVTRANSINFO_TFSSTATUS, lTfsStatus, 0)                                      \
  X(Text, strApacs30MessageNumber, "")                                         \
  X(Long, lHoursEngineRun, 0)                                                  \
  X(Text, strEmvIssuerKeyIndex, "")                                            \
  X(Text, strPanHash, "")                                                      \
  X(Text, strToken, "")                                                        \
  X(Text, strBankNetReference, "")                                             \
  X(Text, strAvailableOfflineSpend, "")                                        \
  X(Text, strEmvFormFactor, "")                                                \
  X(Text, strEmvCustExclusiveData, "")                                         \
  X(Text, strEmvTransactionInfo, "")                                           \
  X(Text, strReceiptData, "")                                                  \
  X(Boolean, bCCPrintCvm, false)                                               \
  X(Boolean, bMCPrintCvm, false)                                               \
  X(Text, strSupplementaryId, "")                                              \
  X(Text, strExtraFuelInfo, "")                                                \
  X(Text, strFuelValidationResults, "")

// Declared ahead because the Property<QVClientTransInfo> alias below is named before the class is
// complete, and the class then uses that alias in its own static members Properties and
// FindProperty.
class QVClientTransInfo;

// One row of the property table.
using TransInfoProperty = Property<QVClientTransInfo>;

// A plain class of public members, one per property, which callers may read and write directly as
// well as through the table. The aliases fix the interface's number widths: Long is a signed
// 32-bit value and Integer a signed 16-bit one. Setting by name must use exactly the property's
// type, so an int32_t given for an Integer such as iMCPANChars is refused rather than narrowed.
// Enumeration members are set by name with an int32_t and can hold numbers outside their named
// values, for example -5 in lResponseCode. With no constructors declared, the compiler-made copy
// assigns the same members that CopyTo does.
class QVClientTransInfo {
 public:
  using Text = std::string;
  using Long = int32_t;
  using Integer = int16_t;
  using Boolean = bool;

// Value-initialization ignores the reset column: strings start empty, numbers at 0, flags false
// and every enumeration at 0, even where the reset names another value. So a new record and a
// record after InitFields can differ only in lDataEntry, lCV2ResponseCode and lAVSResponseCode,
// the three rows whose reset is not 0, "" or false. A new record's lDataEntry is 0, which the
// tests take as the keyed value rather than swiped.
#define QVCLIENTTRANSINFO_MEMBER(type, name, reset) type name{};
  // Expands to 130 members declared in list order, so declaration order is interface order. A row
  // added to the list becomes a member, a table row, a reset step and a copy step together. The
  // static_assert in trans_info.cpp and the size checks in the tests count the rows and must be
  // raised with it. Reordering rows moves the table indices the tests pin, such as lTfsStatus at
  // 113. Each X macro is undefined right after its expansion, which lets trans_info.cpp define its
  // own row macros without clashes.
  QVCLIENTTRANSINFO_PROPERTIES(QVCLIENTTRANSINFO_MEMBER)
#undef QVCLIENTTRANSINFO_MEMBER

  // Resets the record for a new transaction: lDataEntry swiped,
  // lCV2ResponseCode and lAVSResponseCode not checked, every other property
  // 0, empty or false. Never fails.
  void InitFields();

  // The property table, in interface order.
  static std::span<const TransInfoProperty> Properties();
  // The late-bound members: InitFields, then every property.
  static const platform::automation::MemberTable<QVClientTransInfo>& Members();
  // The row of `name` (without regard to letter case), or null.
  static const TransInfoProperty* FindProperty(std::string_view name);

  // Copies every property into `target`, in interface order.
  void CopyTo(QVClientTransInfo& target) const;

  // Late-bound access by property name (without regard to letter case); an
  // enumeration travels as Long.
  std::optional<PropertyValue> GetProperty(std::string_view name) const;
  // False when there is no such property or the value's type is not its type.
  bool SetProperty(std::string_view name, const PropertyValue& value);
};

}  // namespace qvclient
