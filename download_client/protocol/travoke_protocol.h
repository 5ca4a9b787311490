// TTravokeProtocol: one download session for one profile. In operating mode
// 0 it speaks to the switch's download service over TCP, in mode 1 to a
// download server on a COM port: it sends the download request, then
// receives files, configuration variables, messages and the session's
// result, writing the files into a folder tree under the profile's working
// folder. Mode 2 is the pass-through session; higher modes are refused.
//
// Files land below the attempt's base folder only: every name the server
// gives (file, drive, group) must be one plain segment. A file is received
// into "<name>.part", each block written at its offset, and renamed over
// its name once closed at its announced size; a session that ends first
// leaves the ".part" with what came. The working folder is emptied at the
// start of a session (never a link's target), and held by an advisory lock
// beside it ("<folder>.lock") for the session, so two sessions never share it.
//
// Methods return 0 for success and 1 for failure with lErrorCode and
// strErrorMessage set; nothing is thrown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/connection_info.h"
#include "common/qvclient_log.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/download_channel.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/travoke_packet.h"
#include "platform/atomic_file.h"

namespace travoke {

// lCurrentState's values.
enum TravokeSessionState : int32_t {
  kStateIdle = 0,
  kStateSetTime = 1,
  kStateConfigVariable = 2,
  kStateMessage = 3,
  kStateFile = 4,
  kStateSetPassword = 5,
  kStateConnecting = 6,
  kStateSuccessful = 7,
  kStateUploading = 8,
  kStateApplicationDownload = 9,
  kStateDeviceRestart = 10,
};

// Which side of a profile SetConnectionInfo reads.
enum class ConnectionSide { kServer, kClient };

class TTravokeProtocol {
 public:
  static constexpr const char* kClassName = "TTravokeProtocol";
  static constexpr const char* kConfigSysName = "config.sys";
  static constexpr const char* kDefaultName = "<DEFAULT>";
  static constexpr const char* kDefaultFileName = "default.txt";
  static constexpr const char* kSetGroup = "SETGROUP";
  static constexpr const char* kSetDrive = "SETDRIVE";
  static constexpr const char* kPartSuffix = ".part";
  // The serial session's drive and group at its start.
  static constexpr const char* kSerialDrive = "I";
  static constexpr const char* kSerialGroup = "1";

  TTravokeProtocol() = default;
  ~TTravokeProtocol();
  TTravokeProtocol(const TTravokeProtocol&) = delete;
  TTravokeProtocol& operator=(const TTravokeProtocol&) = delete;

  // Runs one session of the profile's mode; strConfigFileLoc and lProfileId
  // are logged (and used by the pass-through session).
  int32_t DoTravokeProtocol(TTravokeClientConfig& oConfig, const std::string& strConfigFileLoc,
                            int32_t lProfileId);
  // The pass-through session with a device; not built yet: fails with the
  // unexpected-failure code.
  int32_t DoTravokePassThruProtocol(TTravokeClientConfig& oConfig,
                                    const std::string& strConfigFileLoc, int32_t lProfileId);
  // Folder and name of downloaded file lArrayIndex (0 ..
  // lNumFilesDownloaded - 1); empty outside that range.
  std::string GetFolderFromDownloadArray(int32_t lArrayIndex) const;
  std::string GetFileNameFromDownloadArray(int32_t lArrayIndex) const;

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  const std::string& strDownloadFileName() const { return download_file_name_; }
  int32_t lDownloadFileSize() const { return download_file_size_; }
  int32_t lFileBytesDownloaded() const { return file_bytes_downloaded_; }
  const std::string& strStatusMessage() const { return status_message_; }
  int32_t lCurrentState() const { return current_state_; }
  const std::string& strCurrentFolder() const { return current_folder_; }
  // Set (by a window's cancel button, or any thread) to stop the session
  // before its next packet; never cleared by the session.
  std::atomic<bool> bCancelComms{false};
  int32_t lNumFilesDownloaded() const { return static_cast<int32_t>(downloaded_.size()); }
  const std::string& strBaseFolder() const { return base_folder_; }

  // Fills `oConnInfo` from one side of the profile.
  static void SetConnectionInfo(const TTravokeClientConfig& oConfig,
                                common::TConnectionInfo& oConnInfo, ConnectionSide side);

 private:
  int32_t RunSession(TTravokeClientConfig& oConfig, int32_t lProfileId);
  int32_t PacketLoop(TIsoProtocol& link);
  int32_t HandlePacket(int32_t type, TTravokePacket& packet);
  int32_t InitialiseFolders(const TTravokeClientConfig& oConfig);
  std::shared_ptr<common::TQVClientLog> MakeLog(const TTravokeClientConfig& oConfig) const;
  int32_t DeleteFolder(const std::string& folder);
  int32_t MakeFolder(const std::string& folder);
  int32_t OpenDownloadFile(TTravokePacket& packet);
  int32_t WriteToDownloadFile(const TTravokePacket& packet);
  // Closes the file being received: at its announced size it is renamed
  // over its name; otherwise the ".part" stays and the close fails.
  int32_t CloseDownloadFile();
  // Closes the file being received as it stands, keeping its ".part".
  void AbandonDownloadFile();
  int32_t WriteToConfigSysFile(const TTravokePacket& packet);
  void AddDownloadedFile(const std::string& folder, const std::string& name);
  void SetError(int32_t code, std::string text);
  template <typename Body>
  int32_t Guarded(const char* method, Body&& body);

  int32_t error_code_ = 0;
  std::string error_message_;
  std::string download_file_name_;
  int32_t download_file_size_ = 0;
  int32_t file_bytes_downloaded_ = 0;
  std::string status_message_;
  int32_t current_state_ = kStateIdle;
  std::string base_folder_;
  std::string current_folder_;
  std::string drive_;  // empty or a name followed by the separator
  std::string group_;
  int file_ = -1;          // the ".part" being received
  std::string file_path_;  // its final path
  std::vector<std::pair<std::string, std::string>> downloaded_;
  std::shared_ptr<common::TQVClientLog> log_;
  platform::FileLock lock_;  // the working folder's, for the session
  int32_t operating_mode_ = 0;
};

}  // namespace travoke
