// Start options of the form "-name value". Positions count characters from
// 1. Every function that delivers a value empties it first.
//
// A program reads its options from its argument vector with the token form
// of GetOption; a command line held as one text is split into the same
// tokens first with platform::SplitCommandLine. So a value is taken whole,
// blanks and dashes included, and a name never matches inside another word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common::CommandLine {

// Finds the token that equals `option_name` (dash included, letter case
// counting); the value is the token after it, or empty when there is none
// or it begins with "-" (it is then the next option). 0 when the option is
// present (also with an empty value), 1 when it is absent. The first such
// token counts.
int32_t GetOption(std::string_view option_name, std::string& value,
                  std::span<const std::string> tokens);

// The same over one text, searched as it stands: `option_name` is found
// anywhere in `command_line` and the value read after it. 0 when found and
// read (a name with nothing after it gives an empty value), 1 when missing
// or malformed.
int32_t GetOption(const std::string& option_name, std::string& value,
                  const std::string& command_line);

// Reads a value in double quotes; `position` is at the opening quote and ends
// after the closing one. "" inside stands for one quote. 0 read; 1 when the
// quote is never closed or is followed by something other than a blank, the
// value then holding the raw characters read so far. Pumps events between
// characters.
int32_t ReadQuotedValue(const std::string& command_line, std::string& value, int32_t& position);

// Moves `position` past blanks, stopping at the line's last character.
void SkipSpaces(const std::string& command_line, int32_t& position);

// Reads up to a blank, the end of the line or `stop_text` where it follows a
// blank; the value is trimmed and `position` ends after the character that
// stopped it. Always 0.
int32_t ReadUnquotedValue(const std::string& command_line, std::string& value, int32_t& position,
                          const std::string& stop_text);

}  // namespace common::CommandLine
