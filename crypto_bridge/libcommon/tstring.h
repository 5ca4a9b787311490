// TString: the utility library's growable, NUL-terminated 8-bit text with an
// explicit length. An empty or one-character string lives in a two-byte
// buffer inside the object; longer texts move to a heap block that only ever
// grows. Misuse (a bad index, a missing argument) never throws: it writes an
// ERROR entry to the application log and leaves the string in a defined state.
//
// Five operations are virtual so that TByteString can hold any byte, NUL
// included: the destructor, SetAt, AppendChar, Append and Assign. Everything
// that changes the text by characters or whole texts goes through them.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace vanticrypt {

class TString {
 public:
  // Sides for Trim.
  enum TrimSide : int { TrimStart = 1, TrimEnd = 2, TrimBoth = 3 };
  // Count for Delete meaning "to the end".
  static constexpr uint32_t kAll = 0xFFFFFFFFu;

  TString();
  TString(const TString& other);
  TString(const char* text);  // NOLINT: texts convert implicitly
  explicit TString(char character);
  virtual ~TString();

  // --- access ---
  uint32_t GetLength() const { return used_length_; }
  uint32_t GetCapacity() const { return capacity_; }
  const char* GetData() const { return buffer_; }
  char GetAt(uint32_t index) const;
  char operator[](uint32_t index) const { return GetAt(index); }
  char operator[](int32_t index) const;
  char GetLastChar() const;
  // Never null: an index at or past the end gives a static empty text.
  const char* GetPointer(uint32_t index) const;

  // --- assigning and clearing ---
  virtual void Assign(const char* text, uint32_t length);
  TString& Assign(const char* text);
  TString& operator=(const TString& other);
  TString& operator=(const char* text);
  TString& operator=(char character);
  void Reset(uint32_t size = 0);
  void Reserve(uint32_t size);

  // --- appending ---
  // Appends the text up to its NUL, or at most `maximum` characters of it
  // when `maximum` is not 0.
  virtual void Append(const char* text, uint32_t maximum);
  TString& Append(const char* text);
  TString& Append(const TString& other);
  virtual void AppendChar(char character);
  TString& operator+=(const char* text);
  TString& operator+=(const TString& other);
  TString& operator+=(char character);
  TString operator+(const char* text) const;
  void AppendCsvField(const TString& field, bool add_comma);
  void PadTo(uint32_t length, char character);

  // --- formatting ---
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VFormat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void Reformat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VReformat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // --- editing ---
  void Wipe(uint32_t index);
  virtual void SetAt(uint32_t index, char character);
  void Skip(uint32_t count);
  void Skip(uint32_t position, uint32_t count);
  TString& Delete(uint32_t position, uint32_t count);
  void RemoveLastChar();
  TString& Insert(uint32_t position, uint32_t count, char character);
  TString& Insert(uint32_t position, const char* text);
  TString& Insert(uint32_t position, const TString& text);
  uint32_t ChangeOccurrencesOf(char from, char to, uint32_t maximum = 0);
  uint32_t ChangeOccurrencesOf(const TString& from, const TString& to, uint32_t maximum = 0);
  void Strip(const char* text);
  void Strip(char character);
  void Trim(int side);
  void Trim(const char* characters, int side);
  void Trim(char character, int side);
  void RemoveEnclosingQuotes();
  TString& ToUpper();
  TString& ToLower();
  void Reverse();
  void ClearHighBits();

  // --- searching and comparing ---
  int Compare(const char* text, uint32_t count = 0) const;
  int Compare(const TString& other, uint32_t count = 0) const;
  bool operator==(const char* text) const { return Compare(text) == 0; }
  bool operator!=(const char* text) const { return Compare(text) != 0; }
  bool operator<(const char* text) const { return Compare(text) < 0; }
  bool operator>(const char* text) const { return Compare(text) > 0; }
  bool operator==(const TString& other) const { return Compare(other) == 0; }
  bool operator!=(const TString& other) const { return Compare(other) != 0; }
  bool operator<(const TString& other) const { return Compare(other) < 0; }
  bool operator>(const TString& other) const { return Compare(other) > 0; }
  bool operator==(char character) const;
  bool operator!=(char character) const { return !(*this == character); }
  bool Contains(const TString& text) const;
  bool Contains(char character) const;
  // Index of the n-th occurrence; 0 when there is none (and for index 0).
  uint32_t GetIndexOf(char character, uint32_t n) const;
  uint32_t GetIndexOf(const TString& text, uint32_t n) const;
  uint32_t CountOf(char character) const;
  bool Starts(const char* text) const;
  bool Ends(const char* text) const;

  // --- conversions ---
  void GetHexString(TString& out) const;
  void BuildFromHexString(const TString& hex);
  void SetFromHexString(const TString& hex);
  int32_t GetInt(uint32_t position = 0) const;
  double GetDouble(uint32_t position = 0) const;
  void GetDigits(TString& out) const;
  void ExtractLine(TString& line);

 protected:
  // Like Reserve, but hands back the old heap block (or nullptr) instead of
  // freeing it, so that a caller copying from text that may lie in that block
  // frees it only after the copy.
  [[nodiscard]] char* Grow(uint32_t size);
  // Appends `count` bytes as they are (NUL included), growing as Append does.
  void AppendBytes(const char* bytes, uint32_t count);
  // Appends one byte as it is, growing as AppendChar does.
  void AppendByte(char byte);
  // Stores `byte` at `index` when index <= length, as SetAt does for a
  // non-NUL character.
  void StoreAt(uint32_t index, char byte);
  // Makes room for `count` characters before `position` (which must be
  // inside the text), reserving exactly; returns where they go.
  char* OpenGap(uint32_t position, uint32_t count);
  // Shared part of the four format operations.
  void FormatInto(const char* name, bool replace, const char* format, va_list args);

  char* buffer_;
  uint32_t capacity_;
  uint32_t used_length_;
  char inline_buffer_[2];
  bool uses_inline_buffer_;
};

}  // namespace vanticrypt
