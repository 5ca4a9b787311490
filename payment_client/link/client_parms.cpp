/*
 * Holds the client's settings and fills them from an INI-style configuration file. Two tables
 * drive it: kProperties, expanded from the QVCLIENTPARMS_PROPERTIES list, gives each property its
 * name, getter and setter and serves name lookup, copying and the automation member table; kKeys
 * maps each section and key of the file to a reader that parses the text and writes one member
 * through a pointer to member. SetSettingsFromConfigFile parses the file once and runs the readers
 * in table order. Reset value-initialises every listed property.
 */
#include "payment_client/link/client_parms.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "platform/path.h"

namespace qvclient {
namespace {

// decltype(p.*M) is a reference to the member, so reference and const are stripped to get the type
// to cast to.
template <typename T>
using MemberType = std::remove_cvref_t<T>;

// ---------------------------------------------------------------------------
// The property table.

#define QVCLIENTPARMS_ROW(type, name) EFT_PROPERTY_ROW(QVClientParms, type, name),

// Each entry of the property list expands to one row, so the table keeps the list's order.
constexpr ParmProperty kProperties[] = {QVCLIENTPARMS_PROPERTIES(QVCLIENTPARMS_ROW)};

#undef QVCLIENTPARMS_ROW

// The type library's interface has 138 properties.
static_assert(std::size(kProperties) == 138);

// ---------------------------------------------------------------------------
// Reading the configuration file.

using Member = void (*)(QVClientParms&, std::string_view);
using common::TrimSpaces;
using common::MervascoString::SafeCDbl;
using common::MervascoString::SafeCInt;
using common::MervascoString::SafeCLng;

// Casts a parsed number to the member's own type, so one reader serves integer members of
// different widths.
template <auto M, typename V>
void Store(QVClientParms& p, V value) {
  p.*M = static_cast<MemberType<decltype(p.*M)>>(value);
}

// The text as read.
template <auto M>
void AsText(QVClientParms& p, std::string_view v) {
  // The text is kept as written, leading and trailing spaces included.
  p.*M = std::string(v);
}

// The text without its surrounding spaces.
template <auto M>
void AsTrimmedText(QVClientParms& p, std::string_view v) {
  // For example "  C1 " stores "C1"; inner spaces are kept.
  p.*M = std::string(TrimSpaces(v));
}

// A folder that is used with a file name appended: the separator is added
// unless the text is empty or already ends in one.
template <auto M>
void AsFolder(QVClientParms& p, std::string_view v) {
  p.*M = platform::AddTrailingSeparator(v);
}

template <auto M>
void AsLong(QVClientParms& p, std::string_view v) {
  // The text goes to SafeCLng untrimmed, and Store converts the number to the member's type.
  Store<M>(p, SafeCLng(v));
}

template <auto M>
void AsInteger(QVClientParms& p, std::string_view v) {
  // Like AsLong but parsed with SafeCInt before the cast to the member's type.
  Store<M>(p, SafeCInt(v));
}

template <auto M>
void AsDouble(QVClientParms& p, std::string_view v) {
  // The value may have a fraction, as a stop-bit setting of 1.5 needs.
  p.*M = SafeCDbl(v);
}

// A COM port number: a value outside the 16-bit range stores 0 and the
// reading goes on.
template <auto M>
void AsPortNumber(QVClientParms& p, std::string_view v) {
  // For example 70000 stores 0, while -5 and 3 are kept as they are; the untrimmed text goes
  // straight to SafeCLng.
  const int32_t n = SafeCLng(v);
  p.*M = n < INT16_MIN || n > INT16_MAX ? int16_t{0} : static_cast<int16_t>(n);
}

// True exactly for "TRUE" in any letter case; the text is not trimmed.
template <auto M>
void AsFlag(QVClientParms& p, std::string_view v) {
  p.*M = platform::EqualsNoCase(v, "TRUE");
}

template <auto M>
void AsTrimmedFlag(QVClientParms& p, std::string_view v) {
  // Unlike AsFlag, " TRUE " with spaces around it counts as true.
  AsFlag<M>(p, TrimSpaces(v));
}

// The trimmed text is one of the digits first..last, else -1.
int32_t DigitChoice(std::string_view v, char first, char last) {
  v = TrimSpaces(v);
  // For example " 2 " with bounds '0' and '2' gives 2, while "12" or "3" give -1; the digit minus
  // '0' is the number returned.
  return v.size() == 1 && v[0] >= first && v[0] <= last ? v[0] - '0' : -1;
}

// "0", "1" or "2"; any other text leaves the property as it was.
template <auto M>
void AsOperatingMode(QVClientParms& p, std::string_view v) {
  // A rejected value keeps the member as it was, so an earlier or default mode survives a bad
  // entry.
  if (const int32_t n = DigitChoice(v, '0', '2'); n >= 0) Store<M>(p, n);
}

// "1" or "2"; any other text gives 0.
template <auto M>
void AsPrivilege(QVClientParms& p, std::string_view v) {
  // max turns the -1 of a rejected text into 0.
  Store<M>(p, std::max(DigitChoice(v, '1', '2'), 0));
}

// "1", "2" or "3"; any other text gives 0.
template <auto M>
void AsEncryptionLevel(QVClientParms& p, std::string_view v) {
  // Only 1 to 3 are accepted, so a 4 in the file stores 0.
  Store<M>(p, std::max(DigitChoice(v, '1', '3'), 0));
}

// 1024 or 2048; anything else gives 1024.
template <auto M>
void AsRsaKeySize(QVClientParms& p, std::string_view v) {
  // Unlike AsConnectionMode, the text is trimmed before parsing; "4096" gives 1024.
  const int32_t n = SafeCLng(TrimSpaces(v));
  p.*M = n == 2048 ? 2048 : 1024;
}

// 1 or 2; anything else gives 0.
template <auto M>
void AsConnectionMode(QVClientParms& p, std::string_view v) {
  const int32_t n = SafeCLng(v);
  // The untrimmed text is parsed; for example 2 stores 2 and 3 stores 0.
  Store<M>(p, n == 1 || n == 2 ? n : 0);
}

// A version number such as 4.4; one that is not listed gives the highest.
template <auto M>
void AsProtocolVersion(QVClientParms& p, std::string_view v) {
  // The member stores the index into this table, not the number itself: 3.3 stores 0, 4.4 stores
  // 11 and 4.5 stores 12.
  static constexpr double kVersions[] = {3.3, 3.4, 3.5, 3.6, 3.7, 3.8, 3.9,
                                         4.0, 4.1, 4.2, 4.3, 4.4, 4.5};
  const double d = SafeCDbl(v);
  // A value that matches no entry, such as 4.6, keeps PROTOCOLVER_46.
  int32_t result = PROTOCOLVER_46;
  // The test is exact equality of doubles, so a value matches only when it parses to the same
  // double as the table entry.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kVersions)); ++i)
    if (d == kVersions[i]) result = i;
  Store<M>(p, result);
}

// One configuration entry: its section, its key name and the reader that stores its value.
struct Key {
  const char* section;
  const char* key;
  Member read;
};

using P = QVClientParms;

// The keys in the order in which they are read.
constexpr Key kKeys[] = {
    {"OPERATING MODE", "Mode", &AsOperatingMode<&P::lOperatingMode>},

    {"CLIENT INFO", "ClientID", &AsTrimmedText<&P::strClientID>},
    {"CLIENT INFO", "MerchantID", &AsTrimmedText<&P::strMerchantID>},
    {"CLIENT INFO", "StandinCheck", &AsFlag<&P::bStandinCheck>},
    {"CLIENT INFO", "AutomaticDcc", &AsFlag<&P::bAutomaticDcc>},
    {"CLIENT INFO", "ContactlessRefunds", &AsFlag<&P::bContactlessRefunds>},
    {"CLIENT INFO", "UseAuthPacketForFuel", &AsFlag<&P::bUseAuthPacketForFuel>},

    {"TCPIP COMMUNICATIONS", "IPAddress1", &AsTrimmedText<&P::strIPAddress1>},
    {"TCPIP COMMUNICATIONS", "IPAddress2", &AsTrimmedText<&P::strIPAddress2>},
    {"TCPIP COMMUNICATIONS", "IPAddress3", &AsTrimmedText<&P::strIPAddress3>},
    {"TCPIP COMMUNICATIONS", "PortNo1", &AsLong<&P::lPort1>},
    {"TCPIP COMMUNICATIONS", "PortNo2", &AsLong<&P::lPort2>},
    {"TCPIP COMMUNICATIONS", "PortNo3", &AsLong<&P::lPort3>},
    {"TCPIP COMMUNICATIONS", "BlockedSocket", &AsFlag<&P::bBlockedSocket>},

    {"SERIAL COMMUNICATIONS", "ComPort", &AsPortNumber<&P::iComPort>},
    {"SERIAL COMMUNICATIONS", "BaudRate", &AsLong<&P::lBaudRate>},
    {"SERIAL COMMUNICATIONS", "Parity", &AsText<&P::strParity>},
    {"SERIAL COMMUNICATIONS", "Databits", &AsInteger<&P::iDatabits>},
    {"SERIAL COMMUNICATIONS", "Stopbit", &AsDouble<&P::dStopbit>},
    {"SERIAL COMMUNICATIONS", "FlowControl", &AsInteger<&P::iFlowControl>},
    {"SERIAL COMMUNICATIONS", "PacketAttempts", &AsLong<&P::lSerialPacketAttempts>},
    {"SERIAL COMMUNICATIONS", "ACKTimeout", &AsLong<&P::lSerialACKTimeout>},
    {"SERIAL COMMUNICATIONS", "ExpectDelayPackets", &AsFlag<&P::bSerialExpectDelayPackets>},

    {"TIMEOUTS AND ATTEMPTS", "ConnectTimeout", &AsLong<&P::lConnectTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "ConnectAttempts", &AsLong<&P::lConnectAttempts>},
    {"TIMEOUTS AND ATTEMPTS", "PublicKeyTimeout", &AsLong<&P::lPublicKeyTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "SessionKeyTimeout", &AsLong<&P::lSessionKeyTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "LoginTimeout", &AsLong<&P::lLoginTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "LogoutTimeout", &AsLong<&P::lLogoutTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "ChangePasswordTimeout", &AsLong<&P::lChangePasswordTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "ArchiveTimeout", &AsLong<&P::lArchiveTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "BatchTimeout", &AsLong<&P::lBatchTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "BatchEnquiryTimeout", &AsLong<&P::lBatchEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "CardEnquiryTimeout", &AsLong<&P::lCardEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "DccEnquiryTimeout", &AsLong<&P::lDccEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "GratuityTimeout", &AsLong<&P::lGratuityTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "GenerateReportTimeout", &AsLong<&P::lGenerateReportTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "GetReportRecordTimeout", &AsLong<&P::lReportRecordTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "AuthTransactionTimeout", &AsLong<&P::lAuthTransactionTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "SaveTransactionTimeout", &AsLong<&P::lSaveTransactionTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "CancelTransactionTimeout", &AsLong<&P::lCancelTransactionTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "PingTimeout", &AsLong<&P::lPingTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "FetchFileTimeout", &AsLong<&P::lFetchFileTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "EndSessionTimeout", &AsLong<&P::lEndSessionTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "StartQuorvaneTimeout", &AsLong<&P::lStartQuorvaneTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "PreAuthInfoTimeout", &AsLong<&P::lPreAuthInfoTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "ReceiptInfoTimeout", &AsLong<&P::lReceiptInfoTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "PetrolProductEnquiryTimeout",
     &AsLong<&P::lPetrolProductEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "PetrolPriceLookupTimeout", &AsLong<&P::lPetrolPriceLookupTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "LimitsEnquiryTimeout", &AsLong<&P::lLimitsEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "CardReaderStatusTimeout", &AsLong<&P::lCardReaderStatusTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "ConfirmTransactionTimeout", &AsLong<&P::lConfirmTransTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "TerminateServerTimeout", &AsLong<&P::lTerminateServerTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "GiftCardAdminTimeout", &AsLong<&P::lGiftCardAdminTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "TopupEnquiryTimeout", &AsLong<&P::lTopupEnquiryTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "TopupAuthTimeout", &AsLong<&P::lTopupAuthTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "TfsTimeout", &AsLong<&P::lTfsTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "CardTokenTimeout", &AsLong<&P::lCardTokenTimeout>},
    {"TIMEOUTS AND ATTEMPTS", "MaxReadTimeout", &AsLong<&P::lMaxReadTimeout>},

    {"LOCAL RESPONSES", "Login", &AsFlag<&P::bAutoResponseLogin>},
    {"LOCAL RESPONSES", "Logout", &AsFlag<&P::bAutoResponseLogout>},
    {"LOCAL RESPONSES", "ChangePassword", &AsFlag<&P::bAutoResponseChangePassword>},
    {"LOCAL RESPONSES", "EndSession", &AsFlag<&P::bAutoResponseEndSession>},

    {"LOCAL PRIVILEGES", "MailOrder", &AsFlag<&P::bLocalPrivMailOrder>},
    {"LOCAL PRIVILEGES", "CustomerPresent", &AsFlag<&P::bLocalPrivCustomerPresent>},
    {"LOCAL PRIVILEGES", "ECommerce", &AsFlag<&P::bLocalPrivECommerce>},
    {"LOCAL PRIVILEGES", "ContinuousOrder", &AsFlag<&P::bLocalPrivContinuousOrder>},
    {"LOCAL PRIVILEGES", "KeyEntry", &AsFlag<&P::bLocalPrivKeyEntry>},
    {"LOCAL PRIVILEGES", "SwipeEntry", &AsFlag<&P::bLocalPrivSwipeEntry>},
    {"LOCAL PRIVILEGES", "DipEntry", &AsFlag<&P::bLocalPrivDipEntry>},
    {"LOCAL PRIVILEGES", "Configuration", &AsFlag<&P::bLocalPrivConfiguration>},
    {"LOCAL PRIVILEGES", "Archive", &AsFlag<&P::bLocalPrivArchive>},
    {"LOCAL PRIVILEGES", "Batch", &AsFlag<&P::bLocalPrivBatch>},
    {"LOCAL PRIVILEGES", "Gratuity", &AsPrivilege<&P::lLocalPrivGratuity>},
    {"LOCAL PRIVILEGES", "Report", &AsPrivilege<&P::lLocalPrivReport>},
    {"LOCAL PRIVILEGES", "BatchEnquiry", &AsPrivilege<&P::lLocalPrivBatchEnquiry>},
    {"LOCAL PRIVILEGES", "SearchTransaction", &AsPrivilege<&P::lLocalPrivSearchTransaction>},
    {"LOCAL PRIVILEGES", "CancelTransaction", &AsPrivilege<&P::lLocalPrivCancelTransaction>},
    {"LOCAL PRIVILEGES", "EndSession", &AsPrivilege<&P::lLocalPrivEndSession>},
    {"LOCAL PRIVILEGES", "ReceiptInfoLookup", &AsPrivilege<&P::lLocalPrivReceiptInfoLookup>},

    {"LOG FILE INFO", "FilePath", &AsTrimmedText<&P::strLogFilePath>},
    {"LOG FILE INFO", "FileName", &AsTrimmedText<&P::strLogFileName>},
    {"LOG FILE INFO", "Enabled", &AsFlag<&P::bLoggingEnabled>},
    {"LOG FILE INFO", "LogControlPackets", &AsFlag<&P::bLogControlPackets>},
    {"LOG FILE INFO", "LogProcessingPackets", &AsFlag<&P::bLogProcessingPackets>},
    {"LOG FILE INFO", "LogCardReaderStatusPackets", &AsFlag<&P::bLogCardReaderStatusPackets>},
    {"LOG FILE INFO", "ArchiveLogFile", &AsFlag<&P::bArchiveLogFile>},

    {"ERROR FILTERING", "FilterErrors", &AsFlag<&P::bFilterErrors>},
    {"ERROR FILTERING", "FilterErrorFilePath", &AsTrimmedText<&P::strFilterErrorFilePath>},
    {"ERROR FILTERING", "ReceiptInfoErrorCodes", &AsTrimmedText<&P::strReceiptInfoErrorCodes>},

    {"ENCRYPTION", "Type", &AsEncryptionLevel<&P::lEncryptionType>},
    {"ENCRYPTION", "KeyFileLocation", &AsTrimmedText<&P::strEncryptionKeyFileLocation>},
    {"ENCRYPTION", "MakeSecure", &AsTrimmedFlag<&P::bMakeSecure>},
    {"ENCRYPTION", "DefaultRsaKeySize", &AsRsaKeySize<&P::lDefaultRsaKeySize>},

    {"REPORTS", "ConvertDateFields", &AsFlag<&P::bConvertReportDates>},
    {"REPORTS", "ConvertIDsToVerbose", &AsFlag<&P::bConvertReportFieldsToVerbose>},

    {"TALLOMAX", "InternalComms", &AsFlag<&P::bInternalTallomaxComms>},
    {"TALLOMAX", "IPAddress", &AsText<&P::strTallomaxIPAddress>},
    {"TALLOMAX", "PortNo", &AsLong<&P::lTallomaxPortNo>},
    {"TALLOMAX", "GeneralTimeout", &AsLong<&P::lTallomaxGeneralTimeout>},
    {"TALLOMAX", "ConnectionAttempts", &AsLong<&P::lTallomaxConnectionAttempts>},
    {"TALLOMAX", "ConnectionTimeout", &AsLong<&P::lTallomaxConnectionTimeout>},
    {"TALLOMAX", "ReaderIndex", &AsLong<&P::lTallomaxReaderIndex>},
    {"TALLOMAX", "ConnectionMode", &AsConnectionMode<&P::lTallomaxConnectionMode>},
    {"TALLOMAX", "TXOperatingMode", &AsOperatingMode<&P::lTallomaxOperatingMode>},
    {"TALLOMAX", "TXComPort", &AsPortNumber<&P::iTallomaxComPort>},
    {"TALLOMAX", "TXBaudRate", &AsLong<&P::lTallomaxBaudRate>},
    {"TALLOMAX", "TXParity", &AsText<&P::strTallomaxParity>},
    {"TALLOMAX", "TXDatabits", &AsInteger<&P::iTallomaxDatabits>},
    {"TALLOMAX", "TXStopbit", &AsDouble<&P::dTallomaxStopbit>},
    {"TALLOMAX", "TXFlowControl", &AsInteger<&P::iTallomaxFlowControl>},
    {"TALLOMAX", "ExternalSwipe", &AsFlag<&P::bExternalSwipe>},
    {"TALLOMAX", "E2EEMode", &AsLong<&P::lE2EEMode>},
    {"TALLOMAX", "StoreOfflineTransactionsOnPed", &AsFlag<&P::bStoreOfflineTxsOnPed>},
    {"TALLOMAX", "OfflineModeEnabled", &AsFlag<&P::bOfflineModeEnabled>},
    {"TALLOMAX", "ConfigFileLocation", &AsText<&P::strOfflineConfigFileLocation>},
    {"TALLOMAX", "TransFileLocation", &AsText<&P::strOfflineTransFileLocation>},
    {"TALLOMAX", "BackupTransFileLocation", &AsText<&P::strOfflineBackupTransFileLocation>},
    {"TALLOMAX", "EncryptTransFile", &AsFlag<&P::bOfflineEncryptTransFile>},
    {"TALLOMAX", "AutomaticAskForChip", &AsFlag<&P::bOfflineAutoAskForChip>},
    {"TALLOMAX", "ConfigFilePerClient", &AsFlag<&P::bOfflineConfigFilePerClient>},
    {"TALLOMAX", "OfflineCardEnquiry", &AsFlag<&P::bOfflineCardEnquiry>},
    {"TALLOMAX", "ConfirmTransaction", &AsFlag<&P::bOfflineConfirmTransaction>},

    {"STATUS FILE", "StatusFileLocation", &AsFolder<&P::strStatusFileLocation>},
    {"STATUS FILE", "WriteToStatusFile", &AsFlag<&P::bWriteToStatusFile>},

    {"TRANSACTION CONFIRMATION", "LocalConfirmationEnabled", &AsFlag<&P::bLocalConfirmEnabled>},
    {"TRANSACTION CONFIRMATION", "ConfirmFileLocation", &AsText<&P::strConfirmFileLocation>},
    {"TRANSACTION CONFIRMATION", "BackupConfirmFileLocaction",
     &AsText<&P::strBackupConfirmFileLocation>},
    {"TRANSACTION CONFIRMATION", "SaveConfirmsForDeclines", &AsFlag<&P::bSaveConfirmsForDeclines>},
    {"TRANSACTION CONFIRMATION", "SaveConfirmsForReferrals",
     &AsFlag<&P::bSaveConfirmsForReferrals>},
    {"TRANSACTION CONFIRMATION", "SettlementNotByQuorvane", &AsFlag<&P::bSettlementNotByQuorvane>},
    {"TRANSACTION CONFIRMATION", "NotifyConfirm", &AsFlag<&P::bNotifyConfirm>},

    {"FUEL PROCESSING", "FuelConfigFilelocation", &AsText<&P::strFuelConfigFileLocation>},
    {"FUEL PROCESSING", "FuelProcessingEnabled", &AsFlag<&P::bFuelProcessingEnabled>},
    {"FUEL PROCESSING", "IgnoreFuelChecks", &AsFlag<&P::bIgnoreFuelChecks>},

    {"PROTOCOLVERSION", "TallomaxVersion", &AsProtocolVersion<&P::lTallomaxProtocolVersion>},
};

// Every value is read with a buffer of this many characters.
constexpr int32_t kValueBufferSize = 10000;

}  // namespace

// Overwrites members in the order of kKeys; each reader decides what an absent or bad value does
// to its member.
void QVClientParms::SetSettingsFromConfigFile(const std::string& strConfigFilePath,
                                              const std::string& strConfigFileName) {
  // An empty folder reads nothing and changes nothing.
  if (strConfigFilePath.empty()) return;
  try {
    // The folder is stored with its separator so that a file name can be appended to it directly.
    strConfigFileLocation = platform::AddTrailingSeparator(strConfigFilePath);
    // The parameter hides the member of the same name, so this-> is needed to reach the member.
    this->strConfigFileName = strConfigFileName;
    common::TKvIniFile ini;
    ini.strIniFileDir = strConfigFileLocation;
    ini.strIniFileName = strConfigFileName;
    // One parse of the file for all the keys.
    const platform::IniSnapshot file = ini.GetINISnapshot();
    for (const Key& k : kKeys) {
      // A fresh copy of the buffer size is given for each key.
      int32_t buffer_size = kValueBufferSize;
      // An absent key reaches the reader as the default text given here; AsFlag then stores false,
      // AsOperatingMode keeps the member and AsRsaKeySize stores 1024.
      k.read(*this, file.GetString(k.section, k.key, "", buffer_size));
    }
  } catch (...) {
    // A failure ends the reading; what was read so far stays.
  }
}

// A span over the static table, valid for the whole run of the program.
std::span<const ParmProperty> QVClientParms::Properties() {
  return kProperties;
}

// Name lookup goes through the same table that Properties returns.
const ParmProperty* QVClientParms::FindProperty(std::string_view name) {
  return qvclient::FindProperty(Properties(), name);
}

void QVClientParms::CopyTo(QVClientParms& target) const {
  // lOperatingMode is copied first and then skipped in the loop, so the target gets it once and
  // before every other property; the name must be in the table, as first is used without a check.
  const ParmProperty* first = FindProperty("lOperatingMode");
  first->set(target, first->get(*this));
  for (const auto& p : kProperties)
    if (&p != first) p.set(target, p.get(*this));
}

void QVClientParms::Reset() {
// Expands to one assignment for each listed property: numbers become 0, flags false and strings
// empty.
#define QVCLIENTPARMS_RESET(type, name) name = type{};
  QVCLIENTPARMS_PROPERTIES(QVCLIENTPARMS_RESET)
#undef QVCLIENTPARMS_RESET
}

const platform::automation::MemberTable<QVClientParms>& QVClientParms::Members() {
  // Built once, by the lambda on the first call; later calls return the same static table.
  static const platform::automation::MemberTable<QVClientParms> table = [] {
    // The configuration method comes first, then one member for each property in table order.
    platform::automation::MemberTable<QVClientParms> members = {
        platform::automation::Method<&QVClientParms::SetSettingsFromConfigFile>(
            "SetSettingsFromConfigFile"),
    };
    AppendPropertyMembers(members, Properties());
    return members;
  }();
  return table;
}

// Finds the named property in the table and reads its value from this object.
std::optional<ParmValue> QVClientParms::GetProperty(std::string_view name) const {
  return GetPropertyByName(Properties(), *this, name);
}

// Finds the named property in the table and writes the value through its setter; the bool is the
// helper's result.
bool QVClientParms::SetProperty(std::string_view name, const ParmValue& value) {
  return SetPropertyByName(Properties(), *this, name, value);
}

}  // namespace qvclient
