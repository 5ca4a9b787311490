// The codes that carry the transaction record's enumerations in the
// payloads of the switch and the PIN entry device, both ways. Codes are
// case-sensitive and compared whole; an empty code is an empty field.
//
// Writing never fails: a value outside a table (an out-of-range enumeration
// included) gives that table's code for "any other value". Reading never
// fails: a code outside a table gives the table's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/record/trans_info_enums.h"

namespace qvclient::CodeTables {

// Transaction type letter; any non-zero bCancelled selects the cancelled
// letters. Reading a cancelled letter sets bCancelled true; a plain letter
// and an unknown one (which gives 0) leave it as it was.
std::string GetTransTypeStr(int32_t lTransactionType, bool bCancelled);
QVTRANSINFO_TRANSTYPES GetTransTypeID(std::string_view strLetter, bool& bCancelled);

// Entry method letter. The table form reads an unknown letter as keyed (0);
// the form of the authorisation responses reads it, "D" included, as
// dipped (2).
std::string GetDataEntryStr(int32_t lDataEntry);
QVTRANSINFO_DATAENTRY GetDataEntryTypeID(std::string_view strLetter);
QVTRANSINFO_DATAENTRY GetAuthDataEntryTypeID(std::string_view strLetter);

std::string GetTransModeStr(int32_t lTransactionMode);
QVTRANSINFO_TRANSMODE GetTransModeTypeID(std::string_view strLetter);

std::string GetForceOnlineStr(int32_t lForceOnline);
QVTRANSINFO_FORCEONLINE GetForceOnlineTypeID(std::string_view strLetter);

// Response letter; GetResponseCodeLetter is the form of the receipt
// cryptogram, a single space where the other form is empty.
std::string GetResponseCodeStr(int32_t lResponseCode);
std::string GetResponseCodeLetter(int32_t lResponseCode);
QVTRANSINFO_RESPONSECODE GetResponseCodeTypeID(std::string_view strLetter);

// Authorisation source digit. No source (0) is written "6"; an empty digit
// reads as device-generated (1).
std::string GetAuthSourceStr(int32_t lAuthSource);
QVTRANSINFO_AUTHSOURCE GetAuthSourceTypeID(std::string_view strDigit);

// Cardholder verification letter, full form and the short form of the fuel
// layouts, which knows no cardholder device ("D").
std::string GetCustomerVerificationStr(int32_t lCustomerVerification);
QVTRANSINFO_CUSTOMERVERIFICATION GetCustomerVerificationTypeID(std::string_view strLetter);
std::string GetShortCustomerVerificationStr(int32_t lCustomerVerification);
QVTRANSINFO_CUSTOMERVERIFICATION GetShortCustomerVerificationTypeID(std::string_view strLetter);

std::string GetCV2StatusStr(int32_t lCV2Status);
QVTRANSINFO_CV2STATUS GetCV2StatusTypeID(std::string_view strDigit);

std::string GetCV2ResponseStr(int32_t lCV2ResponseCode);
QVTRANSINFO_CV2RESPCODE GetCV2ResponseTypeID(std::string_view strLetter);

std::string GetAVSResponseStr(int32_t lAVSResponseCode);
QVTRANSINFO_AVSRESPCODE GetAVSResponseTypeID(std::string_view strLetter);

std::string GetDccStatusStr(int32_t lDccStatus);
QVTRANSINFO_DCCSTATUS GetDccStatusTypeID(std::string_view strDigit);

// Written only.
std::string GetSecurityAttemptedStr(int32_t lSecurityAttempted);
std::string GetSecurityResultStr(int32_t lSecurityResult);

std::string GetTfsStatusStr(int32_t lTfsStatus);
QVTRANSINFO_TFSSTATUS GetTfsStatusTypeID(std::string_view strDigit);

std::string GetPinValidationStr(int32_t lPinValidation);
QVTRANSINFO_PINVALIDATION GetPinValidationTypeID(std::string_view strLetter);

// Written only: "I" for a national and for an international card.
std::string GetInternationalCardStr(int32_t lInternationalCard);
// Written only: the decimal digits of a non-zero method, empty for 0.
std::string GetPinEncryptionMethodStr(int32_t lPinEncryptionMethod);
std::string GetUnattendedDeviceStr(bool bUnattendedDevice);
// The decimal text of a value, empty for 0.
std::string GetNonZeroStr(int32_t lValue);

}  // namespace qvclient::CodeTables
