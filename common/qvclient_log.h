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
// Every line goes through Logging's card-number masking (numbers of 13 or
// more digits, unbroken or in groups as a card number is written, which
// covers card numbers and track data); a packet is first handed to the
// packet masker when one is given, and only when its line is written.
//
// The download client uses the older form of this log: InitialiseLogging
// without the archive flag and LogPacket with a control-packet flag and a
// server flag (tags "SERVER OUT : ", "CLIENT IN  : ", ...). Its lines are
// masked too, with the other deliverables' rule (all but the last four
// digits of a run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/logging.h"

namespace common {

// What a packet log shows in place of a packet that could not be masked:
// "<packet type <type>, length <length in bytes>, not logged>", the type "?"
// where it is not known.
std::string NotLoggedPacket(std::string_view type, size_t length);

// Turns a packet (header and payload, possibly framed) into the copy that may
// be logged. A masker that throws has the packet logged as NotLoggedPacket().
class PacketLogMasker {
 public:
  virtual ~PacketLogMasker() = default;
  virtual void MaskForLog(std::string& packet) = 0;
};

class TQVClientLog {
 public:
  // `masker` masks each packet of LogPacket before the line's own masking;
  // none leaves that to the line's masking alone.
  explicit TQVClientLog(std::unique_ptr<PacketLogMasker> masker = nullptr);
  ~TQVClientLog();
  TQVClientLog(const TQVClientLog&) = delete;
  TQVClientLog& operator=(const TQVClientLog&) = delete;

  // The payment client's log: numeric masking on, the size limit at 1 MiB.
  // Fixes the "[PID-TID=...]" tag to the calling thread.
  void InitialiseLogging(const std::string& strLogFilePath, const std::string& strLogFileName,
                         bool bLoggingEnabled, bool bLogControlPackets, bool bLogProcessingPackets,
                         bool bArchiveLogFile);
  // The download client's log: no archiving; every line masked with the
  // other deliverables' rule.
  void InitialiseLogging(const std::string& strLogFilePath, const std::string& strLogFileName,
                         bool bLoggingEnabled, bool bLogControlPackets, bool bLogProcessingPackets);

  int32_t TurnOffLogging();
  int32_t TurnOnLogging();

  // While it lives, the lines that the thread which made it writes to `log`
  // are dropped; other threads' lines are written and the log's on/off
  // state never changes, so no way out of the caller's code can leave the
  // log off. Scopes nest.
  class ThreadQuiet {
   public:
    explicit ThreadQuiet(const TQVClientLog& log);
    ~ThreadQuiet();
    ThreadQuiet(const ThreadQuiet&) = delete;
    ThreadQuiet& operator=(const ThreadQuiet&) = delete;

   private:
    const TQVClientLog* log_;
  };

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
  // enabled by bLogControlPackets or bLogProcessingPackets, masked as above.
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
  // Whether a line from this thread would be written now.
  bool Writes() const;
  // `masked` false writes this line's numbers as they stand; other lines keep
  // the log's masking.
  void Write(const char* kind, const std::string& text, bool masked = true);
  // The packet as the packet masker leaves it; NotLoggedPacket() when the
  // masker throws, never the packet in the clear.
  std::string Masked(const std::string& packet) const;

  std::unique_ptr<PacketLogMasker> masker_;
  std::unique_ptr<Logging> logging_;
  std::string tag_;
  int32_t link_ = 0;
};

}  // namespace common
