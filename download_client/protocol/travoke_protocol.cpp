#include "download_client/protocol/travoke_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/failure.h"
#include "download_client/protocol/checksum.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/serial_comms.h"
#include "download_client/protocol/socket_comms.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/runtime_errors.h"
#include "platform/version.h"

namespace travoke {
namespace {

constexpr mode_t kDownloadFileMode = 0640;
// A pseudo-file's drive or group name starts at its 10th character.
constexpr size_t kPseudoNameAt = 9;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// One plain segment: not empty, not "." or "..", no separator, drive colon
// or NUL.
bool PlainSegment(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "YYYYMMDD-HHMMSS" of the clock's local time.
std::string AttemptFolderName() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string& data, off_t offset, bool positioned) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = positioned ? ::pwrite(fd, data.data() + done, data.size() - done,
                                            offset + static_cast<off_t>(done))
                                 : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A working folder that must never be emptied: none, the root, a relative
// path or the home folder.
bool RefusedWorkingFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder == "/") return true;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return false;
  const std::string home_folder = WithoutTrailingSeparators(platform::NormalisePath(home));
  if (folder == home_folder) return true;
  std::error_code error;
  const auto a = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  const auto b = std::filesystem::weakly_canonical(home_folder, error);
  return !error && a == b;
}

// The set-password packet's text never reaches the packet log: in what is
// logged, each frame of it (STX "P" ... ETX) keeps its type letter alone.
class SetPasswordMasker final : public common::PacketLogMasker {
 public:
  void MaskForLog(std::string& packet) override {
    for (size_t at = packet.find(kStx); at != std::string::npos; at = packet.find(kStx, at + 1)) {
      if (at + 1 >= packet.size() || packet[at + 1] != 'P') continue;
      size_t end = packet.find(kEtx, at + 2);
      if (end == std::string::npos) end = packet.size();
      std::fill(packet.begin() + static_cast<std::ptrdiff_t>(at + 2),
                packet.begin() + static_cast<std::ptrdiff_t>(end), '*');
    }
  }
};

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

template <typename Body>
int32_t TTravokeProtocol::Guarded(const char* method, Body&& body) {
  return common::GuardWithCode(kUnexpectedFailureCode, kClassName, method, error_code_,
                               error_message_, 1, std::forward<Body>(body));
}

TTravokeProtocol::~TTravokeProtocol() {
  AbandonDownloadFile();
}

void TTravokeProtocol::SetError(int32_t code, std::string text) {
  error_code_ = code;
  error_message_ = std::move(text);
}

std::shared_ptr<common::TQVClientLog> TTravokeProtocol::MakeLog(
    const TTravokeClientConfig& oConfig) const {
  auto log = std::make_shared<common::TQVClientLog>(std::make_unique<SetPasswordMasker>());
  log->InitialiseLogging(oConfig.strLogFilePath, oConfig.strLogFileName, oConfig.bLoggingEnabled,
                         oConfig.bLogControlPackets, oConfig.bLogProcessingPackets);
  return log;
}

int32_t TTravokeProtocol::DoTravokeProtocol(TTravokeClientConfig& oConfig,
                                            const std::string& strConfigFileLoc,
                                            int32_t lProfileId) {
  return Guarded("DoTravokeProtocol", [&]() -> int32_t {
    operating_mode_ = oConfig.lOperatingMode;
    if (operating_mode_ == 0 || operating_mode_ == 1) return RunSession(oConfig, lProfileId);
    if (operating_mode_ > 2) {
      SetError(kModeNotSupportedCode,
               platform::FormatText(kModeNotSupportedFormat, operating_mode_));
      MakeLog(oConfig)->LogErrorCodeAndMsg(error_code_, error_message_);
      return 1;
    }
    return DoTravokePassThruProtocol(oConfig, strConfigFileLoc, lProfileId);
  });
}

int32_t TTravokeProtocol::RunSession(TTravokeClientConfig& oConfig, int32_t lProfileId) {
  std::shared_ptr<DownloadChannel> channel;
  if (operating_mode_ == 0)
    channel = std::make_shared<TSocketComms>();
  else
    channel = std::make_shared<TSerialComms>();
  log_ = MakeLog(oConfig);
  downloaded_.clear();

  LogStart(lProfileId);
  log_->Logit("Travoke Application=" + oConfig.strApplicationID);
  log_->Logit("Travoke Terminal Id=" + oConfig.strTerminalId);

  int32_t result = InitialiseFolders(oConfig);
  TIsoProtocol link;
  if (result == 0) {
    link.InitialiseObject(channel, log_, TChecksum::kCrcHighFirst, 0, oConfig.lReadPacketTimeout,
                          oConfig.lCharTimeout, kStx, oConfig.lReadPacketAttempts,
                          oConfig.lSendPacketAttempts, false, true);
    auto conn_info = std::make_shared<common::TConnectionInfo>();
    SetConnectionInfo(oConfig, *conn_info, ConnectionSide::kServer);
    TTravokePacket request;
    std::string request_packet;
    if (request.BuildDownloadRequestPacket(
            oConfig.strPlatformName, oConfig.lDownloadType == 0, oConfig.strApplicationID,
            oConfig.strTerminalId, oConfig.strEpromID, oConfig.lBlockSize, oConfig.strPTid,
            oConfig.lMemory, oConfig.strConfigTitle, oConfig.strReleaseTitle, operating_mode_ == 0,
            request_packet) != 0) {
      SetError(request.lErrorCode(), request.strErrorMessage());
      result = 1;
    } else if (channel->Connect(conn_info, log_) != 0) {
      SetError(channel->lErrorCode(), channel->strErrorMessage());
      result = 1;
    } else if (link.WaitForEnq() != 0 || link.SendPacket(request_packet) != 0) {
      SetError(link.lErrorCode(), link.strErrorMessage());
      result = 1;
    } else {
      result = PacketLoop(link);
    }
  }

  if (bCancelComms) {
    SetError(kAbortedCode, kAbortedText);
    result = 1;
  }
  AbandonDownloadFile();
  channel->Disconnect();
  lock_.Unlock();
  if (result != 0) log_->LogErrorCodeAndMsg(error_code_, error_message_);
  return result;
}

int32_t TTravokeProtocol::ReadUnlessCancelled(TIsoProtocol& link, std::string& data) {
  if (bCancelComms) {
    SetError(kAbortedCode, kAbortedText);
    return 1;
  }
  if (link.ReadPacket(data, "") != 0) {
    SetError(link.lErrorCode(), link.strErrorMessage());
    return 1;
  }
  return 0;
}

int32_t TTravokeProtocol::BreakOut(const std::string& data, TTravokePacket& packet, int32_t& type) {
  type = packet.GetPacketType(data);
  if (packet.BreakOutPacket(data) == 0) return 0;
  SetError(packet.lErrorCode(), packet.strErrorMessage());
  return 1;
}

void TTravokeProtocol::LogStart(int32_t lProfileId) {
  log_->Logit(platform::FormatText("Travoke Client v{}.{}.{}", platform::kVersionMajor,
                                   platform::kVersionMinor, platform::kVersionRevision));
  log_->Logit("Travoke Profile=" + std::to_string(lProfileId));
}

int32_t TTravokeProtocol::PacketLoop(TIsoProtocol& link) {
  for (;;) {
    std::string data;
    if (ReadUnlessCancelled(link, data) != 0) return 1;
    TTravokePacket packet;
    int32_t type = kUnknownPacket;
    if (BreakOut(data, packet, type) != 0) return 1;
    if (type == kSessionSuccessfulPacket) {
      current_state_ = kStateSuccessful;
      return 0;
    }
    if (HandlePacket(type, packet) != 0) return 1;
  }
}

int32_t TTravokeProtocol::HandlePacket(int32_t type, TTravokePacket& packet) {
  switch (type) {
    case kOpenFilePacket:
      current_state_ = kStateFile;
      return OpenDownloadFile(packet);
    case kWriteDataPacket:
      current_state_ = kStateFile;
      return WriteToDownloadFile(packet);
    case kCloseFilePacket:
      current_state_ = kStateFile;
      if (CloseDownloadFile() != 0) return 1;
      log_->Logit(platform::FormatText("Downloaded file={}{}, filesize={}", current_folder_,
                                       download_file_name_, download_file_size_));
      AddDownloadedFile(current_folder_, download_file_name_);
      return 0;
    case kConfigVariablePacket:
      current_state_ = kStateConfigVariable;
      return WriteToConfigSysFile(packet);
    case kMessagePacket:
      status_message_ = packet.strData();
      current_state_ = kStateMessage;
      return 0;
    case kSetPasswordPacket:
      current_state_ = kStateSetPassword;
      return 0;
    case kSetTimePacket:
      current_state_ = kStateSetTime;
      return 0;
    case kSessionFailedPacket:
      SetError(kSessionFailedCode, kDownloadFailedText);
      return 1;
    default:
      SetError(kUnknownPacketCode, kUnknownPacketText);
      return 1;
  }
}

int32_t TTravokeProtocol::DeleteFolder(const std::string& folder) {
  std::error_code error;
  // remove_all removes a link, never what it points at.
  std::filesystem::remove_all(folder, error);
  if (error) {
    SetError(kDeleteFolderCode, platform::FormatText(kDeleteFolderFormat, folder));
    return 1;
  }
  return 0;
}

int32_t TTravokeProtocol::MakeFolder(const std::string& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  if (!platform::CreateFolders(folder, 0750).ok()) {
    SetError(kCreateFolderCode, platform::FormatText(kCreateFolderFormat, folder));
    return 1;
  }
  return 0;
}

int32_t TTravokeProtocol::InitialiseFolders(const TTravokeClientConfig& oConfig) {
  const std::string working = WithoutTrailingSeparators(
      oConfig.strWorkingFolder.empty() ? std::string()
                                       : platform::NormalisePath(oConfig.strWorkingFolder));
  if (RefusedWorkingFolder(working)) {
    SetError(kCreateFolderCode,
             platform::FormatText(kWorkingFolderRefusedFormat, oConfig.strWorkingFolder));
    return 1;
  }
  // The lock lies beside the folder, which is deleted below.
  if (MakeFolder(platform::DirName(working)) != 0) return 1;
  if (!lock_.Lock(platform::LockPathFor(working), platform::Millis(0)).ok()) {
    SetError(kCreateFolderCode, platform::FormatText(kWorkingFolderInUseFormat, working));
    return 1;
  }
  std::string folder = working + "/";
  const bool per_attempt = oConfig.bFolderperDownloadAttempt;
  if (per_attempt && oConfig.bDeleteFolderPerDownloadAttempt) {
    if (Exists(working) && DeleteFolder(working) != 0) return 1;
    MakeFolder(working);  // not checked: the creation below reports it
  }
  if (per_attempt) folder += AttemptFolderName() + "/";
  const std::string folder_path = WithoutTrailingSeparators(folder);
  if (Exists(folder_path) && DeleteFolder(folder_path) != 0) return 1;
  if (MakeFolder(folder) != 0) return 1;
  if (operating_mode_ != 0) {
    drive_ = std::string(kSerialDrive) + "/";
    group_ = std::string(kSerialGroup) + "/";
    if (MakeFolder(folder + drive_) != 0 || MakeFolder(folder + drive_ + group_) != 0) return 1;
  } else {
    drive_.clear();
    group_.clear();
  }
  current_folder_ = folder + drive_ + group_;
  base_folder_ = folder;
  return 0;
}

int32_t TTravokeProtocol::OpenDownloadFile(TTravokePacket& packet) {
  AbandonDownloadFile();
  const std::string upper = Upper(packet.strFilename);
  const bool set_group = Contains(upper, kSetGroup);
  if (set_group || Contains(upper, kSetDrive)) {
    const std::string name =
        packet.strFilename.size() > kPseudoNameAt ? packet.strFilename.substr(kPseudoNameAt) : "";
    if (!PlainSegment(name)) {
      SetError(kCreateFolderCode, platform::FormatText(kRefusedFolderNameFormat, name));
      return 1;
    }
    if (set_group) {
      group_ = name + "/";
      if (MakeFolder(base_folder_ + drive_ + group_) != 0) return 1;
    } else {
      drive_ = name + "/";
      if (MakeFolder(base_folder_ + drive_) != 0) return 1;
      if (MakeFolder(base_folder_ + drive_ + group_) != 0) return 1;
    }
    current_folder_ = base_folder_ + drive_ + group_;
  } else {
    if (platform::EqualsNoCase(packet.strFilename, kDefaultName))
      packet.strFilename = kDefaultFileName;
    if (!PlainSegment(packet.strFilename)) {
      SetError(kOpenFileCode, platform::FormatText(kRefusedFileNameFormat, packet.strFilename));
      return 1;
    }
    const std::string path = current_folder_ + packet.strFilename;
    const std::string part = path + kPartSuffix;
    file_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   kDownloadFileMode);
    if (file_ < 0) {
      SetError(kOpenFileCode, platform::FormatText(kOpenFileFormat, current_folder_));
      return 1;
    }
    ::fchmod(file_, kDownloadFileMode);
    file_path_ = path;
  }
  download_file_name_ = packet.strFilename;
  download_file_size_ = packet.lFileSize();
  file_bytes_downloaded_ = 0;
  return 0;
}

int32_t TTravokeProtocol::WriteToDownloadFile(const TTravokePacket& packet) {
  const std::string& data = packet.strData();
  const off_t offset = packet.lDataOffset();
  if (file_ < 0 || offset < 0 || !WriteAll(file_, data, offset, true)) {
    SetError(kWriteFileCode, platform::FormatText(kWriteFileFormat, data));
    return 1;
  }
  file_bytes_downloaded_ =
      std::max<int32_t>(file_bytes_downloaded_, static_cast<int32_t>(offset + data.size()));
  return 0;
}

int32_t TTravokeProtocol::CloseDownloadFile() {
  if (file_ < 0) return 0;
  struct stat info {};
  const bool synced = ::fsync(file_) == 0 && ::fstat(file_, &info) == 0;
  ::close(file_);
  file_ = -1;
  const std::string part = file_path_ + kPartSuffix;
  if (!synced || info.st_size != download_file_size_) {
    SetError(kWriteFileCode, platform::FormatText(kSizeMismatchFormat, download_file_name_));
    return 1;
  }
  if (::rename(part.c_str(), file_path_.c_str()) != 0) {
    SetError(kWriteFileCode,
             platform::FormatText(kWriteFileFormat, "") + " " + std::strerror(errno));
    return 1;
  }
  SyncFolder(platform::DirName(file_path_));
  return 0;
}

void TTravokeProtocol::AbandonDownloadFile() {
  if (file_ < 0) return;
  ::close(file_);
  file_ = -1;
}

int32_t TTravokeProtocol::WriteToConfigSysFile(const TTravokePacket& packet) {
  const std::string path = current_folder_ + kConfigSysName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        kDownloadFileMode);
  if (fd < 0) {
    SetError(kConfigOpenCode, platform::FormatText(kConfigOpenFormat, path));
    return 1;
  }
  const bool written = WriteAll(fd, packet.strData() + "\r\n", 0, false);
  ::close(fd);
  if (!written) {
    SetError(kConfigWriteCode, platform::FormatText(kConfigWriteFormat, packet.strData()));
    return 1;
  }
  return 0;
}

void TTravokeProtocol::AddDownloadedFile(const std::string& folder, const std::string& name) {
  if (Contains(name, "SETDRIVE.") || Contains(name, "SETGROUP.")) return;
  downloaded_.emplace_back(folder, name);
}

std::string TTravokeProtocol::GetFolderFromDownloadArray(int32_t lArrayIndex) const {
  if (lArrayIndex < 0 || lArrayIndex >= lNumFilesDownloaded()) return {};
  return downloaded_[static_cast<size_t>(lArrayIndex)].first;
}

std::string TTravokeProtocol::GetFileNameFromDownloadArray(int32_t lArrayIndex) const {
  if (lArrayIndex < 0 || lArrayIndex >= lNumFilesDownloaded()) return {};
  return downloaded_[static_cast<size_t>(lArrayIndex)].second;
}

void TTravokeProtocol::SetConnectionInfo(const TTravokeClientConfig& oConfig,
                                         common::TConnectionInfo& oConnInfo, ConnectionSide side) {
  using Info = common::TConnectionInfo;
  const bool server = side == ConnectionSide::kServer;
  const int16_t port = server ? oConfig.iServerComPort : oConfig.iClientComPort;
  const std::string& parity = server ? oConfig.strServerParity : oConfig.strClientParity;
  const int16_t data_bits = server ? oConfig.iServerDatabits : oConfig.iClientDatabits;
  const double stop_bits = server ? oConfig.dServerStopBit : oConfig.dClientStopBit;
  const int16_t flow = server ? oConfig.iServerFlowControl : oConfig.iClientFlowControl;
  oConnInfo.strComPort = "COM" + std::to_string(port);
  oConnInfo.lBaudRate = server ? oConfig.lServerBaudRate : oConfig.lClientBaudRate;
  switch (parity.empty() ? '\0' : Upper(parity.substr(0, 1))[0]) {
    case 'E':
      oConnInfo.lParity = Info::kParityEven;
      break;
    case 'N':
      oConnInfo.lParity = Info::kParityNone;
      break;
    case 'S':
      oConnInfo.lParity = Info::kParitySpace;
      break;
    case 'M':
      oConnInfo.lParity = Info::kParityMark;
      break;
    default:
      oConnInfo.lParity = Info::kParityOdd;
  }
  oConnInfo.lDatabits =
      data_bits >= 4 && data_bits <= 7 ? Info::kDatabits4 + (data_bits - 4) : Info::kDatabits8;
  oConnInfo.lStopbit = stop_bits == 1.0   ? Info::kStopbitsOne
                       : stop_bits == 1.5 ? Info::kStopbitsOneAndHalf
                                          : Info::kStopbitsTwo;
  oConnInfo.lFlowControl = flow == 0   ? Info::kFlowNone
                           : flow == 1 ? Info::kFlowXonXoff
                           : flow == 2 ? Info::kFlowRtsCts
                                       : Info::kFlowDtrDsr;
  oConnInfo.lConnectionAttempts = oConfig.lConnectAttempts;
  oConnInfo.lConnectTimeout =
      server ? oConfig.lServerConnectTimeout : oConfig.lClientConnectTimeout;
  oConnInfo.bBlockedSocket = server ? oConfig.bServerBlockedSocket : oConfig.bClientBlockedSocket;
  oConnInfo.strIPAddress1 = server ? oConfig.strServerIPAddress1 : oConfig.strClientIPAddress1;
  oConnInfo.strIPAddress2 = server ? oConfig.strServerIPAddress2 : oConfig.strClientIPAddress2;
  oConnInfo.strIPAddress3 = server ? oConfig.strServerIPAddress3 : oConfig.strClientIPAddress3;
  oConnInfo.lIPPortNo1 = server ? oConfig.lServerPort1 : oConfig.lClientPort1;
  oConnInfo.lIPPortNo2 = server ? oConfig.lServerPort2 : oConfig.lClientPort2;
  oConnInfo.lIPPortNo3 = server ? oConfig.lServerPort3 : oConfig.lClientPort3;
}

}  // namespace travoke
