// TQVClientLog: the payment client's trace log. Information and error lines
// from every operation and a copy of every packet sent to or received from
// the switch or the PIN entry device, with sensitive data masked, written
// through one Logging object that it owns.
//
// A line reads, after the date and time that Logging adds:
//   [PID-TID=2140-3312] INFO   : Connected.
// with "ERROR  : " for errors and "QV OUT : ", "QV IN  : ", "TX OUT : " or
// "TX IN  : " for packets.
//
// The download client uses the older form of this log: InitialiseLogging
// without the archive flag, no masking, and LogPacket with a control-packet
// flag and a server flag (tags "SERVER OUT : ", "CLIENT IN  : ", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/logging.h"

namespace common {

// Turns a packet (header and payload, possibly framed) into the copy that may
// be logged. On any failure it leaves the text as it was.
class PacketLogMasker {
 public:
  virtual ~PacketLogMasker() = default;
  virtual void MaskForLog(std::string& packet) = 0;
};

// The masking used until the payment client supplies its payload rules: card
// numbers anywhere in the packet keep only their first six and last four
// digits.
class CardNumberPacketMasker final : public PacketLogMasker {
 public:
  void MaskForLog(std::string& packet) override;
};

class TQVClientLog {
 public:
  // `masker` masks each packet of LogPacket; none means CardNumberPacketMasker.
  explicit TQVClientLog(std::unique_ptr<PacketLogMasker> masker = nullptr);
  ~TQVClientLog();
  TQVClientLog(const TQVClientLog&) = delete;
  TQVClientLog& operator=(const TQVClientLog&) = delete;

  // The payment client's log: numeric masking on, the size limit at 1 MiB.
  // Fixes the "[PID-TID=...]" tag to the calling thread.
  void InitialiseLogging(const std::string& strLogFilePath, const std::string& strLogFileName,
                         bool bLoggingEnabled, bool bLogControlPackets, bool bLogProcessingPackets,
                         bool bArchiveLogFile);
  // The download client's log: no archiving, no masking.
  void InitialiseLogging(const std::string& strLogFilePath, const std::string& strLogFileName,
                         bool bLoggingEnabled, bool bLogControlPackets, bool bLogProcessingPackets);

  int32_t TurnOffLogging();
  int32_t TurnOnLogging();

  void Logit(const std::string& strBuf, bool bError = false);
  // An information line whose numbers are never masked: a line that another
  // program reads ids from.
  void LogitUnmasked(const std::string& strBuf);
  // "Error Code=<code>, Error Message=<message>" as an error line.
  void LogErrorCodeAndMsg(int32_t lErrorCode, const std::string& strErrorMsg);
  // bRequestPacket: true for a packet the client sends, false for one received.
  void LogPacket(const std::string& strPacket, bool bRequestPacket);
  void LogOfflinePacket(const std::string& strPacket, bool bRequestPacket);
  // The download client's packet line: written when the packet's kind is
  // enabled by bLogControlPackets or bLogProcessingPackets, unmasked.
  void LogPacket(bool bControlPacket, bool bRequestPacket, const std::string& strPacket,
                 bool bServerPacket);
  // 0 while the switch link is in use, anything else for the PIN entry device.
  void SetCommsLink(int32_t lLink) { link_ = lLink; }

  // Kept for the download client; nothing reads it.
  bool bServer = false;
  bool bLogControlPackets = false;
  bool bLogProcessingPackets = false;

 private:
  void Initialise(const std::string& path, const std::string& file, bool enabled, bool control,
                  bool processing, bool archive, LogVariant variant, bool mask);
  void Write(const char* kind, const std::string& text);

  std::unique_ptr<PacketLogMasker> masker_;
  std::unique_ptr<Logging> logging_;
  std::string tag_;
  int32_t link_ = 0;
};

}  // namespace common
