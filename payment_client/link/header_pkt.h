// The header in front of every message exchanged with the switch and the
// PIN-pad application: eight comma-separated values, each followed by a
// comma, then the payload. TQVHeaderPkt builds and parses that header, owns
// the table of packet-type codes, and chooses the protocol version that each
// header carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv_record.h"

namespace qvclient {

class OfflineMode;
class QVClientParms;

class TQVHeaderPkt {
 public:
  // Error codes and texts of this class.
  static constexpr int32_t kBuildError = 30016;
  static constexpr int32_t kFieldCountError = 30017;
  static constexpr int32_t kBreakOutError = 30018;
  static constexpr std::string_view kClassName = "TQVHeaderPkt";
  // With the CSV record's message, the header part of the packet, the count.
  static constexpr std::string_view kBuildErrorFormat =
      "Error building Quorvane header packet - {}";
  static constexpr std::string_view kFieldCountErrorFormat =
      "Invalid number of field in Quorvane header packet - {}";
  static constexpr std::string_view kBreakOutErrorFormat =
      "Error breaking out Quorvane header packet - {}";

  // The protocol version of every header outside the PIN-pad rule.
  static constexpr std::string_view kDefaultProtocolVersion = "4.5";

  // The version rule reads the client's settings from `parms` and the
  // offline state from `offline` whenever a header is built; both must
  // outlive this object. Without `parms` the rule reads the process's shared
  // configuration (the values of a new configuration while there is none);
  // without an offline source it asks the process's connection controller,
  // and without one the client counts as online.
  explicit TQVHeaderPkt(const QVClientParms* parms = nullptr, const OfflineMode* offline = nullptr)
      : parms_(parms), offline_(offline) {}

  std::string strProtocolVersion;
  int32_t lPayLoadLength = 0;
  int32_t lPacketType = 0;
  int32_t lPacketDirection = 0;  // 0 request ("Q"), 1 response ("P")
  int32_t lAttempt = 0;
  int32_t lPktErrorCode = 0;
  std::string strClientID;
  std::string strMerchantID;
  int32_t lErrorCode = 0;
  const std::string& strErrorMessage() const { return error_message_; }

  // Writes the header of the current properties (without the payload; the
  // caller appends it and sets lPayLoadLength to its length). The protocol
  // version is chosen by the version rule, never taken from the property.
  // 0 success; 1 failure with lErrorCode and strErrorMessage set.
  int32_t BuildPacket(std::string& strPacket);

  // Parses a header, or a header followed by its payload, into the
  // properties. 0 success; 1 failure with lErrorCode and strErrorMessage set.
  int32_t BreakOutPacket(const std::string& strPacket);

  // The code of a packet type; empty for a number that has none.
  static std::string GetPacketTypeIDStr(int32_t lType);

  // Splits a receive buffer at its eighth comma (every comma counts, quoted
  // or not). 1 while fewer than eight commas have arrived (outputs
  // untouched); -1 when the buffer does not split as a record (header and
  // payload already set); 0 when the header is complete, with the payload
  // length taken from the header's second value. A buffer whose quoting
  // leaves it without a second value throws common::RuntimeFailure, for the
  // caller's own boundary to report.
  static int32_t CheckForCSVHeader(std::string_view strBuf, std::string& strHeader,
                                   std::string& strPayLoad, int32_t& lPayLoadLength);

  // Readers of a header in place: the position just past a buffer's eighth
  // comma (npos when it has fewer), and the lPacketType and
  // lPacketDirection that BreakOutPacket reads from the third and fourth
  // values.
  static size_t HeaderLength(std::string_view buf);
  static int32_t PacketTypeOfCode(std::string_view code);
  static int32_t PacketDirectionOfCode(std::string_view code);

 private:
  std::string ProtocolVersionFor(int32_t packet_type) const;
  int32_t Build(std::string& packet);
  int32_t BreakOut(const std::string& packet);

  const QVClientParms* parms_;
  const OfflineMode* offline_;
  std::string error_message_;
  common::CSVRecord csv_;
  std::vector<std::string> fields_;
};

}  // namespace qvclient
