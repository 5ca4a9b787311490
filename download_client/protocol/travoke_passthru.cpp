// The pass-through session of TTravokeProtocol: the device on a COM port,
// the download service over TCP, and the client between them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/encryption.h"
#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "download_client/protocol/checksum.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/socket_comms.h"
#include "download_client/protocol/travoke_protocol.h"
#include "download_client/protocol/vfi_packet.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"

namespace travoke {
namespace {

// IsUploadAuthorised needs more than this many fields so that index 8 exists.
constexpr int32_t kUploadFields = 8;
// The expiry read from the key file must be exactly this many characters, or no key is injected.
constexpr size_t kExpiryLength = 8;
// Passed to GetINIString as the buffer size when reading the key.
constexpr int32_t kKeyBufferSize = 10000;

// The loop always yields at least one field: "" gives {""}, "a,,b" gives {"a", "", "b"}, and a
// trailing comma adds an empty last field. When no comma is left, substr(from, npos - from) takes
// the rest of the record.
std::vector<std::string> SplitCommas(const std::string& record) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = record.find(',', from);
    fields.push_back(record.substr(from, comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

}  // namespace

// Each pass builds its own set of links, so channels and link settings start fresh after a device
// restart. The server side runs over a socket and the device side over a serial port.
struct TTravokeProtocol::PassLinks {
  std::shared_ptr<TSocketComms> server_channel = std::make_shared<TSocketComms>();
  std::shared_ptr<TSerialComms> device_channel = std::make_shared<TSerialComms>();
  std::shared_ptr<common::TConnectionInfo> server_info =
      std::make_shared<common::TConnectionInfo>();
  std::shared_ptr<common::TConnectionInfo> device_info =
      std::make_shared<common::TConnectionInfo>();
  TIsoProtocol server;
  TIsoProtocol device;
};

// The tail depends on lPassThruType, and its length goes in the second field. For example, type 1
// with lUploadFileType 5 gives tail "U,5" and "3.9,3,U,Q,0,0,,,U,5", while type 0 gives
// "3.9,2,U,Q,0,0,,,D,".
std::string TTravokeProtocol::BuildUploadRequest(const TTravokeClientConfig& oConfig) {
  std::string tail;
  if (oConfig.lPassThruType == 0)
    tail = "D,";
  else if (oConfig.lPassThruType == 2)
    tail = "F,";
  else
    tail = "U," + std::to_string(oConfig.lUploadFileType);
  return "3.9," + std::to_string(tail.size()) + ",U,Q,0,0,,," + tail;
}

// The answer authorises an upload only when it has at least 9 comma fields, the third is "U" and
// the ninth is "A".
bool TTravokeProtocol::IsUploadAuthorised(const std::string& strRecord) {
  const std::vector<std::string> fields = SplitCommas(strRecord);
  return static_cast<int32_t>(fields.size()) > kUploadFields && fields[2] == "U" &&
         fields[8] == "A";
}

// With auto-baud on, 19200 steps to 115200 and any other rate steps to 19200; with it off, the
// rate never changes.
int32_t TTravokeProtocol::NextAutoBaudRate(bool bAutoBaud, int32_t lBaudRate) {
  if (!bAutoBaud) return lBaudRate;
  return lBaudRate == 19200 ? 115200 : 19200;
}

// The record is "key,index,expiry,digest". The digest is taken over those fields plus ",ptid", but
// the PTID itself is left out of the record. If hashing fails, the call returns 1 and leaves the
// record untouched.
int32_t TTravokeProtocol::BuildPublicKeyRecord(const std::string& key, int32_t index,
                                               const std::string& expiry, const std::string& ptid,
                                               std::string& record) {
  const std::string fields = key + "," + std::to_string(index) + "," + expiry;
  common::TEncryption encryption;
  std::string digest;
  if (encryption.GenerateHash(0, fields + "," + ptid, digest) != 0) return 1;
  record = fields + "," + digest;
  return 0;
}

// Returns true only when cancel was requested, after setting the aborted error and kind; otherwise
// it changes nothing.
bool TTravokeProtocol::CheckCancel(int32_t& kind) {
  if (!bCancelComms) return false;
  SetError(kAbortedCode, kAbortedText);
  kind = kKindAborted;
  return true;
}

// The whole run goes through common::GuardWithCode, which receives the code and message members
// and kUnexpectedFailureCode. Passes repeat while RunPass returns -1, at most kMaxPasses times.
int32_t TTravokeProtocol::DoTravokePassThruProtocol(TTravokeClientConfig& oConfig,
                                                    const std::string& strConfigFileLoc,
                                                    int32_t lProfileId) {
  return common::GuardWithCode(
      kUnexpectedFailureCode, kClassName, "DoTravokePassThruProtocol", error_code_, error_message_,
      1, [&]() -> int32_t {
        log_ = MakeLog(oConfig);
        LogStart(lProfileId);
        if (oConfig.lOperatingMode != 2) {
          // Only a device on a COM port can be searched for and restarted.
          SetError(kModeNotSupportedCode,
                   platform::FormatText(kModeNotSupportedFormat, oConfig.lOperatingMode));
          log_->LogErrorCodeAndMsg(error_code_, error_message_);
          return 1;
        }
        // Clearing here means only errors raised by the passes are reported.
        error_code_ = 0;
        error_message_.clear();
        // Relay reads each answer with this timeout, so it is stored before the first pass.
        char_timeout_ = oConfig.lCharTimeout;
        int32_t kind = kKindStart;
        int32_t result = 1;
        int32_t passes = 0;
        // The kind is carried from pass to pass and is set to finished or aborted by RunPass.
        while (passes < kMaxPasses && kind != kKindFinished && kind != kKindAborted) {
          ++passes;
          result = RunPass(oConfig, strConfigFileLoc, lProfileId, passes, kind);
          if (result >= 0) break;  // the pass ended the run
        }
        // Every pass asked for another one, so the run ends as a failed session with the pass
        // limit in its message.
        if (result < 0) {
          SetError(kSessionFailedCode, platform::FormatText(kUnfinishedFormat, kMaxPasses));
          result = 1;
        }
        if (result != 0) log_->LogErrorCodeAndMsg(error_code_, error_message_);
        return result;
      });
}

// One pass: 0 or 1 when the run ends with that result, -1 when the device
// restarted and the next pass begins.
int32_t TTravokeProtocol::RunPass(TTravokeClientConfig& oConfig,
                                  const std::string& strConfigFileLoc, int32_t lProfileId,
                                  int32_t passes, int32_t& kind) {
  // The links are destroyed at the end of the pass; the server channel is disconnected on every
  // path below, and the device channel on each return.
  PassLinks links;
  InitialiseLinks(oConfig, links, links.device_channel);
  bool failed = false;
  if (links.device_channel->Connect(links.device_info, log_) != 0) {
    SetError(links.device_channel->lErrorCode(), links.device_channel->strErrorMessage());
    failed = true;
  }
  // Cancellation is first checked only once the device is connected.
  if (!failed) CheckCancel(kind);

  std::string request, ptid;
  if (!failed && kind != kKindAborted) {
    // Type 0 searches for the device and reads its request; the other types ask the device to
    // authorise an upload first.
    const int32_t got =
        oConfig.lPassThruType == 0
            ? GetFirstPacketFromDevice(oConfig, links, strConfigFileLoc, lProfileId, request, ptid,
                                       kind)
            : GetFirstPacketFromDeviceForUpload(oConfig, links, request, ptid, kind);
    failed = got != 0;
  }

  // An enquiry is answered by a single exchange with the server, with no relay.
  if (!failed && kind == kKindEnquiry) {
    failed = EnquiryExchange(links, request, kind) != 0;
  } else if (!failed && kind != kKindPushed && kind != kKindAborted) {
    std::string first;
    if (links.server_channel->Connect(links.server_info, log_) != 0) {
      SetError(links.server_channel->lErrorCode(), links.server_channel->strErrorMessage());
      failed = true;
    } else if (links.server.WaitForEnq() != 0 || links.server.FlushBuffer() != 0 ||
               links.server.SendPacket(request) != 0) {
      SetError(links.server.lErrorCode(), links.server.strErrorMessage());
      failed = true;
    } else if (links.server.ReadArbitraryData(first, oConfig.lCharTimeout, true) != 0) {
      SetError(links.server.lErrorCode(), links.server.strErrorMessage());
      failed = true;
    } else if (first.size() == 1 && links.device.SendArbitraryData(first) != 0) {
      SetError(links.device.lErrorCode(), links.device.strErrorMessage());
      failed = true;
    }
    if (!failed && !CheckCancel(kind)) {
      // Types 0 and 2 relay from server to device; any other type relays from device to server as
      // an upload.
      const bool download = oConfig.lPassThruType == 0 || oConfig.lPassThruType == 2;
      // The key is injected before the relay, only for full, contact and last-contact kinds.
      // Injection reports nothing back, so its failure never fails the pass.
      if (download && oConfig.bInjectPublicKeyFile &&
          (kind == kKindFull || kind == kKindContact || kind == kKindLastContact))
        InjectPublicKey(oConfig, links.device, ptid);
      failed = download ? Relay(links.server, links.device, false) != 0
                        : Relay(links.device, links.server, true) != 0;
      // A cancel during the relay marks the kind so the pass ends as aborted below.
      if (bCancelComms) kind = kKindAborted;
    }
  }
  links.server_channel->Disconnect();

  // An aborted pass ends the run with 1, whether the user cancelled or the server sent an enquiry
  // error.
  if (kind == kKindAborted) {
    links.device_channel->Disconnect();
    log_->Logit("Session aborted by user");
    return 1;
  }
  // These outcomes end the run. Contact, enquiry and pushed sessions fall through: the device is
  // expected to restart, and -1 asks for another pass.
  if (failed || kind == kKindPartial || kind == kKindUpload || kind == kKindFull ||
      kind == kKindLastContact) {
    links.device_channel->Disconnect();
    log_->Logit(platform::FormatText("State={}, Exiting now as session is complete", kind));
    kind = kKindFinished;
    return failed ? 1 : 0;
  }
  log_->Logit(
      platform::FormatText("State={}, lTries={}, Waiting for terminal to reboot...", kind, passes));
  // Returns when the device sends SYN, or after kRebootWaitSeconds, whichever comes first.
  WaitForDeviceReboot(*links.device_channel, kRebootWaitSeconds);
  links.device_channel->Disconnect();
  return -1;
}

void TTravokeProtocol::InitialiseLinks(const TTravokeClientConfig& oConfig, PassLinks& links,
                                       std::shared_ptr<DownloadChannel> device_channel) {
  // Both links use the same checksum, timeouts and retry counts. They differ only in the first
  // flag, true for the server and false for the device.
  links.server.InitialiseObject(links.server_channel, log_, TChecksum::kCrcHighFirst, 0,
                                oConfig.lReadPacketTimeout, oConfig.lCharTimeout, kStx,
                                oConfig.lReadPacketAttempts, oConfig.lSendPacketAttempts, true,
                                false);
  links.device.InitialiseObject(std::move(device_channel), log_, TChecksum::kCrcHighFirst, 0,
                                oConfig.lReadPacketTimeout, oConfig.lCharTimeout, kStx,
                                oConfig.lReadPacketAttempts, oConfig.lSendPacketAttempts, false,
                                false);
  SetConnectionInfo(oConfig, *links.server_info, ConnectionSide::kServer);
  SetConnectionInfo(oConfig, *links.device_info, ConnectionSide::kClient);
}

// Runs the first-request step over a given channel without connecting it. It returns that step's
// result and the request, PTID and kind it produced.
int32_t TTravokeProtocol::FirstRequestOver(std::shared_ptr<DownloadChannel> device,
                                           TTravokeClientConfig& oConfig,
                                           const std::string& strConfigFileLoc, int32_t lProfileId,
                                           std::string& request, std::string& ptid, int32_t& kind) {
  log_ = MakeLog(oConfig);
  PassLinks links;
  InitialiseLinks(oConfig, links, std::move(device));
  kind = kKindStart;
  return oConfig.lPassThruType == 0
             ? GetFirstPacketFromDevice(oConfig, links, strConfigFileLoc, lProfileId, request, ptid,
                                        kind)
             : GetFirstPacketFromDeviceForUpload(oConfig, links, request, ptid, kind);
}

// Searches in kSearchWindows windows of kSearchWindow each. Within a window it sends ENQ and reads
// one character, repeating after kEnqInterval until a packet arrives, a hard error stops the
// search, or cancel is requested. On success the working rate is saved to the profile before the
// request is patched.
int32_t TTravokeProtocol::GetFirstPacketFromDevice(TTravokeClientConfig& oConfig, PassLinks& links,
                                                   const std::string& strConfigFileLoc,
                                                   int32_t lProfileId, std::string& request,
                                                   std::string& ptid, int32_t& kind) {
  int32_t speed = oConfig.lClientBaudRate;
  links.device_info->lBaudRate = speed;
  links.device_channel->ConfigureComPort(links.device_info);
  log_->Logit("BaudRate set @ " + std::to_string(speed));
  bool got = false, stopped = false;
  for (int32_t window = 0; window < kSearchWindows && !got && !stopped; ++window) {
    const platform::Deadline deadline = platform::Deadline::In(kSearchWindow);
    while (!deadline.Expired() && !got && !stopped && !bCancelComms) {
      std::string c;
      if (links.device.SendArbitraryData(std::string(1, kEnq)) != 0 ||
          links.device.ReadArbitraryData(c, 0, true) != 0 || c.empty()) {
        if (links.device.lErrorCode() != kReadTimeoutCode) {
          SetError(links.device.lErrorCode(), links.device.strErrorMessage());
          stopped = true;
          break;
        }
        // The timeout is recorded but the search continues, so an exhausted search still reports
        // its last timeout.
        SetError(links.device.lErrorCode(), links.device.strErrorMessage());
      } else if (c[0] == kSyn) {
        // The device is busy; ask again.
      } else if (c[0] == kStx) {
        // The STX already read is passed in so ReadPacket can complete the frame it began.
        if (links.device.ReadPacket(request, c) == 0) {
          got = true;
          break;
        }
        SetError(links.device.lErrorCode(), links.device.strErrorMessage());
        stopped = true;
        break;
      } else {
        speed = NextAutoBaudRate(oConfig.bAutoBaud, speed);
        links.device_info->lBaudRate = speed;
        links.device_channel->Disconnect();
        if (links.device_channel->Connect(links.device_info, log_) != 0) {
          SetError(links.device_channel->lErrorCode(), links.device_channel->strErrorMessage());
          stopped = true;
          break;
        }
        links.device.FlushBuffer();
      }
      platform::PumpFor(kEnqInterval);
    }
    // A window that ended without a packet also moves on to the next rate before the next window.
    if (!got && !stopped) {
      speed = NextAutoBaudRate(oConfig.bAutoBaud, speed);
      links.device_info->lBaudRate = speed;
      links.device_channel->SetBaudRate(links.device_info);
      log_->Logit("BaudRate set @ " + std::to_string(speed));
    }
  }
  // The search failed or was cancelled; a cancel is recorded as an abort, and 1 is returned either
  // way.
  if (!got) {
    if (bCancelComms) CheckCancel(kind);
    return 1;
  }
  error_code_ = 0;
  error_message_.clear();
  // Saving the rate lets the next session for this profile start at the speed that answered.
  oConfig.SetBaudRateForProfile(strConfigFileLoc, lProfileId, speed);
  return PatchRequest(oConfig, links, request, ptid, kind);
}

// Decides the session kind from the device's request and applies the configured IDs and titles to
// it. A request that is not a VFI packet is handled as a TMS enquiry.
int32_t TTravokeProtocol::PatchRequest(TTravokeClientConfig& oConfig, PassLinks& links,
                                       std::string& request, std::string& ptid, int32_t& kind) {
  TVFIPacket vfi;
  if (!vfi.IsVfiPacket(request)) {
    TTmsEnquiryPacket enquiry;
    if (!oConfig.strApplicationID.empty())
      enquiry.SubstituteApplicationId(oConfig.strApplicationID, request);
    if (!oConfig.strTerminalId.empty())
      enquiry.SubstituteTerminalId(oConfig.strTerminalId, request);
    kind = kKindEnquiry;
    return 0;
  }
  bool last = false;
  const int32_t type = vfi.GetPacketType(request, last);
  // Only download, partial and TMS-contact requests are patched and have their PTID read. A
  // partial request keeps its own application ID.
  if (type == kVfiDownload || type == kVfiPartial || type == kVfiTmsContact) {
    if (!oConfig.strTerminalId.empty()) vfi.SubstituteTerminalId(oConfig.strTerminalId, request);
    if (!oConfig.strApplicationID.empty() && type != kVfiPartial)
      vfi.SubstituteApplicationId(oConfig.strApplicationID, request);
    if (!oConfig.strReleaseTitle.empty() || !oConfig.strConfigTitle.empty())
      vfi.SubsituteRelConfigTitle(oConfig.strReleaseTitle, oConfig.strConfigTitle, request);
    ptid = vfi.GetPTid(request);
    vfi.SubstituteDownloadType(request);
  }
  if (type == kVfiTmsContact) {
    kind = last ? kKindLastContact : kKindContact;
    return 0;
  }
  // Any VFI type other than download or TMS contact is treated as a partial download.
  if (type != kVfiDownload) {
    kind = kKindPartial;
    return 0;
  }
  // A full download is relayed from the server unless an application folder is configured; in that
  // case the application is pushed straight to the device.
  if (oConfig.strTmsAppFolder.empty()) {
    kind = kKindFull;
    return 0;
  }
  current_state_ = kStateApplicationDownload;
  push_ = std::make_unique<TTmsAppDownload>();
  const int32_t pushed = push_->Download(links.device, oConfig, vfi.GetBlockSize(request), *log_);
  // The push object's error is copied before it is destroyed. Progress counters are cleared
  // whether the push worked or not.
  if (pushed != 0) SetError(push_->lErrorCode, push_->strErrorMessage);
  push_.reset();
  download_file_size_ = 0;
  file_bytes_downloaded_ = 0;
  if (pushed != 0) return 1;
  kind = kKindPushed;
  return 0;
}

// The upload request and its answer use LRC with acks. The link's own checksum and ack settings
// are restored only after the device authorises the upload, and the real request is then read with
// them.
int32_t TTravokeProtocol::GetFirstPacketFromDeviceForUpload(TTravokeClientConfig& oConfig,
                                                            PassLinks& links, std::string& request,
                                                            std::string& ptid, int32_t& kind) {
  TIsoProtocol& device = links.device;
  const int32_t checksum = device.lChecksumType;
  const bool acks = device.bAckPackets;
  device.lChecksumType = TChecksum::kLrc;
  device.bAckPackets = true;
  std::string answer;
  if (device.SendPacket(BuildUploadRequest(oConfig)) != 0 || device.ReadPacket(answer, "") != 0) {
    SetError(device.lErrorCode(), device.strErrorMessage());
    return 1;
  }
  if (!IsUploadAuthorised(answer)) {
    SetError(kNothingToSendCode, kUploadRefusedText);
    return 1;
  }
  device.lChecksumType = checksum;
  device.bAckPackets = acks;
  if (device.ReadPacket(request, "") != 0) {
    SetError(device.lErrorCode(), device.strErrorMessage());
    return 1;
  }
  TVFIPacket vfi;
  if (!oConfig.strTerminalId.empty()) vfi.SubstituteTerminalId(oConfig.strTerminalId, request);
  if (!oConfig.strApplicationID.empty())
    vfi.SubstituteApplicationId(oConfig.strApplicationID, request);
  ptid = vfi.GetPTid(request);
  // Type 1 is a plain upload; any other type reaching here runs as a full session.
  kind = oConfig.lPassThruType == 1 ? kKindUpload : kKindFull;
  return 0;
}

// Both links are forced to ack packets for this exchange and set back before returning. The
// server's answer goes to the device after an ACK.
int32_t TTravokeProtocol::EnquiryExchange(PassLinks& links, const std::string& request,
                                          int32_t& kind) {
  const bool server_acks = links.server.bAckPackets;
  const bool device_acks = links.device.bAckPackets;
  links.server.bAckPackets = true;
  links.device.bAckPackets = true;
  int32_t result = 0;
  std::string answer;
  if (links.server_channel->Connect(links.server_info, log_) != 0) {
    SetError(links.server_channel->lErrorCode(), links.server_channel->strErrorMessage());
    result = 1;
  } else if (links.server.WaitForEnq() != 0 || links.server.FlushBuffer() != 0 ||
             links.server.SendPacket(request) != 0 || links.server.ReadPacket(answer, "") != 0) {
    SetError(links.server.lErrorCode(), links.server.strErrorMessage());
    result = 1;
  } else if (links.device.SendArbitraryData(std::string(1, kAck)) != 0 ||
             links.device.SendPacket(answer) != 0) {
    SetError(links.device.lErrorCode(), links.device.strErrorMessage());
    result = 1;
  } else {
    TTmsEnquiryPacket enquiry;
    // An error answer from the server still returns 0 but aborts the run, with the server's
    // message as the error.
    if (enquiry.IsErrorPacket(answer)) {
      SetError(kSessionFailedCode, enquiry.strErrorMessage);
      kind = kKindAborted;
    }
  }
  if (result == 0) CheckCancel(kind);
  links.server.bAckPackets = server_acks;
  links.device.bAckPackets = device_acks;
  return result;
}

// Moves one packet per turn: read from `from`, send to `to`, read `to`'s raw answer and pass it
// back. The packet is then broken out only to track the file name, size and bytes moved, so a
// session-successful packet reaches the other side before the relay returns 0.
int32_t TTravokeProtocol::Relay(TIsoProtocol& from, TIsoProtocol& to, bool upload) {
  const int32_t state = upload ? kStateUploading : kStateFile;
  for (;;) {
    std::string data, answer;
    if (ReadUnlessCancelled(from, data) != 0) return 1;
    if (to.SendPacket(data) != 0 || to.ReadArbitraryData(answer, char_timeout_, false) != 0) {
      SetError(to.lErrorCode(), to.strErrorMessage());
      return 1;
    }
    if (from.SendArbitraryData(answer) != 0) {
      SetError(from.lErrorCode(), from.strErrorMessage());
      return 1;
    }
    TTravokePacket packet;
    int32_t type = kUnknownPacket;
    if (BreakOut(data, packet, type) != 0) return 1;
    switch (type) {
      case kOpenFilePacket:
        download_file_name_ = packet.strFilename;
        download_file_size_ = packet.lFileSize();
        file_bytes_downloaded_ = 0;
        current_state_ = state;
        break;
      case kWriteDataPacket:
        // The byte count adds the length field of each write packet; the data's actual size is not
        // used.
        file_bytes_downloaded_ += packet.lDataSize();
        current_state_ = state;
        break;
      case kSessionSuccessfulPacket:
        return 0;
      case kSessionFailedPacket:
        SetError(kSessionFailedCode, upload ? kUploadFailedText : kDownloadFailedText);
        return 1;
      default:
        break;
    }
  }
}

// Each character is logged as it arrives; anything but SYN is ignored.
void TTravokeProtocol::WaitForDeviceReboot(DownloadChannel& oComm, int32_t seconds) {
  const platform::Deadline deadline = platform::Deadline::In(platform::Millis(seconds * 1000));
  while (!deadline.Expired()) {
    std::string c;
    if (oComm.ReadCharacter(c) == 0 && !c.empty()) {
      log_->LogPacket(true, false, c, true);
      if (c[0] == kSyn) return;
    }
    platform::DoEvents();
  }
}

// Reads the RSA key, index and expiry from the key file, then writes the record to the device as
// an open and close of the group file followed by an open, write and close of the record file.
// Every outcome ends with the device buffer flushed.
void TTravokeProtocol::InjectPublicKey(const TTravokeClientConfig& oConfig, TIsoProtocol& oIso,
                                       const std::string& strPTid) {
  common::TKvIniFile keys;
  keys.strIniFileDir = oConfig.strPublickeyLocation;
  keys.strIniFileName = kKeyFileName;
  const std::string key = keys.GetINIString(kKeySection, "RsaKey", "", kKeyBufferSize);
  const int32_t index =
      common::MervascoString::SafeCLng(keys.GetINIString(kKeySection, "RsaKeyIndex", ""));
  const std::string expiry = keys.GetINIString(kKeySection, "RsaKeyExpiryDate", "");
  log_->Logit("Starting public key injection process, PTID=" + strPTid);
  std::string record;
  // A missing key, an index below 1, an expiry of the wrong length or a failed hash skips
  // injection entirely.
  if (key.empty() || index < 1 || expiry.size() != kExpiryLength ||
      BuildPublicKeyRecord(key, index, expiry, strPTid, record) != 0) {
    log_->Logit("Failed reading public key information from qvkeyfile.txt [" +
                oConfig.strPublickeyLocation + "]");
    oIso.FlushBuffer();
    return;
  }
  const int32_t wait = oConfig.lCharTimeout;
  // Sends a packet and reads the answer; false on a failed send or read.
  auto exchange = [&](const std::string& packet, std::string& answer) {
    if (oIso.SendPacket(packet) != 0 || oIso.ReadArbitraryData(answer, wait, false) != 0) {
      SetError(oIso.lErrorCode(), oIso.strErrorMessage());
      return false;
    }
    return true;
  };
  const std::string ack(1, kAck);
  TTravokePacket packet;
  std::string open, close, answer;
  // The group file is opened with size 0 and the current local time; the record file below is
  // opened with its real size and the fixed stamp.
  packet.BuildOpenFilePacket(open, kKeyGroupName, false, 0, false);
  packet.BuildCloseFilePacket(close);
  if (!exchange(open, answer) || answer != ack) {
    oIso.FlushBuffer();
    return;
  }
  bool injected = exchange(close, answer) && answer == ack;
  if (injected) {
    packet.BuildOpenFilePacket(open, kKeyRecordName, false, static_cast<int32_t>(record.size()),
                               true);
    injected = exchange(open, answer);
  }
  if (injected) {
    // An answer of at least 2 characters may carry a resume position; a shorter one means writing
    // from the start.
    const int32_t position = answer.size() >= 2 ? packet.ExtractResumePosition(answer) : 0;
    // When the position is past the record's end, the whole record is already held and only a
    // close is sent. For example, a 300-character record with position 301 is only closed.
    if (position >= 1 && static_cast<int32_t>(record.size()) < position) {
      injected = exchange(close, answer);
    } else {
      // Position p means p - 1 characters are held. For example, position 257 writes the record
      // from index 256 at offset 256, while position 0 or 1 writes it all from offset 0.
      const size_t from = position >= 1 ? static_cast<size_t>(position - 1) : 0;
      std::string write;
      injected = packet.BuildWriteDataToFilePacket(write, record.substr(from),
                                                   static_cast<int64_t>(from)) == 0 &&
                 exchange(write, answer) && answer == ack;
      if (injected) injected = exchange(close, answer);
    }
  }
  log_->Logit(injected ? "Successfully injected key file" : "Failed injecting key file");
  oIso.FlushBuffer();
}

}  // namespace travoke
