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
// leaves the ".part" with what came. The working folder is judged by what it
// resolves to before anything is locked or deleted (the root, its own
// folders, a home folder, the folders above the program or its profile file
// are refused), emptied at the start of a session (a link there is
// replaced, its target never entered) and held by an advisory lock beside
// it ("<folder>.lock") for the session, so two sessions never share it.
// Below it every folder is opened from the folder above without following
// a link, and every file is made relative to its folder's descriptor: a
// link planted anywhere below fails the session instead of being followed.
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
#include "download_client/protocol/serial_comms.h"
#include "download_client/protocol/tms_app_download.h"
#include "download_client/protocol/travoke_packet.h"
#include "platform/atomic_file.h"
#include "platform/scoped_fd.h"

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
  // The pass-through session (mode 2): stands between a device on a COM port
  // and the download service over TCP. Waits for the device's first request
  // (finding its line speed, written into the profile's "ClientBaudRate" of
  // strConfigFileLoc), patches it from the profile, then relays the
  // device's session with the service, pushes the application folder
  // itself, or carries the device's enquiry across; up to kMaxPasses device
  // restarts. The first failure ends the run.
  int32_t DoTravokePassThruProtocol(TTravokeClientConfig& oConfig,
                                    const std::string& strConfigFileLoc, int32_t lProfileId);
  // Folder and name of downloaded file lArrayIndex (0 ..
  // lNumFilesDownloaded - 1); empty outside that range.
  std::string GetFolderFromDownloadArray(int32_t lArrayIndex) const;
  std::string GetFileNameFromDownloadArray(int32_t lArrayIndex) const;

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  // While an application push runs, the push's entry.
  const std::string& strDownloadFileName() const {
    return push_ ? push_->strDownloadFileName : download_file_name_;
  }
  int32_t lDownloadFileSize() const {
    return push_ ? push_->lDownloadFileSize : download_file_size_;
  }
  int32_t lFileBytesDownloaded() const {
    return push_ ? push_->lFileBytesDownloaded : file_bytes_downloaded_;
  }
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

  // The pass-through run's outcome of a device's first request.
  enum RequestKind : int32_t {
    kKindFinished = 0,
    kKindPartial = 2,      // relay a download; the run ends after it
    kKindUpload = 3,       // relay an upload; the run ends after it
    kKindFull = 4,         // key, relay a download; the run ends after it
    kKindEnquiry = 5,      // one enquiry exchange, then the device restarts
    kKindStart = 6,        // no request yet
    kKindAborted = 7,      // the run ends
    kKindContact = 8,      // key, relay a download, then the device restarts
    kKindPushed = 9,       // the application folder was pushed; the device restarts
    kKindLastContact = 10  // key, relay a download; the run ends after it
  };
  static constexpr int32_t kMaxPasses = 7;
  static constexpr int32_t kRebootWaitSeconds = 30;
  static constexpr int32_t kSearchWindows = 4;
  static constexpr platform::Millis kSearchWindow{20000};
  static constexpr platform::Millis kEnqInterval{50};
  static constexpr char kSyn = 0x16;
  static constexpr const char* kKeyFileName = "qvkeyfile.txt";
  static constexpr const char* kKeySection = "ENCRYPTION";
  static constexpr const char* kKeyGroupName = "setgroup.15";
  static constexpr const char* kKeyRecordName = "qvpkey.csv";

  // The record asking the device to authorise an upload.
  static std::string BuildUploadRequest(const TTravokeClientConfig& oConfig);
  // More than 8 comma-separated fields, field 2 "U" and field 8 "A".
  static bool IsUploadAuthorised(const std::string& strRecord);
  // Automatic search on: 19200 gives 115200, any other 19200; off: unchanged.
  static int32_t NextAutoBaudRate(bool bAutoBaud, int32_t lBaudRate);
  // The public key record for a device: key, index, expiry and the SHA-1 of
  // them with the PTID; 1 when the digest cannot be made.
  static int32_t BuildPublicKeyRecord(const std::string& key, int32_t index,
                                      const std::string& expiry, const std::string& ptid,
                                      std::string& record);

 private:
  friend class TTravokeProtocolTestPeer;
  struct PassLinks;
  // Sets up both links of a pass, the device's over `device_channel`.
  void InitialiseLinks(const TTravokeClientConfig& oConfig, PassLinks& links,
                       std::shared_ptr<DownloadChannel> device_channel);
  // A pass's first request (the profile's pass-through type picks the
  // step) with the device's link over `device` in place of the COM port,
  // which stays closed; for the fuzz target.
  int32_t FirstRequestOver(std::shared_ptr<DownloadChannel> device, TTravokeClientConfig& oConfig,
                           const std::string& strConfigFileLoc, int32_t lProfileId,
                           std::string& request, std::string& ptid, int32_t& kind);
  int32_t RunPass(TTravokeClientConfig& oConfig, const std::string& strConfigFileLoc,
                  int32_t lProfileId, int32_t passes, int32_t& kind);
  int32_t GetFirstPacketFromDevice(TTravokeClientConfig& oConfig, PassLinks& links,
                                   const std::string& strConfigFileLoc, int32_t lProfileId,
                                   std::string& request, std::string& ptid, int32_t& kind);
  int32_t GetFirstPacketFromDeviceForUpload(TTravokeClientConfig& oConfig, PassLinks& links,
                                            std::string& request, std::string& ptid, int32_t& kind);
  int32_t PatchRequest(TTravokeClientConfig& oConfig, PassLinks& links, std::string& request,
                       std::string& ptid, int32_t& kind);
  int32_t EnquiryExchange(PassLinks& links, const std::string& request, int32_t& kind);
  int32_t Relay(TIsoProtocol& from, TIsoProtocol& to, bool upload);
  void WaitForDeviceReboot(DownloadChannel& oComm, int32_t seconds);
  void InjectPublicKey(const TTravokeClientConfig& oConfig, TIsoProtocol& oIso,
                       const std::string& strPTid);
  bool CheckCancel(int32_t& kind);
  // Reads the link's next packet unless the cancel flag is set (1000031).
  int32_t ReadUnlessCancelled(TIsoProtocol& link, std::string& data);
  // The packet's type and properties; its break-out failure otherwise.
  int32_t BreakOut(const std::string& data, TTravokePacket& packet, int32_t& type);
  // The run's first log lines.
  void LogStart(int32_t lProfileId);
  int32_t RunSession(TTravokeClientConfig& oConfig, const std::string& strConfigFileLoc,
                     int32_t lProfileId);
  int32_t PacketLoop(TIsoProtocol& link);
  int32_t HandlePacket(int32_t type, TTravokePacket& packet);
  // Judges the working folder (refused before anything is locked or
  // deleted), empties it and makes the attempt's folders. `profile_folder`
  // is the folder of the profile file, which the working folder must not
  // hold. A working or attempt folder owned by another user than the
  // client's or root, or writable by others, is refused (1000026) with
  // nothing of it deleted, whether it was there or appeared when made.
  int32_t InitialiseFolders(const TTravokeClientConfig& oConfig, const std::string& profile_folder);
  // Opens the current folder by walking down from the working folder's
  // descriptor, following no link (1000027 for one found); with `make`,
  // missing folders are made (1000026 when one cannot be, or when one
  // there is another user's or writable by others). Fails too when the
  // working folder's path no longer leads to the folder held.
  int32_t OpenCurrentFolder(bool make, platform::ScopedFd& current);
  std::shared_ptr<common::TQVClientLog> MakeLog(const TTravokeClientConfig& oConfig) const;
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
  std::string working_;  // the working folder, held open while a session runs
  platform::ScopedFd working_fd_;
  std::string attempt_;             // the attempt's folder name, or empty
  int file_ = -1;                   // the ".part" being received
  platform::ScopedFd file_folder_;  // its folder
  std::string file_name_;           // its final name
  std::vector<std::pair<std::string, std::string>> downloaded_;
  std::shared_ptr<common::TQVClientLog> log_;
  platform::FileLock lock_;  // the working folder's, for the session
  int32_t operating_mode_ = 0;
  std::unique_ptr<TTmsAppDownload> push_;
  int32_t char_timeout_ = 0;  // while an application push runs
};

}  // namespace travoke
