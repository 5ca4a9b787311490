/*
 * Maps the wizard's new settings onto groups of INI keys and writes each group through Write,
 * which passes them to WriteIniValues in one call and turns a failure text or an exception into 1
 * with strErrorMessage set. Most updates first pass the settings through Folder, which stores the
 * folder with its trailing backslash back into strConfigFileLocation, so later updates and the
 * caller see that form. SetConnectionInfo takes the settings const, so it adds the backslash to a
 * copy and leaves the settings as they were. None of the updates reads what another one wrote.
 */
#include "configurator/update_qvclient_cfg.h"

#include "common/failure.h"
#include "configurator/configure_mervasco.h"
#include "platform/format.h"

namespace mervascoconfig {

using ccaddin::TCcAddinRegistry;

namespace {

// These are the exact flag texts the file keeps; Flag is what turns a bool into one of them.
constexpr std::string_view kTrue = "TRUE";
constexpr std::string_view kFalse = "FALSE";

std::string Flag(bool on) {
  return std::string(on ? kTrue : kFalse);
}

// The port's number as the file takes it: the text after "COM".
std::string PortNumber(const std::string& com_port) {
  // Needs more than three characters, so "COM3" gives "3" and "COM12" gives "12", while "COM" or
  // an empty port gives empty text rather than a substr error. The first three characters are
  // dropped whatever they are.
  return com_port.size() > 3 ? com_port.substr(3) : std::string();
}

std::string Quoted(const std::string& folder) {
  return "\"" + folder + "\"";
}

}  // namespace

// The settings are changed: AddTrailingBackslash's result stays in strConfigFileLocation after the
// call, and the returned reference points into oNewSettings, so it is valid only while those
// settings live unchanged.
const std::string& TUpDateQvClientCfg::Folder(TCcAddinRegistry& oNewSettings) {
  oNewSettings.strConfigFileLocation = AddTrailingBackslash(oNewSettings.strConfigFileLocation);
  return oNewSettings.strConfigFileLocation;
}

// The folder comes separately from oNewSettings, which supplies only the file name, so a caller
// can write with a folder it has not stored.
int32_t TUpDateQvClientCfg::Write(std::string_view prefix, const std::string& folder,
                                  const TCcAddinRegistry& oNewSettings,
                                  const std::vector<IniValue>& values) {
  try {
    const std::string failure = WriteIniValues(folder, oNewSettings.strConfigFileName, values);
    // Only an empty failure text counts as success; any other text, or any exception below, ends
    // at the shared return 1 with the prefix in front, so callers only ever see 0 or 1.
    if (failure.empty()) return 0;
    strErrorMessage = std::string(prefix) + failure;
  } catch (...) {
    strErrorMessage = std::string(prefix) + common::CurrentExceptionDescription();
  }
  return 1;
}

int32_t TUpDateQvClientCfg::FindConnection(const TCcAddinRegistry& oNewSettings,
                                           const TConnectionInfo& oConnections) {
  // The details are discarded; only the look-up's result code matters here.
  std::string a1, a2, a3;
  int32_t p1 = 0, p2 = 0, p3 = 0;
  if (oConnections.GetDetailsByName(oNewSettings.strMervascoID, a1, a2, a3, p1, p2, p3) == 0)
    return 0;
  strErrorMessage = platform::FormatText(kConnectionNotFound, oNewSettings.strMervascoID);
  return 1;
}

int32_t TUpDateQvClientCfg::SetConnectionInfo(const TCcAddinRegistry& oNewSettings,
                                              const TConnectionInfo& oConnections) {
  std::string address[3];
  int32_t port[3] = {0, 0, 0};
  // Fills all six at once; when the look-up fails nothing is written, and FindConnection repeats
  // it only to build the "not found" message.
  if (oConnections.GetDetailsByName(oNewSettings.strMervascoID, address[0], address[1], address[2],
                                    port[0], port[1], port[2]) != 0)
    return FindConnection(oNewSettings, oConnections);
  constexpr std::string_view kSection = "TCPIP COMMUNICATIONS";
  // The folder is normalised on a copy rather than through Folder, because the settings are const
  // here, so strConfigFileLocation stays as the caller left it.
  return Write(kSetConnectionInfoFailed, AddTrailingBackslash(oNewSettings.strConfigFileLocation),
               oNewSettings,
               {{kSection, "IPAddress1", address[0]},
                {kSection, "IPAddress2", address[1]},
                {kSection, "IPAddress3", address[2]},
                {kSection, "PortNo1", std::to_string(port[0])},
                {kSection, "PortNo2", std::to_string(port[1])},
                {kSection, "PortNo3", std::to_string(port[2])}});
}

int32_t TUpDateQvClientCfg::UpdateTallomaxSection(TCcAddinRegistry& oNewSettings) {
  const TCcAddinRegistry& s = oNewSettings;
  constexpr std::string_view kSection = "TALLOMAX";
  // TXOperatingMode is "0" only for the exact, case-sensitive name kTcpDevice; any other device,
  // an empty name included, gives "1". E2EEMode uses "1"/"0", not TRUE/FALSE, and
  // StoreOfflineTransactionsOnPed is written FALSE every time.
  return Write(kUpdateTallomaxSectionFailed, Folder(oNewSettings), s,
               {{kSection, "TXOperatingMode", s.strChipDeviceName == kTcpDevice ? "0" : "1"},
                {kSection, "TXComPort", PortNumber(s.strComPort)},
                {kSection, "ExternalSwipe", Flag(s.bExternalSwipe)},
                {kSection, "OfflineModeEnabled", Flag(s.bOfflineMode)},
                {kSection, "E2EEMode", s.bE2EEEnabled ? "1" : "0"},
                {kSection, "StoreOfflineTransactionsOnPed", Flag(false)}});
}

int32_t TUpDateQvClientCfg::UpdateFolders(TCcAddinRegistry& oNewSettings) {
  // The reference points into oNewSettings; it stays valid because nothing below changes the
  // settings.
  const std::string& folder = Folder(oNewSettings);
  const std::string quoted = Quoted(folder);
  return Write(kUpdateFoldersFailed, folder, oNewSettings,
               {{"TALLOMAX", "ConfigFileLocation", quoted},
                {"TALLOMAX", "TransFileLocation", quoted},
                {"TRANSACTION CONFIRMATION", "ConfirmFileLocation", quoted},
                {"FUEL PROCESSING", "FuelConfigFilelocation", quoted},
                {"ENCRYPTION", "KeyFileLocation", quoted},
                {"LOG FILE INFO", "FilePath", quoted}});
}

int32_t TUpDateQvClientCfg::UpdateAutomaticDcc(TCcAddinRegistry& oNewSettings) {
  // Only lDccType 2 turns AutomaticDcc on; 0, 1 or any other value writes FALSE.
  return Write(kUpdateAutomaticDccFailed, Folder(oNewSettings), oNewSettings,
               {{"CLIENT INFO", "AutomaticDcc", Flag(oNewSettings.lDccType == 2)}});
}

int32_t TUpDateQvClientCfg::UpdateOperatingModeSection(TCcAddinRegistry& oNewSettings) {
  const TCcAddinRegistry& s = oNewSettings;
  const std::string& folder = Folder(oNewSettings);
  // Only 0 takes this branch; any non-zero lOperatingMode, not just 1, gets the second group. Only
  // that second group writes the serial ComPort, so mode 0 leaves that key as it was.
  if (s.lOperatingMode == 0) {
    return Write(kUpdateOperatingModeSectionFailed, folder, s,
                 {{"OPERATING MODE", "Mode", "0"},
                  {"LOCAL RESPONSES", "Login", Flag(false)},
                  {"LOCAL RESPONSES", "Logout", Flag(false)},
                  {"LOCAL RESPONSES", "ChangePassword", Flag(false)},
                  {"ENCRYPTION", "MakeSecure", Flag(true)},
                  {"ENCRYPTION", "Type", "3"},
                  {"TALLOMAX", "OfflineModeEnabled", Flag(s.bOfflineMode)}});
  }
  // Here OfflineModeEnabled is written FALSE whatever bOfflineMode says, replacing what
  // UpdateTallomaxSection wrote to the same key if it ran earlier.
  return Write(kUpdateOperatingModeSectionFailed, folder, s,
               {{"OPERATING MODE", "Mode", "1"},
                {"LOCAL RESPONSES", "Login", Flag(true)},
                {"LOCAL RESPONSES", "Logout", Flag(true)},
                {"LOCAL RESPONSES", "ChangePassword", Flag(true)},
                {"SERIAL COMMUNICATIONS", "ComPort", PortNumber(s.strComPort)},
                {"ENCRYPTION", "MakeSecure", Flag(false)},
                {"ENCRYPTION", "Type", "0"},
                {"TALLOMAX", "OfflineModeEnabled", Flag(false)}});
}

int32_t TUpDateQvClientCfg::UpdateConfirmationSection(TCcAddinRegistry& oNewSettings) {
  // The same test as the mode-0 branch: TRUE only when lOperatingMode is 0.
  return Write(kUpdateConfirmationSectionFailed, Folder(oNewSettings), oNewSettings,
               {{"TRANSACTION CONFIRMATION", "LocalConfirmationEnabled",
                 Flag(oNewSettings.lOperatingMode == 0)}});
}

}  // namespace mervascoconfig
