/*
 * Implements the CommandLine option readers over a string with 1-based positions; At returns '\0'
 * outside the text, so reads past either end simply stop. The text form of GetOption finds the
 * name by substring search, skips blanks and hands off to ReadQuotedValue or ReadUnquotedValue.
 * Each of those moves the shared position past what it read. The token form works on arguments
 * already split and uses none of these helpers.
 */
#include "common/serial/command_line.h"

#include "platform/event_pump.h"

namespace common::CommandLine {

namespace {

constexpr char kQuote = '"';
constexpr char kBlank = ' ';
constexpr char kOptionStop[] = "-";

int32_t Length(const std::string& text) {
  return static_cast<int32_t>(text.size());
}

// The character at 1-based `position`, or '\0' outside the text.
char At(const std::string& text, int32_t position) {
  return (position >= 1 && position <= Length(text)) ? text[static_cast<size_t>(position - 1)]
                                                     : '\0';
}

bool StopTextAt(const std::string& text, int32_t position, const std::string& stop_text) {
  return !stop_text.empty() && position >= 1 &&
         text.compare(static_cast<size_t>(position - 1), stop_text.size(), stop_text) == 0;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

int32_t GetOption(std::string_view option_name, std::string& value,
                  std::span<const std::string> tokens) {
  value.clear();
  if (option_name.empty()) return 1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != option_name) continue;
    // A following token that starts with "-" is taken as the next option, so "-filetype -1" gives
    // an empty value.
    if (i + 1 < tokens.size() && !tokens[i + 1].starts_with(kOptionStop)) value = tokens[i + 1];
    return 0;
  }
  return 1;
}

int32_t GetOption(const std::string& option_name, std::string& value,
                  const std::string& command_line) {
  value.clear();
  if (option_name.empty()) return 1;
  const auto found = command_line.find(option_name);
  if (found == std::string::npos) return 1;
  // This is the 1-based position of the character right after the name. In "-profileid 2 -comport
  // 3", "-comport" is found at 13, which gives 22, the blank before "3".
  int32_t position = static_cast<int32_t>(found + option_name.size()) + 1;
  // Because the test is >=, a name that ends the line, or is followed by just one character,
  // returns at once with an empty value. So "-helpx" at the end of the line gives "" for "-help".
  if (position >= Length(command_line)) return 0;
  SkipSpaces(command_line, position);
  if (At(command_line, position) == kQuote) return ReadQuotedValue(command_line, value, position);
  return ReadUnquotedValue(command_line, value, position, kOptionStop);
}

int32_t ReadQuotedValue(const std::string& command_line, std::string& value, int32_t& position) {
  value.clear();
  std::string raw(1, kQuote);
  std::string text;
  int32_t p = position + 1;
  for (;;) {
    platform::DoEvents();
    if (p > Length(command_line)) {
      value = raw;  // never closed
      position = p;
      return 1;
    }
    const char c = At(command_line, p);
    // A doubled quote is checked before a closing one, so "" inside the value adds one quote to
    // text and two to raw.
    if (c == kQuote && At(command_line, p + 1) == kQuote) {
      raw.append(2, kQuote);
      text += kQuote;
      p += 2;
      continue;
    }
    raw += c;
    ++p;
    if (c == kQuote) break;
    text += c;
  }
  position = p;
  // Only a blank or the end of the line may follow the closing quote. Otherwise the raw
  // characters, quotes included, are returned with 1.
  if (p <= Length(command_line) && At(command_line, p) != kBlank) {
    value = raw;
    return 1;
  }
  value = text;
  return 0;
}

void SkipSpaces(const std::string& command_line, int32_t& position) {
  while (position < Length(command_line) && At(command_line, position) == kBlank) ++position;
}

int32_t ReadUnquotedValue(const std::string& command_line, std::string& value, int32_t& position,
                          const std::string& stop_text) {
  value.clear();
  std::string taken;
  int32_t p = position;
  while (p <= Length(command_line)) {
    const char c = At(command_line, p);
    if (c == kBlank) break;
    // A blank ends the loop, so this can hold only at the first character. "-profileid -comport 3"
    // stops at once on "-comport", while "-a-b c" reads "-b" because 'a' comes before it.
    if (At(command_line, p - 1) == kBlank && StopTextAt(command_line, p, stop_text)) break;
    taken += c;
    ++p;
  }
  // Steps past the character that stopped the read.
  position = p + 1;
  value = TrimBlanks(taken);
  return 0;
}

}  // namespace common::CommandLine
