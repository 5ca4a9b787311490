// Free functions of the utility library on texts and byte buffers: checked
// copies, classification, conversions with explicit bases, field splitting,
// padding, control-character notations; and the settings record of the
// application log. Misuse and failures are written to the application log
// at level ERROR; functions that return a status give 0 or -1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanticrypt {

// ---- settings of the application log --------------------------------------

// The folder that default log settings name, ending in a separator: the
// folder given to SetDefaultLogFolder, else $EFT_VANTICRYPT_LOG_FOLDER, else
// the user's own "$XDG_STATE_HOME/vanticrypt" or "$HOME/.local/state/
// vanticrypt", else "vanticrypt-<user id>" in the temporary folder. An empty
// text restores the default. TAppLog refuses any log folder that is not the
// user's own (see tapplog.h).
void SetDefaultLogFolder(const std::string& folder);
std::string DefaultLogFolder();

struct TLogSettings {
  static constexpr uint32_t kDefaultLevelMask = 0xFFFF;
  static constexpr uint32_t kDefaultFlags = 0;
  static constexpr int32_t kDefaultMaximumSize = 0x100000;

  TLogSettings() { SetDefaults(); }
  TLogSettings(const TLogSettings& other) { *this = other; }
  // A MaximumSize of 0 or less becomes the default.
  TLogSettings& operator=(const TLogSettings& other);
  bool operator==(const TLogSettings& other) const;
  bool operator!=(const TLogSettings& other) const { return !(*this == other); }

  // "default-<time stamp>.log" in DefaultLogFolder(), every level, no
  // flags, 1,048,576 bytes, "dd-MM-yy HH:mm:ss.mmm"; stamped now.
  void SetDefaults();

  std::string FileName;
  std::string Folder;
  uint32_t LevelMask = kDefaultLevelMask;
  uint32_t Flags = kDefaultFlags;
  int32_t MaximumSize = kDefaultMaximumSize;
  std::string DateFormat;
};

// ---- buffers ----------------------------------------------------------------

// `count` copies of `byte`; a null buffer or a count below 1 is refused.
void tcsmemset(void* buffer, int byte, int32_t count);
// Copies forward; null pointers or a count below 1 are refused.
void tcsmemcpy(void* destination, const void* source, int32_t count);
// Copies safely when the two overlap; a count of 0 does nothing.
void tcsmemmove(void* destination, const void* source, int32_t count);
// A heap copy of the text with its NUL; null for a null or empty text.
std::unique_ptr<char[]> DuplicateText(const char* text);

// ---- classification -------------------------------------------------------
// True when every character, or with `count` above 0 each of the first
// `count` characters (the text must be that long), is of the class. A null
// or empty text is refused and gives false.

bool IsAlphabetic(const char* text, int32_t count = 0);
bool IsNumeric(const char* text, int32_t count = 0);
bool IsHexadecimal(const char* text, int32_t count = 0);

// ---- numbers ----------------------------------------------------------------

// The value of the first `count` characters in base 8, 10 or 16, wrapping
// in 32 bits; 0 on any failure (as well as for a zero).
int32_t ExplicitAntoi(const char* text, int32_t count, int32_t base);
int32_t ExplicitAntoi(const char* text, int32_t base);
// Base from the prefix: "x" or "0x" hexadecimal, "0" or "o" octal, else decimal.
int32_t BetterAtoi(const char* text);
// The decimal value of the first `count` characters, blanks trimmed; -1 on
// bad arguments.
int32_t antoi(const char* text, int32_t count);
// 0-9 for digits, 10-35 for letters of either case, 0 for anything else.
int32_t DigitValue(char character);
double AsciiToDouble(const char* text);
// Byte 0 (lowest) to 3 of a value; 0 for any other index.
uint32_t GetByteOf(int32_t index, uint32_t value);
// The lower (0) or upper (1) half of a value; 0 for any other index.
uint32_t GetWordOf(int32_t index, uint32_t value);

// ---- buffer copies and conversions ------------------------------------------
// `length` -1 means the whole NUL-terminated text. The output buffer is
// cleared first and always ends with a NUL; a text that does not fit is
// refused.

int AsciiBufToTchar(const char* text, int32_t length, char* buffer, int32_t size);
int AsciiBufToTchar(const char* text, char* buffer, int32_t size);
int TcharBufToAscii(const char* text, int32_t length, char* buffer, int32_t size);
int TcharBufToAscii(const char* text, char* buffer, int32_t size);
// Wide characters to the system's code page; a character it cannot hold
// becomes "?".
int WcharBufToTchar(const wchar_t* text, int32_t length, char* buffer, int32_t size);
int WcharBufToTchar(const wchar_t* text, char* buffer, int32_t size);
// `size` counts wide characters.
int TcharBufToWchar(const char* text, int32_t length, wchar_t* buffer, int32_t size);
int TcharBufToWchar(const char* text, wchar_t* buffer, int32_t size);

// ---- fields and words -------------------------------------------------------

// The next field from `position` up to `delimiter`, advancing `position`.
// With `escapes`, a backslash makes the next character literal. Returns the
// characters consumed, 0 for an empty last field behind a final delimiter,
// -1 when no fields are left.
int32_t GetUptoChar(const std::string& text, int32_t& position, std::string& out, char delimiter,
                    bool escapes);
// Field `field` (0 is before the first delimiter), or everything from its
// start with `to_end`.
int GetSubField(const std::string& text, int32_t field, char delimiter, std::string& out,
                bool to_end);
// Empties `list` and appends every field of `text`. Fields may hold any
// byte, the zero byte included.
void Tokenise(const std::string& text, char delimiter, std::vector<std::string>& list,
              bool escapes);
// The first or last blank-separated word; blanks inside double quotes do
// not separate.
void GetFirstWord(const std::string& text, std::string& out);
void GetLastWord(const std::string& text, std::string& out);
// How often `character` occurs in a NUL-terminated text.
int32_t CountCharacters(char character, const char* text);

// ---- transformations --------------------------------------------------------

// `text` with every occurrence of `from` replaced by `to`; nothing when
// refused (an empty argument, or `to` containing `from`).
std::optional<std::string> ReplaceString(std::string_view text, std::string_view from,
                                         std::string_view to);

inline constexpr int kTrimStart = 1;
inline constexpr int kTrimEnd = 2;
// Removes `character` from one side of a NUL-terminated buffer in place.
char* TrimCharacter(char* text, int side, char character);

inline constexpr int kJustifyLeft = 2;
inline constexpr int kJustifyRight = 1;
inline constexpr int kJustifyCentre = 4;
// `in` padded to `width` (or cut to it).
void PadText(const std::string& in, std::string& out, int32_t width, int justification, char pad);
// "^A" to control A, "^^" to "^".
void ExpandCaretNotation(const std::string& in, std::string& out);
// Bytes outside 32..126 (or every byte with `all`) written as "<0x%x>".
void EscapeNonPrintable(const std::string& in, std::string& out, bool all);
// The character at the cursor, or the code of "<STX>", "<0x1c>" and the
// like; advances the cursor. -1 at the end of the text.
int32_t NextToken(const char** cursor);

}  // namespace vanticrypt
