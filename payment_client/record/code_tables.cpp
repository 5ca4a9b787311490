/*
 * Maps each enumeration of the transaction record to the short codes used in payloads, in both
 * directions, through small tables of value/code rows. Encode scans a table for the first row
 * holding the value and otherwise returns a fallback code chosen by the caller. Decode scans for
 * the first row whose non-empty code equals the whole input and otherwise returns a fallback value
 * chosen by the caller. Where a table writes one code for several values, a separate Back table
 * decides what that code reads as. Each public function only picks a table and a fallback, and
 * nothing keeps state between calls, so calls can come in any order.
 */
#include "payment_client/record/code_tables.h"

#include <span>

namespace qvclient::CodeTables {
namespace {

// One value paired with its code. When a table repeats a code, Decode returns the value of the
// earlier row, which is why the repeated codes get their own Back tables.
struct Row {
  int32_t value;
  std::string_view code;
};

// Linear scan, so the first row holding the value wins. With no match, the empty default for other
// gives an empty field; for example, Encode(kTransModes, -1) returns "".
std::string Encode(std::span<const Row> table, int32_t value, std::string_view other = {}) {
  for (const Row& r : table)
    if (r.value == value) return std::string(r.code);
  return std::string(other);
}

template <typename Enum>
Enum Decode(std::span<const Row> table, std::string_view code, int32_t otherwise = 0) {
  for (const Row& r : table)
    if (!r.code.empty() && r.code == code) return static_cast<Enum>(r.value);
  return static_cast<Enum>(otherwise);
}

constexpr Row kTransTypes[] = {
    {1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {5, "E"},
    {6, "F"}, {7, "G"}, {8, "N"}, {9, "O"}, {10, "Y"},
};
// Both "H" (values 1 and 5) and "L" (values 6 and 9) are written for two values, so reading goes
// through kCancelledTransTypesBack. This table must keep exactly as many rows as kTransTypes. The
// conditional in GetTransTypeStr only yields an array that the span accepts when both arrays have
// the same type.
constexpr Row kCancelledTransTypes[] = {
    {1, "H"}, {2, "I"}, {3, "J"}, {4, "M"}, {5, "H"},
    {6, "L"}, {7, "K"}, {8, "P"}, {9, "L"}, {10, "Z"},
};
// Reading a cancelled letter: a cancelled final sale or final refund reads
// back as a cancelled sale or refund.
constexpr Row kCancelledTransTypesBack[] = {
    {1, "H"}, {2, "I"}, {3, "J"}, {7, "K"}, {6, "L"}, {4, "M"}, {8, "P"}, {10, "Z"},
};

constexpr Row kDataEntry[] = {{0, "K"}, {1, "S"}, {2, "D"}, {3, "C"}, {4, "N"}};
// This table has no row for "D", so GetAuthDataEntryTypeID reads "D" through its dipped fallback,
// like any other unknown letter.
constexpr Row kAuthDataEntryBack[] = {{0, "K"}, {1, "S"}, {3, "C"}, {4, "N"}};

constexpr Row kTransModes[] = {{0, "M"}, {1, "P"}, {2, "E"}, {3, "C"}};

constexpr Row kForceOnline[] = {
    {1, "F"}, {2, "N"}, {3, "L"},  {4, "G"},  {5, "X"},  {6, "U"},  {7, "I"},
    {8, "C"}, {9, "E"}, {10, "P"}, {11, "B"}, {12, "O"}, {13, "T"},
};

constexpr Row kResponseCodes[] = {{1, "A"}, {2, "R"}, {3, "D"}, {4, "E"}, {5, "U"}, {6, "W"}};

// No row holds value 6, so 6, 0 and any other value missing here all write the fallback "6" given
// by GetAuthSourceStr. kAuthSourcesBack adds the 6 row so that "6" reads back as 6. Values 4 and 5
// write "4" and "3" respectively.
constexpr Row kAuthSources[] = {{1, "0"}, {2, "1"}, {3, "2"}, {4, "4"}, {5, "3"}, {7, "7"}};
constexpr Row kAuthSourcesBack[] = {{1, "0"}, {2, "1"}, {3, "2"}, {4, "4"},
                                    {5, "3"}, {6, "6"}, {7, "7"}};

constexpr Row kCustomerVerification[] = {{1, "N"}, {2, "F"}, {3, "S"}, {4, "B"}, {5, "D"}};
constexpr Row kShortCustomerVerification[] = {{1, "N"}, {2, "F"}, {3, "S"}, {4, "B"}};

constexpr Row kCV2Status[] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}};
constexpr Row kCV2Responses[] = {{1, "M"}, {2, "N"}, {3, "C"}};
constexpr Row kAVSResponses[] = {{1, "M"}, {2, "N"}, {3, "C"}, {4, "P"}};
// Value 0 has no row. GetDccStatusStr writes "1" for it, and since no row holds "1", that code
// reads back as 0.
constexpr Row kDccStatus[] = {{1, "2"}, {2, "3"}};
constexpr Row kSecurityAttempted[] = {{1, "S"}, {2, "V"}, {3, "M"}, {4, "SV"}, {5, "SM"}};
constexpr Row kSecurityResults[] = {{1, "S"}, {2, "A"}, {3, "U"}};
constexpr Row kTfsStatus[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}};
constexpr Row kPinValidation[] = {{1, "T"}, {2, "B"}};
constexpr Row kInternationalCard[] = {{1, "I"}, {2, "I"}};

}  // namespace

std::string GetTransTypeStr(int32_t lTransactionType, bool bCancelled) {
  return Encode(bCancelled ? kCancelledTransTypes : kTransTypes, lTransactionType);
}

QVTRANSINFO_TRANSTYPES GetTransTypeID(std::string_view strLetter, bool& bCancelled) {
  // The plain and cancelled letters are disjoint sets, so trying the plain table first cannot
  // misread a cancelled letter as a plain one.
  if (const auto plain = Decode<QVTRANSINFO_TRANSTYPES>(kTransTypes, strLetter);
      plain != QVTRANSINFO_TT_NONE)
    return plain;
  const auto cancelled = Decode<QVTRANSINFO_TRANSTYPES>(kCancelledTransTypesBack, strLetter);
  // The flag is only ever set, never cleared. A caller that needs a plain result to mean "not
  // cancelled" must clear the flag before calling.
  if (cancelled != QVTRANSINFO_TT_NONE) bCancelled = true;
  return cancelled;
}

std::string GetDataEntryStr(int32_t lDataEntry) {
  return Encode(kDataEntry, lDataEntry);
}

QVTRANSINFO_DATAENTRY GetDataEntryTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_DATAENTRY>(kDataEntry, strLetter, QVTRANSINFO_DE_KEYED);
}

QVTRANSINFO_DATAENTRY GetAuthDataEntryTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_DATAENTRY>(kAuthDataEntryBack, strLetter, QVTRANSINFO_DE_DIPPED);
}

std::string GetTransModeStr(int32_t lTransactionMode) {
  return Encode(kTransModes, lTransactionMode);
}

QVTRANSINFO_TRANSMODE GetTransModeTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_TRANSMODE>(kTransModes, strLetter);
}

std::string GetForceOnlineStr(int32_t lForceOnline) {
  return Encode(kForceOnline, lForceOnline);
}

QVTRANSINFO_FORCEONLINE GetForceOnlineTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_FORCEONLINE>(kForceOnline, strLetter);
}

std::string GetResponseCodeStr(int32_t lResponseCode) {
  return Encode(kResponseCodes, lResponseCode);
}

std::string GetResponseCodeLetter(int32_t lResponseCode) {
  return Encode(kResponseCodes, lResponseCode, " ");
}

QVTRANSINFO_RESPONSECODE GetResponseCodeTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_RESPONSECODE>(kResponseCodes, strLetter);
}

std::string GetAuthSourceStr(int32_t lAuthSource) {
  return Encode(kAuthSources, lAuthSource, "6");
}

QVTRANSINFO_AUTHSOURCE GetAuthSourceTypeID(std::string_view strDigit) {
  // This check comes before Decode because Decode gives 0 for an empty input, whereas an empty
  // digit here must read as device-generated.
  if (strDigit.empty()) return QVTRANSINFO_AS_DEVICEGENAUTH;
  return Decode<QVTRANSINFO_AUTHSOURCE>(kAuthSourcesBack, strDigit);
}

std::string GetCustomerVerificationStr(int32_t lCustomerVerification) {
  return Encode(kCustomerVerification, lCustomerVerification);
}

QVTRANSINFO_CUSTOMERVERIFICATION GetCustomerVerificationTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_CUSTOMERVERIFICATION>(kCustomerVerification, strLetter);
}

std::string GetShortCustomerVerificationStr(int32_t lCustomerVerification) {
  return Encode(kShortCustomerVerification, lCustomerVerification);
}

QVTRANSINFO_CUSTOMERVERIFICATION GetShortCustomerVerificationTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_CUSTOMERVERIFICATION>(kShortCustomerVerification, strLetter);
}

std::string GetCV2StatusStr(int32_t lCV2Status) {
  return Encode(kCV2Status, lCV2Status);
}

QVTRANSINFO_CV2STATUS GetCV2StatusTypeID(std::string_view strDigit) {
  return Decode<QVTRANSINFO_CV2STATUS>(kCV2Status, strDigit);
}

std::string GetCV2ResponseStr(int32_t lCV2ResponseCode) {
  return Encode(kCV2Responses, lCV2ResponseCode);
}

QVTRANSINFO_CV2RESPCODE GetCV2ResponseTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_CV2RESPCODE>(kCV2Responses, strLetter);
}

std::string GetAVSResponseStr(int32_t lAVSResponseCode) {
  return Encode(kAVSResponses, lAVSResponseCode);
}

QVTRANSINFO_AVSRESPCODE GetAVSResponseTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_AVSRESPCODE>(kAVSResponses, strLetter);
}

std::string GetDccStatusStr(int32_t lDccStatus) {
  return Encode(kDccStatus, lDccStatus, "1");
}

QVTRANSINFO_DCCSTATUS GetDccStatusTypeID(std::string_view strDigit) {
  return Decode<QVTRANSINFO_DCCSTATUS>(kDccStatus, strDigit);
}

std::string GetSecurityAttemptedStr(int32_t lSecurityAttempted) {
  return Encode(kSecurityAttempted, lSecurityAttempted);
}

std::string GetSecurityResultStr(int32_t lSecurityResult) {
  return Encode(kSecurityResults, lSecurityResult);
}

std::string GetTfsStatusStr(int32_t lTfsStatus) {
  return Encode(kTfsStatus, lTfsStatus);
}

QVTRANSINFO_TFSSTATUS GetTfsStatusTypeID(std::string_view strDigit) {
  return Decode<QVTRANSINFO_TFSSTATUS>(kTfsStatus, strDigit);
}

std::string GetPinValidationStr(int32_t lPinValidation) {
  return Encode(kPinValidation, lPinValidation);
}

QVTRANSINFO_PINVALIDATION GetPinValidationTypeID(std::string_view strLetter) {
  return Decode<QVTRANSINFO_PINVALIDATION>(kPinValidation, strLetter);
}

std::string GetInternationalCardStr(int32_t lInternationalCard) {
  return Encode(kInternationalCard, lInternationalCard);
}

std::string GetPinEncryptionMethodStr(int32_t lPinEncryptionMethod) {
  return GetNonZeroStr(lPinEncryptionMethod);
}

std::string GetUnattendedDeviceStr(bool bUnattendedDevice) {
  return bUnattendedDevice ? "U" : "";
}

// Only exactly 0 gives an empty string. Negative values keep their sign, so -12 gives "-12".
std::string GetNonZeroStr(int32_t lValue) {
  return lValue == 0 ? std::string() : std::to_string(lValue);
}

}  // namespace qvclient::CodeTables
