// One comma-separated record: built from a list of text fields and split
// back into them. Packet headers, switch payloads and the client's own CSV
// files (offline transactions, confirmations, card configuration, reports)
// all go through this class, so its quoting rules are part of those formats.
//
// Failures are reported by result (0 success, 1 failure) and, where a message
// applies, through strErrorMessage(); nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class CSVRecord {
 public:
  // The message texts of this class.
  static constexpr std::string_view kInvalidFieldCount = "Invalid number of fields : {}";
  static constexpr std::string_view kBlankRecord = "Cannot extract fields from a blank record";
  static constexpr std::string_view kBuildFailed = "CSVRecord::BuildPacket() - {}";
  static constexpr std::string_view kBreakOutFailed = "CSVRecord::BreakOutPacket() - {}";

  // A record holds at most this many fields (the count is a 16-bit integer).
  static constexpr int32_t kMaxFields = 32767;

  // When true, every field written by BuildPacket is enclosed in quotes.
  bool bEncloseFields = false;

  // The message of the last failure that set one; successes leave it alone.
  const std::string& strErrorMessage() const { return error_message_; }

  // Writes the first iNoFields elements of strFields as one record into
  // strPacket, replacing each of those elements by its encoded form. A field
  // is enclosed in quotes (inner quotes doubled, nothing trimmed) when
  // bEncloseFields is set, when it holds a comma, or when its first
  // character other than a space is a quote; any other field is written
  // without its leading and trailing spaces. No comma ends the record.
  int32_t BuildPacket(std::vector<std::string>& strFields, int16_t iNoFields,
                      std::string& strPacket);

  // Splits strRecord into strFields (indices 0 to iNoFields - 1). An empty
  // record fails with kBlankRecord and touches neither output. A quoted
  // field that is not closed, or is followed by anything but spaces before
  // the next comma, fails without a message. After a failure the outputs
  // hold the fields read before it.
  int32_t BreakOutFields(std::vector<std::string>& strFields, int16_t& iNoFields,
                         std::string_view strRecord);

 private:
  std::string error_message_;
};

}  // namespace common
