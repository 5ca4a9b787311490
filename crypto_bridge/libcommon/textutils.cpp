/*
 * Gathers byte-text helpers that check their arguments, log a failure through the application log
 * and return a sentinel value. Number parsing runs from BetterAtoi, which picks a base by prefix,
 * to ExplicitAntoi, which validates the digits through AllOfClass and then accumulates DigitValue.
 * GetSubField and Tokenise both walk text with GetUptoChar. The log settings take their default
 * folder first from a process-wide setting guarded by a mutex, then from an environment variable,
 * then from the user's state folder.
 */
#include "crypto_bridge/libcommon/textutils.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/timeutils.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace vanticrypt {

namespace {

// Log texts.
constexpr const char* kUnsupportedBase = "Unsupported base: %d.";
constexpr const char* kNotANumber = "'%s' is not a number of base: %d.";
constexpr const char* kBufferTooSmall = "Output buffer of %d too small for '%s'.";
constexpr const char* kNoFieldStart = "Failed to find start of field: %d.";
constexpr const char* kUptoCharFailed = "GetUptoChar() failed.";
constexpr const char* kReplacementContainsFrom =
    "Replacement string contains string we're replacing (%s, %s).";
constexpr const char* kNullPadCharacter =
    "Attempted to use NULL pad character - using zero instead.";
constexpr const char* kEscapedByte = "<0x%x>";

// Names of the system calls in failure lines.
constexpr const char* kToNarrowCall = "WideCharToMultiByte";
constexpr const char* kToWideCall = "MultiByteToWideChar";

// Defaults of the log settings.
constexpr const char* kDefaultFileNameFormat = "default-%s.log";
constexpr const char* kLogFolderVariable = "EFT_VANTICRYPT_LOG_FOLDER";
constexpr const char* kStateHomeVariable = "XDG_STATE_HOME";
constexpr const char* kHomeVariable = "HOME";
constexpr const char* kStateUnderHome = ".local/state";
constexpr const char* kStateFolderName = "vanticrypt";
constexpr const char* kTempFolderFormat = "vanticrypt-%u";
constexpr const char* kDefaultDateFormat = "dd-MM-yy HH:mm:ss.mmm";

// Control-character names, searched in this order.
struct ControlName {
  const char* name;
  int32_t code;
};
constexpr ControlName kControlNames[] = {
    {"NUL", 0},   {"SOH", 1},  {"STX", 2},  {"ETX", 3},  {"EOT", 4},  {"ENQ", 5},  {"ACK", 6},
    {"BEL", 7},   {"BS", 8},   {"HT", 9},   {"LF", 10},  {"VT", 11},  {"NP", 12},  {"CR", 13},
    {"SO", 14},   {"SI", 15},  {"DLE", 16}, {"DC1", 17}, {"XON", 17}, {"DC2", 18}, {"DC3", 19},
    {"XOFF", 19}, {"DC4", 20}, {"NAK", 21}, {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25},
    {"SUB", 26},  {"ESC", 27}, {"FS", 28},  {"GS", 29},  {"RS", 30},  {"US", 31},  {"SP", 32},
};
constexpr std::size_t kMaxControlNameLength = 5;
constexpr char kCaret = '^';
constexpr char kEscape = '\\';
constexpr char kQuote = '"';

bool Empty(const char* text) {
  return text == nullptr || *text == '\0';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The checks behind IsAlphabetic, IsNumeric and IsHexadecimal.
bool AllOfClass(const char* name, const char* text, int32_t count, bool (*test)(char)) {
  // A null or empty text never passes.
  if (Empty(text)) {
    VC_LOG_NULL_ARGS(name);
    return false;
  }
  // A count of zero or less means the whole NUL-ended text; a positive count needs that many
  // matching bytes before any NUL, so "12" with count 3 fails.
  if (count <= 0) {
    for (const char* p = text; *p; ++p)
      if (!test(*p)) return false;
    return true;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (text[i] == '\0' || !test(text[i])) return false;
  }
  return true;
}

// Strips only spaces and tabs, from both ends; an all-blank text becomes empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The length of a text given as -1 (NUL-terminated) or as a count that
// stops at an earlier NUL.
std::size_t LengthOf(const char* text, int32_t length) {
  return length < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(length));
}
std::size_t LengthOf(const wchar_t* text, int32_t length) {
  return length < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<std::size_t>(length));
}

int CopyNarrow(const char* name, const char* text, int32_t length, char* buffer, int32_t size) {
  if (Empty(text) || buffer == nullptr || size <= 0) {
    VC_LOG_NULL_ARGS(name);
    return -1;
  }
  // The buffer is zeroed first, so a successful copy is always NUL-ended and a too-long text
  // leaves it empty.
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  const std::size_t n = LengthOf(text, length);
  // One byte is kept for the terminator: a size of 4 holds at most 3 bytes.
  if (n >= static_cast<std::size_t>(size)) {
    VC_LOG(LOG_ERROR, 0, kBufferTooSmall, size, std::string(text, n).c_str());
    return -1;
  }
  std::memcpy(buffer, text, n);
  return 0;
}

}  // namespace

// ---- TLogSettings -----------------------------------------------------------

TLogSettings& TLogSettings::operator=(const TLogSettings& other) {
  if (this == &other) return *this;
  FileName = other.FileName;
  Folder = other.Folder;
  LevelMask = other.LevelMask;
  Flags = other.Flags;
  // A size of zero or less in the source becomes the default, so a copy never carries it;
  // operator== still compares the raw values.
  MaximumSize = other.MaximumSize > 0 ? other.MaximumSize : kDefaultMaximumSize;
  DateFormat = other.DateFormat;
  return *this;
}

bool TLogSettings::operator==(const TLogSettings& other) const {
  // Identity short-cuts the comparison; otherwise every field must match.
  return this == &other || (FileName == other.FileName && Folder == other.Folder &&
                            LevelMask == other.LevelMask && Flags == other.Flags &&
                            MaximumSize == other.MaximumSize && DateFormat == other.DateFormat);
}

namespace {
std::mutex g_log_folder_mutex;
// Not left on the heap: the library that holds it may be unloaded.
std::string& LogFolderSetting() {
  // A function-local static, built on first use and reached only under g_log_folder_mutex.
  static std::string folder;
  return folder;
}

// The user's own state folder for the library; without one, a folder named
// for the user in the shared temporary folder, which the log refuses unless
// this user made it.
std::string UserStateFolder() {
  // Only absolute folders count, as the base-directory convention says.
  const auto absolute = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    // Relative or unset values are ignored and the next choice is tried.
    return (value && value[0] == '/') ? value : nullptr;
  };
  if (const char* state = absolute(kStateHomeVariable)) {
    // For example XDG_STATE_HOME=/s gives /s/vanticrypt, and HOME=/h alone gives
    // /h/.local/state/vanticrypt.
    return platform::JoinPath(state, kStateFolderName);
  }
  if (const char* home = absolute(kHomeVariable)) {
    return platform::JoinPath(platform::JoinPath(home, kStateUnderHome), kStateFolderName);
  }
  char name[32];
  // The effective user id keeps each user's temporary folder apart.
  std::snprintf(name, sizeof name, kTempFolderFormat, static_cast<unsigned>(::geteuid()));
  return platform::JoinPath(platform::TempFolder(), name);
}
}  // namespace

// An empty folder restores the fallback lookup done by DefaultLogFolder.
void SetDefaultLogFolder(const std::string& folder) {
  std::lock_guard lock(g_log_folder_mutex);
  LogFolderSetting() = folder;
}

std::string DefaultLogFolder() {
  std::string folder;
  {
    std::lock_guard lock(g_log_folder_mutex);
    // Copied under the lock and used after it, so a concurrent setter cannot change the string
    // mid-use.
    folder = LogFolderSetting();
  }
  if (folder.empty()) {
    const char* variable = std::getenv(kLogFolderVariable);
    // An empty variable counts as unset.
    folder = (variable && *variable) ? std::string(variable) : UserStateFolder();
  }
  // Every source ends normalised and with a trailing separator, so a file name can be appended
  // directly.
  return platform::AddTrailingSeparator(platform::NormalisePath(folder));
}

void TLogSettings::SetDefaults() {
  std::string stamp;
  GetTimestamp(stamp);
  char name[64];
  // Embeds the timestamp from GetTimestamp in the file name; snprintf cuts a name longer than 63
  // characters.
  std::snprintf(name, sizeof name, kDefaultFileNameFormat, stamp.c_str());
  FileName = name;
  Folder = DefaultLogFolder();
  LevelMask = kDefaultLevelMask;
  Flags = kDefaultFlags;
  MaximumSize = kDefaultMaximumSize;
  DateFormat = kDefaultDateFormat;
}

// ---- buffers ----------------------------------------------------------------

void tcsmemset(void* buffer, int byte, int32_t count) {
  // A count of zero is refused and logged like a null buffer.
  if (buffer == nullptr || count <= 0) {
    VC_LOG_NULL_ARGS("tcsmemset");
    return;
  }
  std::memset(buffer, byte, static_cast<std::size_t>(count));
}

void tcsmemcpy(void* destination, const void* source, int32_t count) {
  if (destination == nullptr || source == nullptr || count <= 0) {
    VC_LOG_NULL_ARGS("tcsmemcpy");
    return;
  }
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // Copies byte by byte from the first byte upward.
  for (int32_t i = 0; i < count; ++i) to[i] = from[i];
}

void tcsmemmove(void* destination, const void* source, int32_t count) {
  if (destination == nullptr || source == nullptr || count < 0) {
    VC_LOG_NULL_ARGS("tcsmemmove");
    return;
  }
  // Unlike tcsmemcpy, a zero count is accepted without a log, and memmove allows overlapping
  // ranges.
  if (destination == source || count == 0) return;
  std::memmove(destination, source, static_cast<std::size_t>(count));
}

std::unique_ptr<char[]> DuplicateText(const char* text) {
  // Both a null and an empty text give no copy.
  if (Empty(text)) return nullptr;
  // Room for the terminator, which memcpy copies along with the text.
  const std::size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  return copy;
}

// ---- classification -------------------------------------------------------

bool IsAlphabetic(const char* text, int32_t count) {
  return AllOfClass("IsAlphabetic", text, count, IsAsciiLetter);
}
bool IsNumeric(const char* text, int32_t count) {
  return AllOfClass("IsNumeric", text, count, IsAsciiDigit);
}
bool IsHexadecimal(const char* text, int32_t count) {
  return AllOfClass("IsHexadecimal", text, count, IsHexDigit);
}

// ---- numbers ----------------------------------------------------------------

int32_t ExplicitAntoi(const char* text, int32_t count, int32_t base) {
  if (Empty(text)) {
    VC_LOG_NULL_ARGS("ExplicitAntoi");
    return 0;
  }
  bool valid = false;
  // Only bases 16, 10 and 8 are accepted; any other base logs twice, once for the base and once
  // for the text, and yields 0.
  switch (base) {
    case 16:
      valid = IsHexadecimal(text, count);
      break;
    case 10:
      valid = IsNumeric(text, count);
      break;
    case 8:
      valid = IsNumeric(text, count);
      // Octal reuses the decimal check and then rejects 8 and 9 within the first count bytes.
      for (int32_t i = 0; valid && i < count; ++i)
        if (text[i] == '8' || text[i] == '9') valid = false;
      break;
    default:
      VC_LOG(LOG_ERROR, 0, kUnsupportedBase, base);
      break;
  }
  if (!valid) {
    VC_LOG(LOG_ERROR, 0, kNotANumber, text, base);
    return 0;
  }
  // Wraps in 32 bits without a check, like the arithmetic it stands for.
  uint32_t value = 0;
  // Accumulates most significant digit first: "ff" in base 16 gives 15*16+15 = 255.
  for (int32_t i = 0; i < count; ++i)
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(text[i]));
  return static_cast<int32_t>(value);
}

int32_t ExplicitAntoi(const char* text, int32_t base) {
  // A null text passes a count of 0 and is then caught as empty by the other overload.
  return ExplicitAntoi(text, text ? static_cast<int32_t>(std::strlen(text)) : 0, base);
}

int32_t BetterAtoi(const char* text) {
  if (Empty(text)) {
    VC_LOG_NULL_ARGS("BetterAtoi");
    return 0;
  }
  // "x1A" and "0x1A" are hexadecimal (26), a leading 0 or o means octal ("017" is 15), and
  // anything else is decimal.
  if (text[0] == 'X' || text[0] == 'x') return ExplicitAntoi(text + 1, 16);
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ExplicitAntoi(text + 2, 16);
  if (text[0] == '0' || text[0] == 'o' || text[0] == 'O') return ExplicitAntoi(text + 1, 8);
  return ExplicitAntoi(text, 10);
}

int32_t antoi(const char* text, int32_t count) {
  // Unlike the other parsers, failure here returns -1.
  if (Empty(text) || count <= 0) {
    VC_LOG_NULL_ARGS("antoi");
    return -1;
  }
  // Reads at most count bytes, stopping earlier at a NUL, then drops surrounding blanks and
  // leading zeros: "  0042 " becomes "42".
  std::string_view field = TrimBlanks(std::string_view(text, LengthOf(text, count)));
  while (!field.empty() && field.front() == '0') field.remove_prefix(1);
  // The run time's decimal rules, held within 32 bits.
  const long long value = std::strtoll(std::string(field).c_str(), nullptr, 10);
  // Values beyond 32 bits clamp to the nearest limit rather than wrapping.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t DigitValue(char character) {
  if (IsAsciiDigit(character)) return character - '0';
  // Letters run on past hex: 'A' is 10 and 'Z' is 35, in either case; any other byte counts as 0.
  if (character >= 'A' && character <= 'Z') return character - 'A' + 10;
  if (character >= 'a' && character <= 'z') return character - 'a' + 10;
  return 0;
}

// A null text reads as 0.0.
double AsciiToDouble(const char* text) {
  return text ? std::atof(text) : 0.0;
}

uint32_t GetByteOf(int32_t index, uint32_t value) {
  // Index 0 is the least significant byte: for 0x12345678, index 1 gives 0x56.
  if (index < 0 || index > 3) return 0;
  return (value >> (8 * index)) & 0xFF;
}

// Index 0 is the low half and 1 the high half, so 0x12345678 gives 0x5678 and 0x1234; other
// indexes give 0.
uint32_t GetWordOf(int32_t index, uint32_t value) {
  if (index == 0) return value & 0xFFFF;
  if (index == 1) return value >> 16;
  return 0;
}

// ---- buffer copies and conversions ------------------------------------------

int AsciiBufToTchar(const char* text, int32_t length, char* buffer, int32_t size) {
  // Narrow text is copied unchanged in both directions; only CopyNarrow's bounds and NUL rules
  // apply.
  return CopyNarrow("AsciiBufToTchar", text, length, buffer, size);
}
int AsciiBufToTchar(const char* text, char* buffer, int32_t size) {
  return AsciiBufToTchar(text, -1, buffer, size);
}
int TcharBufToAscii(const char* text, int32_t length, char* buffer, int32_t size) {
  return CopyNarrow("TcharBufToAscii", text, length, buffer, size);
}
int TcharBufToAscii(const char* text, char* buffer, int32_t size) {
  return TcharBufToAscii(text, -1, buffer, size);
}

int WcharBufToTchar(const wchar_t* text, int32_t length, char* buffer, int32_t size) {
  if (text == nullptr || *text == L'\0' || buffer == nullptr || size <= 0) {
    VC_LOG_NULL_ARGS("WcharBufToTchar");
    return -1;
  }
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  const std::size_t n = LengthOf(text, length);
  // Fails with errno set to ENOBUFS when the text and its terminator do not fit.
  if (n > static_cast<std::size_t>(size) - 1) {
    errno = ENOBUFS;
    VC_LOG_API_FAILURE(kToNarrowCall);
    return -1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char byte = '?';
    // A character with no code-page 1252 byte becomes '?'.
    if (!platform::UnicodeToCp1252(static_cast<char32_t>(text[i]), byte)) byte = '?';
    buffer[i] = static_cast<char>(byte);
  }
  return 0;
}
int WcharBufToTchar(const wchar_t* text, char* buffer, int32_t size) {
  return WcharBufToTchar(text, -1, buffer, size);
}

int TcharBufToWchar(const char* text, int32_t length, wchar_t* buffer, int32_t size) {
  if (Empty(text) || buffer == nullptr || size <= 0) {
    VC_LOG_NULL_ARGS("TcharBufToWchar");
    return -1;
  }
  std::wmemset(buffer, L'\0', static_cast<std::size_t>(size));
  const std::size_t n = LengthOf(text, length);
  if (n > static_cast<std::size_t>(size) - 1) {
    errno = ENOBUFS;
    VC_LOG_API_FAILURE(kToWideCall);
    return -1;
  }
  // Each byte maps to its code-page 1252 character, one wide character per byte.
  for (std::size_t i = 0; i < n; ++i)
    buffer[i] =
        static_cast<wchar_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(text[i])));
  return 0;
}
int TcharBufToWchar(const char* text, wchar_t* buffer, int32_t size) {
  return TcharBufToWchar(text, -1, buffer, size);
}

// ---- fields and words -------------------------------------------------------

int32_t GetUptoChar(const std::string& text, int32_t& position, std::string& out, char delimiter,
                    bool escapes) {
  out.clear();
  const auto length = static_cast<int32_t>(text.size());
  // From a position inside the text, reads up to the delimiter or the end. The count returned
  // includes the delimiter when one is met, and position moves past it.
  if (position >= 0 && position < length) {
    int32_t i = position;
    while (i < length) {
      const char c = text[i++];
      if (escapes && c == kEscape) {
        // A backslash at the very end escapes nothing.
        if (i < length) out += text[i];
        ++i;
        continue;
      }
      if (c == delimiter) break;
      out += c;
    }
    // For "a,b" from 0, out is "a", 2 is returned and position becomes 2.
    const int32_t consumed = i - position;
    position = i;
    return consumed;
  }
  // Just past a trailing delimiter, one last empty field is reported and position moves beyond the
  // end, so the next call returns -1; "a," thus yields "a" and "".
  if (position == length && length > 0 && text[length - 1] == delimiter) {
    ++position;
    return 0;
  }
  return -1;
}

// Fields count from 0: field 1 of "a,b,c" is "b", and with to_end it is "b,c".
int GetSubField(const std::string& text, int32_t field, char delimiter, std::string& out,
                bool to_end) {
  out.clear();
  if (text.empty()) {
    VC_LOG_NULL_ARGS("GetSubField");
    return -1;
  }
  std::size_t start = 0;
  // Skips one delimiter per field number; too few delimiters is an error.
  for (int32_t n = 1; n <= field; ++n) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) {
      VC_LOG(LOG_ERROR, 0, kNoFieldStart, field);
      return -1;
    }
    start = at + 1;
  }
  if (to_end) {
    out = text.substr(start);
    return 0;
  }
  auto position = static_cast<int32_t>(start);
  // No escapes are honoured when picking a single field.
  if (GetUptoChar(text, position, out, delimiter, false) < 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kUptoCharFailed);
    return -1;
  }
  return 0;
}

void Tokenise(const std::string& text, char delimiter, std::vector<std::string>& list,
              bool escapes) {
  list.clear();
  if (text.empty()) {
    VC_LOG_NULL_ARGS("Tokenise");
    return;
  }
  // Collects fields until GetUptoChar reports the end. With escapes, a backslash keeps the next
  // byte literally, so "a\,b" is one field.
  int32_t position = 0;
  std::string field;
  while (GetUptoChar(text, position, field, delimiter, escapes) >= 0) list.push_back(field);
}

void GetFirstWord(const std::string& text, std::string& out) {
  out.clear();
  bool quoted = false;
  // The first word ends at a blank outside double quotes, and the quotes stay in the word: for the
  // text "a b" c, the word is "a b" with its quotes.
  for (char c : TrimBlanks(text)) {
    if (c == kQuote) quoted = !quoted;
    if (!quoted && IsBlank(c)) break;
    out += c;
  }
}

void GetLastWord(const std::string& text, std::string& out) {
  const std::string_view trimmed = TrimBlanks(text);
  bool quoted = false;
  std::size_t start = trimmed.size();
  // Scans backward from the end of the trimmed text, with the same quote rule as GetFirstWord.
  while (start > 0) {
    const char c = trimmed[start - 1];
    if (c == kQuote) quoted = !quoted;
    if (!quoted && IsBlank(c)) break;
    --start;
  }
  out = trimmed.substr(start);
}

int32_t CountCharacters(char character, const char* text) {
  if (Empty(text)) {
    VC_LOG_NULL_ARGS("CountCharacters");
    return 0;
  }
  // strchr would find the terminator for a zero byte, so that case is answered with 0 directly.
  if (character == '\0') return 0;
  int32_t count = 0;
  for (const char* p = std::strchr(text, character); p; p = std::strchr(p + 1, character)) ++count;
  return count;
}

// ---- transformations --------------------------------------------------------

std::optional<std::string> ReplaceString(std::string_view text, std::string_view from,
                                         std::string_view to) {
  // An empty text, search or replacement all count as missing arguments.
  if (text.empty() || from.empty() || to.empty()) {
    VC_LOG_NULL_ARGS("ReplaceString");
    return std::nullopt;
  }
  // A replacement that contains the search string is refused.
  if (to.find(from) != std::string_view::npos) {
    VC_LOG(LOG_ERROR, 0, kReplacementContainsFrom, std::string(to).c_str(),
           std::string(from).c_str());
    return std::nullopt;
  }
  // The search goes on behind each replacement: searching the result again
  // from its start can run for ever ("ab" to "bbaa" in "abb").
  std::string out;
  std::size_t start = 0;
  // For "abb" with "ab" to "bbaa": the match at 0 is replaced, the search resumes at 2 in the
  // input, and the result is "bbaab".
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

char* TrimCharacter(char* text, int side, char character) {
  // A zero byte is ignored and the text is returned as it is.
  if (text == nullptr || character == '\0') return text;
  // Only kTrimStart and kTrimEnd do anything; other side values return the text unchanged.
  if (side == kTrimStart) {
    std::size_t skip = 0;
    while (text[skip] == character) ++skip;
    // Shifts the rest down, terminator included, so the same pointer stays valid.
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  } else if (side == kTrimEnd) {
    std::size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == character) --end;
    text[end] = '\0';
  }
  return text;
}

void PadText(const std::string& in, std::string& out, int32_t width, int justification, char pad) {
  out.clear();
  // A zero pad byte would end the text early, so '0' is used instead.
  if (pad == '\0') {
    VC_LOG(LOG_ERROR, 0, "%s", kNullPadCharacter);
    pad = '0';
  }
  const std::size_t target = width > 0 ? static_cast<std::size_t>(width) : 0;
  // A text at least as long as the width is cut to it; a width of zero or less gives an empty
  // result.
  if (in.size() >= target) {
    out = in.substr(0, target);
    return;
  }
  std::size_t lead = 0;
  if (justification == kJustifyRight) lead = target - in.size();
  // Centring puts the odd pad byte on the right: width 6 around "abc" gives one leading and two
  // trailing pads. Any other justification pads only on the right.
  if (justification == kJustifyCentre) lead = (target - in.size()) / 2;
  out.assign(lead, pad);
  out += in;
  out.resize(target, pad);
}

void ExpandCaretNotation(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != kCaret) {
      out += in[i];
      continue;
    }
    if (++i == in.size()) break;  // a caret at the very end is dropped
    const auto next = static_cast<unsigned char>(in[i]);
    unsigned char value;
    // ^^ is a literal caret, ^A to ^Z give 1 to 26, and any other byte is taken less 96, so ^a is
    // also 1.
    if (next == kCaret)
      value = kCaret;
    else if (next >= 'A' && next <= 'Z')
      value = static_cast<unsigned char>(next - 64);
    else
      value = static_cast<unsigned char>(next - 96);
    // A result of zero is dropped, as for ^`.
    if (value != 0) out += static_cast<char>(value);
  }
}

void EscapeNonPrintable(const std::string& in, std::string& out, bool all) {
  out.clear();
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes outside 32..126, or every byte when all is set, are written in hex, so 0x7F becomes
    // "<0x7f>".
    if (all || c < 32 || c > 126) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, kEscapedByte, c);
      out += escaped;
    } else {
      out += ch;
    }
  }
}

int32_t NextToken(const char** cursor) {
  // -1 marks the end of the text or a null cursor.
  if (cursor == nullptr || Empty(*cursor)) return -1;
  const char* at = *cursor;
  // A bracketed name such as <LF> or <0x41> is read as one token, and the cursor moves past the
  // '>'.
  if (*at == '<') {
    const char* close = std::strchr(at + 1, '>');
    if (close != nullptr) {
      const std::string name(at + 1, close);
      // Names over five characters, or containing another '<', are not looked up; the '<' is then
      // returned as a plain byte.
      if (name.size() <= kMaxControlNameLength && name.find('<') == std::string::npos) {
        for (const ControlName& entry : kControlNames) {
          if (name == entry.name) {
            *cursor = close + 1;
            return entry.code;
          }
        }
        // Names missing from the table are parsed as numbers by BetterAtoi's prefix rules.
        const int32_t value = BetterAtoi(name.c_str());
        if (value != -1) {
          *cursor = close + 1;
          return value;
        }
      }
    }
  }
  *cursor = at + 1;
  // As a byte value, so that 0xFF is not taken for the end of the text.
  return static_cast<unsigned char>(*at);
}

}  // namespace vanticrypt
