// The download client's profile configuration: everything a download run
// needs, kept as numbered profiles in "TravokeClient.ini" in the
// configuration folder, beside a list of device platforms (with their EPROM
// and application ids) and a list of application names.
//
// One object holds one profile in its properties. GetConfiguration loads a
// profile, SaveConfiguration writes all of it back (or as a new profile);
// four setters write single keys straight into the file for the command line
// and the run dialog. Every method opens the file, reads or writes keys one
// at a time through the INI engine and keeps nothing open between calls.
//
// Results: 0 success, 1 failure with lErrorCode and strErrorMessage set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace travoke {

class TTravokeClientConfig {
 public:
  static constexpr std::string_view kFileName = "TravokeClient.ini";
  static constexpr std::string_view kGeneralSection = "GENERAL";
  static constexpr std::string_view kProfileCountKey = "Profilecount";
  static constexpr std::string_view kProfileSectionPrefix = "PROFILE_";
  static constexpr std::string_view kPlatformsSection = "PLATFORMS";
  static constexpr std::string_view kApplicationSection = "APPLICATION";
  static constexpr std::string_view kTrue = "TRUE";
  static constexpr std::string_view kFalse = "FALSE";
  static constexpr std::string_view kFullDownload = "F";
  static constexpr std::string_view kPartialDownload = "P";
  static constexpr int32_t kReadBufferSize = 10000;

  // A failure of GetConfiguration, SaveConfiguration, GetProfileNamesAndCount
  // or ReadApplications: this code, and "TTravokeClientConfig.<Method>()
  // Failed - " followed by the description.
  static constexpr int32_t kFailureCode = 1000000;
  static constexpr std::string_view kClassName = "TTravokeClientConfig";
  // The "APPLICATION" list, 0-based, up to the first empty value.
  int32_t ReadApplications(const std::string& strConfigFileLoc,
                           std::vector<std::string>& strApplications, int32_t& lNoApplications);
  // The profile names (element i is profile i + 1) and their number. A
  // count above kMaxProfileCount (a damaged file) fails as out of memory
  // rather than building a list of millions of empty names.
  static constexpr int32_t kMaxProfileCount = 100000;
  int32_t GetProfileNamesAndCount(const std::string& strConfigFileLoc,
                                  std::vector<std::string>& strProfileNames,
                                  int32_t& lProfileCount);
  // Loads every key of profile lProfileId into the properties.
  int32_t GetConfiguration(const std::string& strConfigFileLoc, int32_t lProfileId);

  // Single keys written straight into the file; the properties stay as they
  // are. They report nothing, but a value the file cannot hold (CR, LF or
  // NUL), or a file that cannot be written, leaves the file as it was and
  // kFailureCode with "TTravokeClientConfig.<Setter>() Failed - " and the
  // reason in lErrorCode and strErrorMessage.
  void SetBaudRateForProfile(const std::string& strConfigFileLoc, int32_t lProfileId,
                             int32_t lBaudRate);
  // Writes the same port to "ClientComPort" and "ServerComPort".
  void SetComPortForProfile(const std::string& strConfigFileLoc, int32_t lProfileId,
                            int32_t lComPort);
  void SetTravokeTerminalIdForProfile(const std::string& strConfigFileLoc, int32_t lProfileId,
                                      const std::string& strTrvTermId);
  void SetApplicationForProfile(const std::string& strConfigFileLoc, int32_t lProfileId,
                                const std::string& strApplication);

  // Rebuilds the platform table from "PLATFORMS". A failure keeps the
  // platforms read before it.
  void GetPlatforms(const std::string& strConfigFileLoc);

  // Writes every property into profile lProfileId, or with bNewProfile into
  // the next free profile number, which lNewProfileId() then gives.
  int32_t SaveConfiguration(const std::string& strConfigFileLoc, int32_t lProfileId,
                            bool bNewProfile);

  // The platform table, all indexes 0-based; outside the table empty or 0.
  std::string GetPlatFormName(int32_t lPlatformIndex) const;
  int32_t GetEpromCount(int32_t lPlatformIndex) const;
  int32_t GetApplicationCount(int32_t lPlatformIndex) const;
  std::string GetEpromName(int32_t lPlatformIndex, int32_t lEpromIndex) const;
  std::string GetApplicationName(int32_t lPlatformIndex, int32_t lApplicationIndex) const;

  // 0 sets lUploadFileType to 0 (all files); 1 adds log files (bit 0),
  // 2 the offline transaction file (bit 1); other values change nothing.
  void AddUploadFileType(int32_t lFileType);

  std::string strErrorMessage;
  int32_t lErrorCode = 0;

  // The profile, one property per key of the file.
  std::string strWorkingFolder;
  std::string strPlatformName;
  int32_t lDownloadType = 0;  // 0 full, 1 partial
  std::string strApplicationID;
  std::string strTerminalId;
  std::string strEpromID;
  int32_t lBlockSize = 0;
  // 0 TCP/IP client of the download service, 1 serial client of a device,
  // 2 pass-through from a device to the service, 3 from device to device.
  int32_t lOperatingMode = 0;
  int32_t lConnectAttempts = 0;
  int32_t lReadPacketAttempts = 0;
  int32_t lSendPacketAttempts = 0;
  int32_t lCharTimeout = 0;
  std::string strLogFilePath;
  std::string strLogFileName;
  bool bLoggingEnabled = false;
  bool bLogControlPackets = false;
  bool bLogProcessingPackets = false;
  int32_t lReadPacketTimeout = 0;
  std::string strPTid;
  bool bFolderperDownloadAttempt = false;
  std::string strScriptFileName;
  bool bExecuteScriptFile = false;
  int32_t lPlatformCount() const { return static_cast<int32_t>(platforms_.size()); }
  int32_t lMemory = 0;
  bool bDeleteFolderPerDownloadAttempt = false;
  std::string strServerIPAddress1;
  std::string strServerIPAddress2;
  std::string strServerIPAddress3;
  int32_t lServerPort1 = 0;
  int32_t lServerPort2 = 0;
  int32_t lServerPort3 = 0;
  int16_t iServerComPort = 0;
  int32_t lServerBaudRate = 0;
  std::string strServerParity;
  int16_t iServerDatabits = 0;
  double dServerStopBit = 0;
  int16_t iServerFlowControl = 0;  // 0 none, 1 XON/XOFF, 2 hardware
  std::string strClientIPAddress1;
  std::string strClientIPAddress2;
  std::string strClientIPAddress3;
  int32_t lClientPort1 = 0;
  int32_t lClientPort2 = 0;
  int32_t lClientPort3 = 0;
  int16_t iClientComPort = 0;
  int32_t lClientBaudRate = 0;
  std::string strClientParity;
  int16_t iClientDatabits = 0;
  double dClientStopBit = 0;
  int16_t iClientFlowControl = 0;  // 0 none, 1 XON/XOFF, 2 hardware
  bool bServerBlockedSocket = false;
  bool bClientBlockedSocket = false;
  int32_t lServerConnectTimeout = 0;
  int32_t lClientConnectTimeout = 0;
  std::string strProfileName;
  int32_t lServerMode = 0;
  int32_t lClientMode = 0;
  // The number the last SaveConfiguration of a new profile gave it; 0 before.
  int32_t lNewProfileId() const { return new_profile_id_; }
  std::string strConfigTitle;
  std::string strReleaseTitle;
  bool bAutoBaud = false;
  bool bInjectPublicKeyFile = false;
  std::string strPublickeyLocation;
  // 0 server to device, 1 device to server, 2 force a full download.
  int32_t lPassThruType = 0;
  // 0 all files; else bit 0 log files, bit 1 the offline transaction file.
  int32_t lUploadFileType = 0;
  std::string strTmsAppListFile;
  std::string strTmsAppFolder;

 private:
  struct Platform {
    std::string name;
    std::vector<std::string> eproms;
    std::vector<std::string> applications;
  };
  const Platform* PlatformAt(int32_t index) const;
  using KeyValues = std::vector<std::pair<std::string_view, std::string>>;
  // Writes `values` into the profile's section in one replace of the file;
  // a failure is kept as `method`'s.
  void WriteProfileKeys(std::string_view method, const std::string& strConfigFileLoc,
                        int32_t lProfileId, const KeyValues& values);
  // Runs `body`; a failure sets kFailureCode and the method's text, gives 1.
  template <typename Body>
  int32_t Guarded(std::string_view method, Body&& body);

  std::vector<Platform> platforms_;
  int32_t new_profile_id_ = 0;
};

}  // namespace travoke
