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

  // Appends `field` to `out` encoded as BuildPacket writes it.
  static void AppendField(std::string& out, std::string_view field, bool enclose_all = false);
  // What of `field` a record written by BuildPacket and split again keeps:
  // the whole field when it is enclosed, else the field without its leading
  // and trailing spaces.
  static std::string_view KeptField(std::string_view field, bool enclose_all = false);

 private:
  std::string error_message_;
};

// Walks the fields of one record in place, by the splitting rules of
// BreakOutFields (which reads through it), without copying them: for a
// reader that looks at or rewrites a few fields of a record.
class CSVFieldScanner {
 public:
  struct Field {
    // A plain field without its leading and trailing spaces, or what stands
    // between a quoted field's quotes, its inner quotes still doubled.
    std::string_view text;
    bool quoted = false;
    // The field's value: `text`, or for a quoted field with inner quotes
    // their single form, made in `scratch`.
    std::string_view Value(std::string& scratch) const;
  };

  explicit CSVFieldScanner(std::string_view record) : rec_(record) {}

  // The next field; false at the end of the record (an empty record has no
  // field) or at a quoted field that is not closed or is followed by
  // anything but spaces before the next comma, which Failed() then tells.
  bool Next(Field& field);
  bool Failed() const { return failed_; }

 private:
  void SkipBlanks();
  void ReadPlain(Field& field);
  bool ReadQuoted(Field& field);

  std::string_view rec_;
  std::size_t pos_ = 0;
  bool done_ = false;
  bool trailing_empty_ = false;  // a last comma ends the record: one empty field follows
  bool failed_ = false;
};

}  // namespace common
