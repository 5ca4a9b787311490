// Start options of the form "-name value" in a command line. Positions count
// characters from 1. Every function that delivers a value empties it first.
#pragma once

#include <cstdint>
#include <string>

namespace common::CommandLine {

// Where an unquoted value ends besides a blank and the end of the line.
enum class UnquotedEnd {
  kStopTextAfterBlank,  // at the stop text only where it follows a blank
  kAnyStopText,         // at the stop text wherever it stands (the copier's rule)
};

// Finds `option_name` (dash included) anywhere in `command_line`, letter case
// counting, and reads the value after it. 0 when found and read (a name with
// nothing after it gives an empty value), 1 when missing or malformed.
int32_t GetOption(const std::string& option_name, std::string& value,
                  const std::string& command_line,
                  UnquotedEnd end = UnquotedEnd::kStopTextAfterBlank);

// Reads a value in double quotes; `position` is at the opening quote and ends
// after the closing one. "" inside stands for one quote. 0 read; 1 when the
// quote is never closed or is followed by something other than a blank, the
// value then holding the raw characters read so far. Pumps events between
// characters.
int32_t ReadQuotedValue(const std::string& command_line, std::string& value, int32_t& position);

// Moves `position` past blanks, stopping at the line's last character.
void SkipSpaces(const std::string& command_line, int32_t& position);

// Reads up to a blank, the end of the line or `stop_text` (see UnquotedEnd);
// the value is trimmed and `position` ends after the character that stopped
// it. Always 0.
int32_t ReadUnquotedValue(const std::string& command_line, std::string& value, int32_t& position,
                          const std::string& stop_text,
                          UnquotedEnd end = UnquotedEnd::kStopTextAfterBlank);

}  // namespace common::CommandLine
