// TQVClientOfflineSeqNo: the offline sequence number, "OfflineSeqNo.ini" in
// the client's configuration folder, section "OFFLINE SEQ NO": StartSeqNo,
// CurrentSeqNo (the number the next offline transaction takes) and MaxSeqNo,
// each 1 to 9999999. Each call reads the file anew; each change is one
// locked read-change-publish of the file, so two tills never take one number
// twice. Failures are silent: a read gives 0, a lost write changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

// "<folder>/<name>" for a folder given in either path form; empty when the
// folder is empty.
std::string OfflineFilePath(const std::string& folder, std::string_view name);

class TQVClientOfflineSeqNo {
 public:
  static constexpr std::string_view kFileName = "OfflineSeqNo.ini";
  static constexpr std::string_view kSection = "OFFLINE SEQ NO";
  static constexpr int32_t kHighest = 9999999;

  // Clamps the three values into a valid range and writes them back; a
  // missing file is created with 1, 1 and 9999999. False when nothing could
  // be written.
  bool InitialiseOfflineSeqNoSettings(const std::string& strConfigFileLocation);
  // CurrentSeqNo; 0 when it cannot be read.
  int32_t GetOfflineSequenceNumber(const std::string& strConfigFileLocation);
  // CurrentSeqNo + 1, or StartSeqNo past MaxSeqNo. False when nothing could
  // be written.
  bool IncrementOfflineSequenceNumber(const std::string& strConfigFileLocation);
};

}  // namespace qvclient
