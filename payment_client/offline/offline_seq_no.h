// TQVClientOfflineSeqNo: the offline sequence number, "OfflineSeqNo.ini" in
// the client's configuration folder, section "OFFLINE SEQ NO": StartSeqNo,
// CurrentSeqNo (the number the next offline transaction takes) and MaxSeqNo,
// each 1 to 9999999. Each call reads the file anew; each change is one
// locked read-change-publish of the file, so two tills never take one number
// twice. Failures are silent: a read gives 0, a lost write changes nothing.
#pragma once

#include <cstdint>
#include <set>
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
  // When CurrentSeqNo is one of `used` (numbers stored transactions hold, as
  // after a crash between storing a transaction and advancing the number),
  // moves it past the highest of them, or, past MaxSeqNo, to the first free
  // number from StartSeqNo; in one locked update, so two tills move it once.
  // True with the numbers before and after when it was moved.
  bool MovePastUsedNumbers(const std::string& strConfigFileLocation, const std::set<int32_t>& used,
                           int32_t& from, int32_t& to);
};

}  // namespace qvclient
