// TUpDateQvClientCfg: edits, in place, the keys of the payment client's
// configuration file that follow from the wizard's choices. The file is
// the one the new settings name (strConfigFileLocation, strConfigFileName).
// Each update writes its group of keys in one replace of the file (see
// ini_values.h) and answers 0, or 1 with strErrorMessage set to its prefix
// and what failed; every key it does not name keeps its line.
//
// Flags are written "TRUE" or "FALSE", numbers as decimal text, folders
// between two double quotes that are part of the text. The COM port is
// written as the text after "COM" (from its fourth character; empty when
// shorter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "configurator/connection_info.h"
#include "configurator/ini_values.h"

namespace mervascoconfig {

class TUpDateQvClientCfg {
 public:
  using TCcAddinRegistry = ccaddin::TCcAddinRegistry;

  static constexpr std::string_view kSetConnectionInfoFailed =
      "TUpdateQvClientConfig.SetConnectionInfo() Failed - ";
  static constexpr std::string_view kUpdateTallomaxSectionFailed =
      "TUpdateQvClientConfig.UpdateVX810comPort() Failed - ";
  static constexpr std::string_view kUpdateFoldersFailed =
      "TUpdateQvClientConfig.UpdateFolders() Failed - ";
  static constexpr std::string_view kUpdateAutomaticDccFailed =
      "TUpdateQvClientConfig.UpdateAutomaticDcc() Failed - ";
  static constexpr std::string_view kUpdateOperatingModeSectionFailed =
      "TUpdateQvClientConfig.UpdateOperatingModeSection() Failed - ";
  static constexpr std::string_view kUpdateConfirmationSectionFailed =
      "TUpdateQvClientConfig.UpdateConfirmationSection() Failed - ";
  static constexpr std::string_view kConnectionNotFound =
      "TUpdateQvClientConfig.SetConnectionInfo() Failed - Connection not found - {}";
  // The one device whose PIN-pad application runs on the till and is
  // reached over TCP/IP.
  static constexpr std::string_view kTcpDevice = "VeriFone SC5000";

  // The text of the last failure.
  std::string strErrorMessage;

  // Whether `oConnections` holds the connection named strMervascoID: 0, or
  // 1 with "...SetConnectionInfo() Failed - Connection not found - <name>".
  int32_t FindConnection(const TCcAddinRegistry& oNewSettings, const TConnectionInfo& oConnections);
  // [TCPIP COMMUNICATIONS] the three addresses and ports of the connection
  // named strMervascoID. An unknown connection writes nothing (as
  // FindConnection fails).
  int32_t SetConnectionInfo(const TCcAddinRegistry& oNewSettings,
                            const TConnectionInfo& oConnections);
  // [TALLOMAX] the device's link, COM port, swipe, offline and encryption
  // keys.
  int32_t UpdateTallomaxSection(TCcAddinRegistry& oNewSettings);
  // The six folder keys: the folder of the file, quoted.
  int32_t UpdateFolders(TCcAddinRegistry& oNewSettings);
  // [CLIENT INFO] AutomaticDcc.
  int32_t UpdateAutomaticDcc(TCcAddinRegistry& oNewSettings);
  // The link to the switch: operating mode, local responses, encryption,
  // the serial COM port, [TALLOMAX] OfflineModeEnabled.
  int32_t UpdateOperatingModeSection(TCcAddinRegistry& oNewSettings);
  // [TRANSACTION CONFIRMATION] LocalConfirmationEnabled.
  int32_t UpdateConfirmationSection(TCcAddinRegistry& oNewSettings);

 private:
  // Writes `values` into the file named by `oNewSettings`, whose folder
  // gets its trailing separator; 0, or 1 with `prefix` and the failure.
  int32_t Write(std::string_view prefix, const std::string& folder,
                const TCcAddinRegistry& oNewSettings, const std::vector<IniValue>& values);
  // The folder of the file with its trailing separator, stored back.
  static const std::string& Folder(TCcAddinRegistry& oNewSettings);
};

}  // namespace mervascoconfig
