/*
 * Builds each line from the process-and-thread tag, a fixed-width kind label and the text, then
 * hands it to the owned Logging object, masked or not. A thread-local list lets a ThreadQuiet
 * scope silence one log on one thread without touching its enabled flag. Packet lines first check
 * the packet flags and Writes(), then pass the packet through the optional masker. Initialise must
 * run before any line can be written, because until then logging_ is null and every line is
 * dropped.
 */
#include "common/qvclient_log.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/format.h"

namespace common {

namespace {

constexpr const char* kTagOpen = "[PID-TID=";
constexpr const char* kInfo = "INFO   : ";
constexpr const char* kError = "ERROR  : ";
constexpr const char* kSwitchOut = "QV OUT : ";
constexpr const char* kSwitchIn = "QV IN  : ";
constexpr const char* kPinPadOut = "TX OUT : ";
constexpr const char* kPinPadIn = "TX IN  : ";
constexpr const char* kServer = "SERVER";
constexpr const char* kClient = "CLIENT";
constexpr const char* kOut = " OUT : ";
constexpr const char* kIn = " IN  : ";
constexpr const char* kErrorCode = "Error Code=";
constexpr const char* kErrorMessage = ", Error Message=";
// In place of a packet that could not be masked.
constexpr const char* kNotLoggedFormat = "<packet type {}, length {}, not logged>";
constexpr const char* kUnknownPacketType = "?";

// The logs that this thread's lines are dropped from, once per live scope.
thread_local std::vector<const TQVClientLog*> quiet_logs;

// The list has one entry per live scope on this thread, so nested scopes of one log appear more
// than once.
bool QuietOnThisThread(const TQVClientLog* log) {
  return std::find(quiet_logs.begin(), quiet_logs.end(), log) != quiet_logs.end();
}

}  // namespace

// A nested scope of the same log adds a second entry, so the log stays quiet on this thread until
// both scopes have ended.
TQVClientLog::ThreadQuiet::ThreadQuiet(const TQVClientLog& log) : log_(&log) {
  quiet_logs.push_back(log_);
}

TQVClientLog::ThreadQuiet::~ThreadQuiet() {
  // The latest scope of this log: scopes end in the reverse order.
  const auto it = std::find(quiet_logs.rbegin(), quiet_logs.rend(), log_);
  // std::next(it).base() is the forward iterator to the element `it` refers to, so only the most
  // recent entry is removed.
  if (it != quiet_logs.rend()) quiet_logs.erase(std::next(it).base());
}

TQVClientLog::TQVClientLog(std::unique_ptr<PacketLogMasker> masker) : masker_(std::move(masker)) {}

TQVClientLog::~TQVClientLog() = default;

void TQVClientLog::Initialise(const std::string& path, const std::string& file, bool enabled,
                              bool control, bool processing, bool archive, LogVariant variant,
                              bool mask) {
  logging_ = std::make_unique<Logging>(variant);
  logging_->strLogPath = path;
  logging_->strLogFile = file;
  logging_->bLoggingEnabled = enabled;
  logging_->bArchiveLogFile = archive;
  logging_->bObscureNumericStrings = mask;
  // The process and thread ids are read here, so every line carries the initialising thread's id,
  // whichever thread later writes it.
  tag_ =
      std::string(kTagOpen) + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "] ";
  bLogControlPackets = control;
  bLogProcessingPackets = processing;
  link_ = 0;
}

void TQVClientLog::InitialiseLogging(const std::string& strLogFilePath,
                                     const std::string& strLogFileName, bool bLoggingEnabled,
                                     bool bLogControlPackets, bool bLogProcessingPackets,
                                     bool bArchiveLogFile) {
  Initialise(strLogFilePath, strLogFileName, bLoggingEnabled, bLogControlPackets,
             bLogProcessingPackets, bArchiveLogFile, kPaymentClientLog, true);
}

void TQVClientLog::InitialiseLogging(const std::string& strLogFilePath,
                                     const std::string& strLogFileName, bool bLoggingEnabled,
                                     bool bLogControlPackets, bool bLogProcessingPackets) {
  Initialise(strLogFilePath, strLogFileName, bLoggingEnabled, bLogControlPackets,
             bLogProcessingPackets, false, kDownloadClientLog, true);
}

int32_t TQVClientLog::TurnOffLogging() {
  if (logging_) logging_->bLoggingEnabled = false;
  return 0;
}

int32_t TQVClientLog::TurnOnLogging() {
  if (logging_) logging_->bLoggingEnabled = true;
  return 0;
}

bool TQVClientLog::Writes() const {
  return logging_ && logging_->bLoggingEnabled && !QuietOnThisThread(this);
}

void TQVClientLog::Write(const char* kind, const std::string& text, bool masked) {
  try {
    // Checked again because Logit and LogErrorCodeAndMsg reach Write without calling Writes().
    // bLoggingEnabled was handed to Logging at Initialise and is not read here.
    if (!logging_ || QuietOnThisThread(this)) return;
    const std::string_view level(kind);
    std::string line;
    line.reserve(tag_.size() + level.size() + text.size());
    line += tag_;
    line += level;
    line += text;
    // `masked` false sends only this line to Logging's unmasked entry; the log's masking setting
    // is not changed.
    if (masked) {
      logging_->Logit(line);
    } else {
      logging_->LogitUnmasked(line);
    }
  } catch (...) {
    // The line is lost; the log never fails its caller.
  }
}

void TQVClientLog::Logit(const std::string& strBuf, bool bError) {
  Write(bError ? kError : kInfo, strBuf);
}

void TQVClientLog::LogitUnmasked(const std::string& strBuf) {
  Write(kInfo, strBuf, false);
}

void TQVClientLog::LogErrorCodeAndMsg(int32_t lErrorCode, const std::string& strErrorMsg) {
  try {
    // The message is built before Write's own try, so a failure while building it is caught here.
    Write(kError, kErrorCode + std::to_string(lErrorCode) + kErrorMessage + strErrorMsg);
  } catch (...) {
  }
}

void TQVClientLog::LogPacket(const std::string& strPacket, bool bRequestPacket) {
  try {
    // The masker runs only for a line that is written.
    if (!bLogProcessingPackets || !Writes()) return;
    const char* direction = link_ == 0 ? (bRequestPacket ? kSwitchOut : kSwitchIn)
                                       : (bRequestPacket ? kPinPadOut : kPinPadIn);
    Write(direction, Masked(strPacket));
  } catch (...) {
  }
}

std::string NotLoggedPacket(std::string_view type, size_t length) {
  // Type "?" with length 21 gives "<packet type ?, length 21, not logged>".
  return platform::FormatText(kNotLoggedFormat, type, length);
}

std::string TQVClientLog::Masked(const std::string& packet) const {
  if (!masker_) return packet;
  // The masker works on a copy, so the partly masked copy is discarded when it throws. The length
  // reported is that of the original packet.
  std::string masked = packet;
  try {
    masker_->MaskForLog(masked);
  } catch (...) {
    // What the masker did not finish may hold a secret in the clear.
    return NotLoggedPacket(kUnknownPacketType, packet.size());
  }
  return masked;
}

void TQVClientLog::LogOfflinePacket(const std::string& strPacket, bool bRequestPacket) {
  LogPacket(strPacket, bRequestPacket);
}

void TQVClientLog::LogPacket(bool bControlPacket, bool bRequestPacket, const std::string& strPacket,
                             bool bServerPacket) {
  try {
    // A control packet is gated by bLogControlPackets and any other packet by
    // bLogProcessingPackets. In both cases masking happens only for a line that will be written.
    if ((bControlPacket ? !bLogControlPackets : !bLogProcessingPackets) || !Writes()) return;
    std::string direction;
    if (link_ == 0) {
      // On the switch link the tag names the side and the direction, so a server request gives
      // "SERVER OUT : ".
      direction = std::string(bServerPacket ? kServer : kClient) + (bRequestPacket ? kOut : kIn);
    } else {
      direction = bRequestPacket ? kPinPadOut : kPinPadIn;
    }
    Write(direction.c_str(), Masked(strPacket));
  } catch (...) {
  }
}

}  // namespace common
