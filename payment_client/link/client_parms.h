// The payment client's configuration: QVClientParms, filled from the client
// configuration file (QvClientConfig.ini) or property by property, and
// copied whole into the process's shared configuration when a session
// starts.
//
// Every property is listed once, in interface order, in
// QVCLIENTPARMS_PROPERTIES below; the members, the copy, the reset and the
// access by name are all generated from that one list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "payment_client/link/property_table.h"
#include "platform/automation/member_table.h"

namespace qvclient {

// Read from the digit text of Mode under [OPERATING MODE], and of TXOperatingMode under [TALLOMAX]
// for lTallomaxOperatingMode. Only 0, 1 or 2 change the member, so Mode=3 or an absent key keeps
// the value it already had, even across a second read of a file. The values start at 0, so a fresh
// or reset object holds QVPARMS_OM_TCPIPCOMMS.
enum QVPARMS_OPERATINGMODE : int32_t {
  QVPARMS_OM_TCPIPCOMMS = 0,
  QVPARMS_OM_SERIALCOMMS = 1,
  QVPARMS_OM_IPTOSERIALCOMMS = 2,
};

// Read from Type under [ENCRYPTION]: Type=3 gives QVPARMS_EC_LEVEL3, while a number past the last
// level, such as 4, reads as QVPARMS_EC_NONE.
enum QVPARMS_ENCRYPTION : int32_t {
  QVPARMS_EC_NONE = 0,
  QVPARMS_EC_LEVEL1 = 1,
  QVPARMS_EC_LEVEL2 = 2,
  QVPARMS_EC_LEVEL3 = 3,
};

// One enumeration serves each privilege that is more than a flag: gratuity, report, batch enquiry,
// search, cancel, end session and receipt lookup. A leading space is accepted (BatchEnquiry= 1
// gives QVPARMS_LP_SELF). A number past QVPARMS_LP_ALL, such as Report=3, and an absent key both
// give QVPARMS_LP_NONE.
enum QVPARMS_LOCALPRIVILEGE : int32_t {
  QVPARMS_LP_NONE = 0,
  QVPARMS_LP_SELF = 1,
  QVPARMS_LP_ALL = 2,
};

// Read from ConnectionMode under [TALLOMAX]: 1 and 2 are kept, while 3 and -1 both read as the 0
// value, QVPARMS_CM_DISCONNECTAFTERRESPONSE.
enum QVPARMS_TXCONNECTIONMODE : int32_t {
  QVPARMS_CM_DISCONNECTAFTERRESPONSE = 0,
  QVPARMS_CM_DISCONNECTAFTERCARDENQORAUTH = 1,
  QVPARMS_CM_MAINTAINCONNECTION = 2,
};

// E2EEMode under [TALLOMAX] is stored as the number written: E2EEMode=7 leaves lE2EEMode holding
// 7, so code reading this member can meet values beyond these three names.
enum QVPARMS_E2EEMODE : int32_t {
  QVPARMS_E2EE_DISABLED = 0,
  QVPARMS_E2EE_PRINTPANINOFFLINEMODE = 1,
  QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE = 2,
};

// The index starts at 0 for version 3.3 and rises by one per tenth. TallomaxVersion=4.4 under
// [PROTOCOLVERSION] gives 11 (PROTOCOLVER_44), 3.9 gives 6 and 4.50 reads as 4.5. Text naming no
// listed version, such as 5 or x, gives PROTOCOLVER_46, the last value. An absent key also gives
// PROTOCOLVER_46, so after a read this member is not the 0 that a fresh object holds.
enum PROTOCOL_VERSION : int32_t {
  PROTOCOLVER_33 = 0,
  PROTOCOLVER_34 = 1,
  PROTOCOLVER_35 = 2,
  PROTOCOLVER_36 = 3,
  PROTOCOLVER_37 = 4,
  PROTOCOLVER_38 = 5,
  PROTOCOLVER_39 = 6,
  PROTOCOLVER_40 = 7,
  PROTOCOLVER_41 = 8,
  PROTOCOLVER_42 = 9,
  PROTOCOLVER_43 = 10,
  PROTOCOLVER_44 = 11,
  PROTOCOLVER_45 = 12,
  PROTOCOLVER_46 = 13,
};

// X(type, name) for every property, in interface order. The type is one of
// the aliases of QVClientParms (Text, Long, Integer, Double, Boolean) or one
// of the enumerations above.
#define QVCLIENTPARMS_PROPERTIES(X)                      \
  X(Text, strIPAddress1)                                 \
  X(Text, strIPAddress2)                                 \
  X(Text, strIPAddress3)                                 \
  X(Long, lPort1)                                        \
  X(Long, lPort2)                                        \
  X(Long, lPort3)                                        \
  X(Text, strMerchantID)                                 \
  X(Text, strClientID)                                   \
  X(Long, lConnectTimeout)                               \
  X(Long, lConnectAttempts)                              \
  X(Long, lPublicKeyTimeout)                             \
  X(Long, lSessionKeyTimeout)                            \
  X(Long, lLoginTimeout)                                 \
  X(Long, lLogoutTimeout)                                \
  X(Long, lChangePasswordTimeout)                        \
  X(Long, lArchiveTimeout)                               \
  X(Long, lBatchTimeout)                                 \
  X(Long, lBatchEnquiryTimeout)                          \
  X(Long, lCardEnquiryTimeout)                           \
  X(Long, lDccEnquiryTimeout)                            \
  X(Long, lGratuityTimeout)                              \
  X(Long, lGenerateReportTimeout)                        \
  X(Long, lReportRecordTimeout)                          \
  X(Long, lAuthTransactionTimeout)                       \
  X(Long, lSaveTransactionTimeout)                       \
  X(Long, lCancelTransactionTimeout)                     \
  X(Text, strLogFilePath)                                \
  X(Text, strLogFileName)                                \
  X(Boolean, bLoggingEnabled)                            \
  X(Long, lPingTimeout)                                  \
  X(Long, lFetchFileTimeout)                             \
  X(Boolean, bFilterErrors)                              \
  X(Text, strFilterErrorFilePath)                        \
  X(Long, lEndSessionTimeout)                            \
  X(Long, lStartQuorvaneTimeout)                         \
  X(Boolean, bLogControlPackets)                         \
  X(Boolean, bLogProcessingPackets)                      \
  X(QVPARMS_ENCRYPTION, lEncryptionType)                 \
  X(QVPARMS_OPERATINGMODE, lOperatingMode)               \
  X(Integer, iComPort)                                   \
  X(Long, lBaudRate)                                     \
  X(Text, strParity)                                     \
  X(Integer, iDatabits)                                  \
  X(Double, dStopbit)                                    \
  X(Integer, iFlowControl)                               \
  X(Long, lSerialPacketAttempts)                         \
  X(Boolean, bAutoResponseLogin)                         \
  X(Boolean, bAutoResponseLogout)                        \
  X(Boolean, bAutoResponseChangePassword)                \
  X(Boolean, bAutoResponseEndSession)                    \
  X(Boolean, bLocalPrivMailOrder)                        \
  X(Boolean, bLocalPrivCustomerPresent)                  \
  X(Boolean, bLocalPrivECommerce)                        \
  X(Boolean, bLocalPrivContinuousOrder)                  \
  X(Boolean, bLocalPrivKeyEntry)                         \
  X(Boolean, bLocalPrivSwipeEntry)                       \
  X(Boolean, bLocalPrivDipEntry)                         \
  X(Boolean, bLocalPrivConfiguration)                    \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivGratuity)          \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivReport)            \
  X(Boolean, bLocalPrivArchive)                          \
  X(Boolean, bLocalPrivBatch)                            \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivBatchEnquiry)      \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivSearchTransaction) \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivCancelTransaction) \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivEndSession)        \
  X(Long, lSerialACKTimeout)                             \
  X(Boolean, bSerialExpectDelayPackets)                  \
  X(Long, lPreAuthInfoTimeout)                           \
  X(Boolean, bConvertReportDates)                        \
  X(Boolean, bConvertReportFieldsToVerbose)              \
  X(Boolean, bInternalTallomaxComms)                     \
  X(Text, strTallomaxIPAddress)                          \
  X(Long, lTallomaxPortNo)                               \
  X(Long, lTallomaxGeneralTimeout)                       \
  X(Long, lTallomaxConnectionAttempts)                   \
  X(Long, lTallomaxConnectionTimeout)                    \
  X(QVPARMS_TXCONNECTIONMODE, lTallomaxConnectionMode)   \
  X(Long, lReceiptInfoTimeout)                           \
  X(QVPARMS_LOCALPRIVILEGE, lLocalPrivReceiptInfoLookup) \
  X(Text, strStatusFileLocation)                         \
  X(Boolean, bWriteToStatusFile)                         \
  X(Boolean, bOfflineModeEnabled)                        \
  X(Text, strOfflineConfigFileLocation)                  \
  X(Text, strOfflineTransFileLocation)                   \
  X(Text, strOfflineBackupTransFileLocation)             \
  X(Boolean, bOfflineEncryptTransFile)                   \
  X(Long, lPetrolProductEnquiryTimeout)                  \
  X(Long, lPetrolPriceLookupTimeout)                     \
  X(Long, lTallomaxReaderIndex)                          \
  X(Long, lLimitsEnquiryTimeout)                         \
  X(Long, lCardReaderStatusTimeout)                      \
  X(Boolean, bOfflineAutoAskForChip)                     \
  X(Boolean, bOfflineConfigFilePerClient)                \
  X(Boolean, bOfflineCardEnquiry)                        \
  X(Long, lConfirmTransTimeout)                          \
  X(Boolean, bOfflineConfirmTransaction)                 \
  X(Boolean, bLogCardReaderStatusPackets)                \
  X(Long, lTerminateServerTimeout)                       \
  X(Text, strConfigFileLocation)                         \
  X(Text, strConfigFileName)                             \
  X(Boolean, bBlockedSocket)                             \
  X(Long, lGiftCardAdminTimeout)                         \
  X(Text, strConfirmFileLocation)                        \
  X(Text, strBackupConfirmFileLocation)                  \
  X(Boolean, bLocalConfirmEnabled)                       \
  X(Boolean, bSaveConfirmsForDeclines)                   \
  X(Boolean, bMakeSecure)                                \
  X(Text, strEncryptionKeyFileLocation)                  \
  X(Boolean, bArchiveLogFile)                            \
  X(QVPARMS_OPERATINGMODE, lTallomaxOperatingMode)       \
  X(Integer, iTallomaxComPort)                           \
  X(Long, lTallomaxBaudRate)                             \
  X(Text, strTallomaxParity)                             \
  X(Integer, iTallomaxDatabits)                          \
  X(Double, dTallomaxStopbit)                            \
  X(Integer, iTallomaxFlowControl)                       \
  X(Long, lTopupEnquiryTimeout)                          \
  X(Long, lTopupAuthTimeout)                             \
  X(Boolean, bExternalSwipe)                             \
  X(Long, lDefaultRsaKeySize)                            \
  X(Text, strFuelConfigFileLocation)                     \
  X(Boolean, bFuelProcessingEnabled)                     \
  X(Text, strReceiptInfoErrorCodes)                      \
  X(Long, lTfsTimeout)                                   \
  X(Boolean, bIgnoreFuelChecks)                          \
  X(Boolean, bSettlementNotByQuorvane)                   \
  X(Long, lCardTokenTimeout)                             \
  X(Long, lMaxReadTimeout)                               \
  X(Boolean, bStandinCheck)                              \
  X(QVPARMS_E2EEMODE, lE2EEMode)                         \
  X(Boolean, bStoreOfflineTxsOnPed)                      \
  X(Boolean, bSaveConfirmsForReferrals)                  \
  X(Boolean, bAutomaticDcc)                              \
  X(Boolean, bNotifyConfirm)                             \
  X(Boolean, bContactlessRefunds)                        \
  X(PROTOCOL_VERSION, lTallomaxProtocolVersion)          \
  X(Boolean, bUseAuthPacketForFuel)

// Declared ahead so that ParmProperty can name Property<QVClientParms> before the class body.
class QVClientParms;

using ParmType = PropertyType;
using ParmValue = PropertyValue;
// One row of the property table.
using ParmProperty = Property<QVClientParms>;

// A plain value type whose properties are public members, so direct assignment and the table reach
// the same storage. The aliases fix each property's width, and with it the ParmValue alternative
// that SetProperty accepts: iComPort takes only int16_t, and an enumeration takes int32_t. Because
// Integer is 16 bits, a file value of 40000 cannot be held and is stored as 0, while -32768 is
// kept. Long values read from the file stop at the first non-digit, so 2.5 gives 2, and text with
// no digits, such as abc, gives 0.
class QVClientParms {
 public:
  using Text = std::string;
  using Long = int32_t;
  using Integer = int16_t;
  using Double = double;
  using Boolean = bool;

// Each X row becomes one value-initialised member. A default-constructed object therefore already
// equals what Reset produces: empty texts, 0, 0.0, false, and the 0 value of each enumeration. A
// row's position in the list is its index in Properties(); for example lOperatingMode is row 38,
// the 39th.
#define QVCLIENTPARMS_MEMBER(type, name) type name{};
  // The expansion must stay inside the class so that the members are public. To add a property,
  // add one row to the list; its reading from the INI file is not generated and is written
  // separately in SetSettingsFromConfigFile.
  QVCLIENTPARMS_PROPERTIES(QVCLIENTPARMS_MEMBER)
#undef QVCLIENTPARMS_MEMBER

  // Fills the properties from the INI file strConfigFileName in the folder
  // strConfigFilePath. Reports nothing; an absent file or key reads as the
  // empty text, and an empty folder changes nothing.
  void SetSettingsFromConfigFile(const std::string& strConfigFilePath,
                                 const std::string& strConfigFileName);

  // The property table, in interface order.
  static std::span<const ParmProperty> Properties();
  // The row of `name` (without regard to letter case), or null.
  static const ParmProperty* FindProperty(std::string_view name);

  // Copies every property into `target` through the table, lOperatingMode
  // first and the others in interface order.
  void CopyTo(QVClientParms& target) const;
  // Every text empty, every number, flag and enumeration 0.
  void Reset();

  // The members for late binding in interface order:
  // SetSettingsFromConfigFile, then every property of the table.
  static const platform::automation::MemberTable<QVClientParms>& Members();

  // Access by property name (without regard to letter case).
  std::optional<ParmValue> GetProperty(std::string_view name) const;
  // False when there is no such property or the value's type is not its type.
  bool SetProperty(std::string_view name, const ParmValue& value);
};

}  // namespace qvclient
