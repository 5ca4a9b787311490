/*
 * Implements TString, a growable byte string that keeps a NUL after its used_length_ bytes. A new
 * string uses a two-byte inline buffer (one character and its NUL) and moves to a heap block,
 * freed by the destructor, once Grow or Reset needs more room. Edits funnel through Grow/Reserve,
 * AppendBytes, Wipe and OpenGap, which keep buffer_[used_length_] == 0 and used_length_ <
 * capacity_. Methods whose argument may be this string's own bytes copy it first. Bad arguments
 * are logged and answered with 0, an empty result or no change; only a size of 2^32-1 or more
 * throws std::bad_alloc.
 */
#include "crypto_bridge/libcommon/tstring.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/textutils.h"

namespace vanticrypt {

namespace {

constexpr char kInvalidIndex[] = "Attempted to get character at invalid index: %d (max=%d).";
constexpr char kNegativeIndex[] = "Attempted to get character at negative index: %d.";
constexpr char kInvalidWipe[] = "Invalid Wipe() index (UsedLength=%d, wipe index=%d).";
constexpr char kSkipTooMany[] = "Can't skip more bytes than are available.";
constexpr char kFromEqualsTo[] = "From character = to character (%c).";
constexpr char kToContainsFrom[] = "To string (%s) contains from string (%s).";

constexpr char kFormatName[] = "TString::Format";
constexpr char kVFormatName[] = "TString::VFormat";
constexpr char kReformatName[] = "TString::Reformat";
constexpr char kVReformatName[] = "TString::VReformat";
constexpr char kGetIndexOfName[] = "TString::GetIndexOf";
constexpr char kChangeOccurrencesOfName[] = "TString::ChangeOccurrencesOf";
constexpr char kTrimName[] = "TString::Trim";
constexpr char kStartsName[] = "TString::Starts";
constexpr char kEndsName[] = "TString::Ends";
constexpr char kStripName[] = "TString::Strip";
constexpr char kBuildFromHexStringName[] = "TString::BuildFromHexString";

constexpr char kEmptyText[] = "";
constexpr char kBlanks[] = " \t";
// The formatting engine reserves and grows in steps of this size.
constexpr uint32_t kFormatStep = 512;

// A block size must leave room for its terminating NUL in 32 bits.
uint32_t CheckedSize(uint64_t size) {
  // For example 4,294,967,290 used bytes plus 10 more is 4,294,967,300, past UINT32_MAX, so
  // std::bad_alloc is thrown instead of the size wrapping round.
  if (size >= UINT32_MAX) throw std::bad_alloc();
  return static_cast<uint32_t>(size);
}

// True when `p` points into the string's own storage.
bool PointsInto(const TString& s, const char* p) {
  // std::less gives a total order even between pointers into unrelated arrays, where a plain <
  // comparison is unspecified.
  const std::less<const char*> before;
  return p && !before(p, s.GetData()) && before(p, s.GetData() + s.GetCapacity());
}

int Sign(int value) {
  // Turns strcmp's result of any size into -1, 0 or 1.
  return (value > 0) - (value < 0);
}

std::string_view BytesOf(const TString& s) {
  // All used bytes, embedded NULs included, unlike a strlen-based view.
  return {s.GetData(), s.GetLength()};
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

TString::TString()
    : buffer_(inline_buffer_),
      capacity_(2),
      used_length_(0),
      inline_buffer_{0, 0},
      uses_inline_buffer_(true) {}

// Delegates to the default constructor first so that operator= finds valid inline storage to wipe.
TString::TString(const TString& other) : TString() {
  *this = other;
}

TString::TString(const char* text) : TString() {
  if (text && *text) Assign(text, static_cast<uint32_t>(std::strlen(text)));
}

TString::TString(char character) : TString() {
  AppendChar(character);
}

TString::~TString() {
  if (!uses_inline_buffer_) delete[] buffer_;
}

// ---------------------------------------------------------------- access

char TString::GetAt(uint32_t index) const {
  // Index 0 of an empty string yields 0 silently; any other index at or past the end is logged,
  // e.g. "ab".GetAt(5) logs 5 (max=2).
  if (index < used_length_) return buffer_[index];
  if (index != 0) {
    VC_LOG(LOG_ERROR, 0, kInvalidIndex, static_cast<int>(index), static_cast<int>(used_length_));
  }
  return 0;
}

char TString::operator[](int32_t index) const {
  if (index < 0) {
    VC_LOG(LOG_ERROR, 0, kNegativeIndex, static_cast<int>(index));
    return 0;
  }
  return GetAt(static_cast<uint32_t>(index));
}

char TString::GetLastChar() const {
  return used_length_ ? buffer_[used_length_ - 1] : 0;
}

const char* TString::GetPointer(uint32_t index) const {
  // Never null: an index at or past the end gives a static empty text.
  return index < used_length_ ? buffer_ + index : kEmptyText;
}

// ---------------------------------------------------------------- storage

char* TString::Grow(uint32_t size) {
  // Returns null when the capacity already exceeds `size`; otherwise switches to a block of size +
  // 1 bytes and hands back the old heap block (null if it was inline) for the caller to free, so
  // bytes still being read from it stay valid until the copy is done.
  if (size < capacity_) return nullptr;
  const uint32_t capacity = CheckedSize(uint64_t{size} + 1);
  char* block = new char[capacity];
  std::memcpy(block, buffer_, used_length_);
  block[used_length_] = 0;
  block[capacity - 1] = 0;
  char* old = uses_inline_buffer_ ? nullptr : buffer_;
  buffer_ = block;
  capacity_ = capacity;
  uses_inline_buffer_ = false;
  return old;
}

void TString::Reset(uint32_t size) {
  // Unlike Grow nothing is copied, since the content is dropped anyway; a buffer that is large
  // enough is kept and only emptied.
  if (size >= capacity_) {
    const uint32_t capacity = CheckedSize(uint64_t{size} + 1);
    char* block = new char[capacity];
    block[capacity - 1] = 0;
    if (!uses_inline_buffer_) delete[] buffer_;
    buffer_ = block;
    capacity_ = capacity;
    uses_inline_buffer_ = false;
  }
  used_length_ = 0;
  buffer_[0] = 0;
}

void TString::Reserve(uint32_t size) {
  // Frees the block Grow hands back; deleting null does nothing.
  delete[] Grow(size);
}

void TString::AppendBytes(const char* bytes, uint32_t count) {
  if (count == 0) return;
  const uint32_t n = CheckedSize(uint64_t{used_length_} + count);
  char* old = nullptr;
  // Grows by half again: 10 used plus 4 gives n = 14, and if that reaches the capacity Grow(14 + 7
  // + 1 = 22) yields capacity 23.
  if (n >= capacity_) old = Grow(CheckedSize(uint64_t{n} + n / 2 + 1));
  std::memmove(buffer_ + used_length_, bytes, count);
  used_length_ = n;
  buffer_[n] = 0;
  // Freed only after the memmove, because `bytes` may point into the old buffer.
  delete[] old;
}

void TString::AppendByte(char byte) {
  if (uint64_t{used_length_} + 1 >= capacity_) {
    // A one-byte string in the inline buffer (capacity 2) reserves 1 + 1 + 2 = 4, giving capacity
    // 5.
    Reserve(CheckedSize(uint64_t{used_length_} + (uint64_t{used_length_} + 1) / 2 + 2));
  }
  buffer_[used_length_++] = byte;
  buffer_[used_length_] = 0;
}

void TString::StoreAt(uint32_t index, char byte) {
  // Overwrites inside the string or appends exactly at its end; an index further out is ignored
  // without a log.
  if (index < used_length_) {
    buffer_[index] = byte;
  } else if (index == used_length_) {
    // Writing at `index` needs room for the byte and a NUL, that is index + 2 <= capacity_.
    if (index > capacity_ - 2) Reserve(CheckedSize(uint64_t{index} + 2));
    buffer_[used_length_++] = byte;
    buffer_[used_length_] = 0;
  }
}

// ---------------------------------------------------------------- assigning

void TString::Assign(const char* text, uint32_t length) {
  // When `text` lies in this buffer it is copied first, since Wipe(0) below would zero its first
  // byte; a length of 0 means up to the NUL.
  if (PointsInto(*this, text)) {
    const std::string copy(text, length ? strnlen(text, length) : std::strlen(text));
    TString::Assign(copy.c_str(), static_cast<uint32_t>(copy.size()));
    return;
  }
  Wipe(0);
  Append(text, length);
}

TString& TString::Assign(const char* text) {
  Assign(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
  return *this;
}

TString& TString::operator=(const TString& other) {
  // Without this guard Wipe(0) would empty the source before it is appended.
  if (&other == this) return *this;
  Wipe(0);
  Append(other.buffer_, other.used_length_);
  return *this;
}

TString& TString::operator=(const char* text) {
  // Assigning the string's own start changes nothing; a pointer further into the buffer is handled
  // by Assign's copy.
  if (text == buffer_) return *this;
  if (!text || !*text) {
    Reset(0);
  } else {
    Assign(text, static_cast<uint32_t>(std::strlen(text)));
  }
  return *this;
}

TString& TString::operator=(char character) {
  Wipe(0);
  AppendChar(character);
  return *this;
}

// ---------------------------------------------------------------- appending

void TString::Append(const char* text, uint32_t maximum) {
  // Stops at the first NUL and after `maximum` bytes, 0 meaning no limit: ("abcdef", 3) appends
  // "abc" and ("ab", 5) appends "ab". Bytes after an embedded NUL are never appended.
  if (!text || !*text) return;
  const size_t count = maximum ? strnlen(text, maximum) : std::strlen(text);
  AppendBytes(text, CheckedSize(count));
}

TString& TString::Append(const char* text) {
  Append(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
  return *this;
}

TString& TString::Append(const TString& other) {
  Append(other.buffer_, other.used_length_);
  return *this;
}

void TString::AppendChar(char character) {
  // A NUL is never added, so appending or assigning '\0' leaves the string unchanged or empty.
  if (character != 0) AppendByte(character);
}

TString& TString::operator+=(const char* text) {
  if (text && *text) Append(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

TString& TString::operator+=(const TString& other) {
  return Append(other);
}

TString& TString::operator+=(char character) {
  AppendChar(character);
  return *this;
}

TString TString::operator+(const char* text) const {
  TString result(*this);
  if (text) result.AppendBytes(text, CheckedSize(std::strlen(text)));
  return result;
}

void TString::AppendCsvField(const TString& field, bool add_comma) {
  // Four cases: a field with no comma or quote is appended as is; a comma alone gets enclosing
  // quotes (a,b becomes "a,b"); a field already enclosed in quotes is appended as is; otherwise
  // every quote is doubled inside new quotes, so ab"c becomes "ab""c".
  const bool has_comma = field.Contains(',');
  const bool has_quote = field.Contains('"');
  if (!has_quote && !has_comma) {
    Append(field);
  } else if (!has_quote) {
    Reformat("\"%s\"", field.GetData());
  } else if (field.used_length_ >= 2 && field.buffer_[0] == '"' && field.GetLastChar() == '"') {
    Append(field);
  } else {
    // Copied because `field` may be this string, which the appends below change.
    const std::string bytes(BytesOf(field));
    AppendChar('"');
    for (char c : bytes) {
      if (c == '"') AppendChar('"');
      AppendChar(c);
    }
    AppendChar('"');
  }
  if (add_comma) AppendChar(',');
}

void TString::PadTo(uint32_t length, char character) {
  // Pads with `character` up to `length`; a longer string is left as is, and a NUL pad adds
  // nothing.
  Reserve(length);
  for (uint32_t i = used_length_; i < length; ++i) AppendChar(character);
}

// ---------------------------------------------------------------- formatting

void TString::FormatInto(const char* name, bool replace, const char* format, va_list args) {
  // A null or empty format is logged under the caller's name and changes nothing.
  if (!format || !*format) {
    VC_LOG_NULL_ARGS(name);
    return;
  }
  if (replace) Wipe(0);

  va_list measure;
  // The measuring call consumes its va_list, so it gets a copy and `args` is kept for the real
  // print.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative count means vsnprintf failed; nothing is appended.
  if (needed < 0) return;

  // The output is printed aside first: an argument may point into this
  // string's own buffer.
  std::string output(static_cast<size_t>(needed), '\0');
  std::vsnprintf(output.data(), output.size() + 1, format, args);

  // Start from 512 reserved bytes and grow in 512-byte reserves until the
  // output fits.
  uint64_t capacity = capacity_ < kFormatStep ? kFormatStep + 1 : capacity_;
  while (uint64_t{used_length_} + output.size() + 1 > capacity) capacity += kFormatStep + 1;
  Reserve(CheckedSize(capacity - 1));
  std::memcpy(buffer_ + used_length_, output.data(), output.size());
  used_length_ += static_cast<uint32_t>(output.size());
  buffer_[used_length_] = 0;
}

// Format and VFormat replace the content; Reformat and VReformat append to it.
void TString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(kFormatName, true, format, args);
  va_end(args);
}

void TString::VFormat(const char* format, va_list args) {
  FormatInto(kVFormatName, true, format, args);
}

void TString::Reformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(kReformatName, false, format, args);
  va_end(args);
}

void TString::VReformat(const char* format, va_list args) {
  FormatInto(kVReformatName, false, format, args);
}

// ---------------------------------------------------------------- editing

void TString::Wipe(uint32_t index) {
  // An index equal to the length is allowed and only rewrites the NUL; the storage is never
  // shrunk.
  if (index > used_length_) {
    VC_LOG(LOG_ERROR, 0, kInvalidWipe, static_cast<int>(used_length_), static_cast<int>(index));
    return;
  }
  buffer_[index] = 0;
  used_length_ = index;
}

void TString::SetAt(uint32_t index, char character) {
  // A NUL truncates at `index`; any other character follows StoreAt's overwrite-or-append rule.
  if (character == 0) {
    Wipe(index);
  } else {
    StoreAt(index, character);
  }
}

void TString::Skip(uint32_t count) {
  if (count == 0) return;
  // Skipping more than the length is logged and empties the string.
  if (count > used_length_) {
    VC_LOG(LOG_ERROR, 0, kSkipTooMany);
    count = used_length_;
  }
  std::memmove(buffer_, buffer_ + count, used_length_ - count);
  Wipe(used_length_ - count);
}

void TString::Skip(uint32_t position, uint32_t count) {
  if (count == 0) return;
  if (uint64_t{position} + count > used_length_) {
    VC_LOG(LOG_ERROR, 0, kSkipTooMany);
    // Clamped to what lies after `position`: "abcdef".Skip(4, 5) logs and leaves "abcd".
    count = position < used_length_ ? used_length_ - position : 0;
  }
  if (count == 0) return;
  std::memmove(buffer_ + position, buffer_ + position + count, used_length_ - position - count);
  Wipe(used_length_ - count);
}

TString& TString::Delete(uint32_t position, uint32_t count) {
  if (position >= used_length_) return *this;
  // Unlike Skip, a range running past the end is not logged; it truncates at `position`.
  if (count == kAll || uint64_t{position} + count >= used_length_) {
    Wipe(position);
    return *this;
  }
  std::memmove(buffer_ + position, buffer_ + position + count, used_length_ - position - count);
  used_length_ -= count;
  buffer_[used_length_] = 0;
  return *this;
}

void TString::RemoveLastChar() {
  if (used_length_) Delete(used_length_ - 1, kAll);
}

char* TString::OpenGap(uint32_t position, uint32_t count) {
  // Callers pass position < used_length_; the reserve leaves room for `count` more bytes and the
  // NUL, and the gap still holds old bytes for the caller to overwrite.
  Reserve(CheckedSize(uint64_t{used_length_} + count));
  std::memmove(buffer_ + position + count, buffer_ + position, used_length_ - position);
  used_length_ += count;
  buffer_[used_length_] = 0;
  return buffer_ + position;
}

TString& TString::Insert(uint32_t position, uint32_t count, char character) {
  // A position at or past the end does nothing, so Insert cannot append.
  if (position >= used_length_ || count == 0) return *this;
  std::memset(OpenGap(position, count), character, count);
  return *this;
}

TString& TString::Insert(uint32_t position, const char* text) {
  if (position >= used_length_ || !text || !*text) return *this;
  // A source inside this buffer is copied first, since OpenGap may move or free the buffer and
  // shifts bytes under it.
  if (PointsInto(*this, text)) {
    const std::string copy(text);
    return Insert(position, copy.c_str());
  }
  const uint32_t count = CheckedSize(std::strlen(text));
  std::memcpy(OpenGap(position, count), text, count);
  return *this;
}

TString& TString::Insert(uint32_t position, const TString& text) {
  // GetPointer(0) gives "" for an empty text, and strlen stops at an embedded NUL.
  return Insert(position, text.GetPointer(0));
}

uint32_t TString::ChangeOccurrencesOf(char from, char to, uint32_t maximum) {
  if (from == 0) {
    VC_LOG_NULL_ARGS(kChangeOccurrencesOfName);
    return 0;
  }
  // from == to is refused because each pass searches again from the start and would find the same
  // character forever.
  if (from == to) {
    VC_LOG(LOG_ERROR, 0, kFromEqualsTo, from);
    return 0;
  }
  uint32_t changed = 0;
  while (maximum == 0 || changed < maximum) {
    const uint32_t index = GetIndexOf(from, 1);
    // GetIndexOf returns 0 both for a match at index 0 and for no match, so GetAt(0) tells them
    // apart.
    if (index == 0 && GetAt(0) != from) break;
    // With to == 0 SetAt truncates at the first match: "a.b.c" with '.' becomes "a" and 1 is
    // returned.
    SetAt(index, to);
    ++changed;
  }
  return changed;
}

uint32_t TString::ChangeOccurrencesOf(const TString& from, const TString& to, uint32_t maximum) {
  if (from.used_length_ == 0) {
    VC_LOG_NULL_ARGS(kChangeOccurrencesOfName);
    return 0;
  }
  // A `to` containing `from` is refused because the search restarts at the beginning and would
  // match the inserted text again, e.g. "a" to "aa".
  if (to.Contains(from)) {
    VC_LOG(LOG_ERROR, 0, kToContainsFrom, to.GetData(), from.GetData());
    return 0;
  }
  // Either argument may be this string itself.
  const std::string from_bytes(BytesOf(from));
  const std::string to_bytes(BytesOf(to));
  uint32_t changed = 0;
  while (maximum == 0 || changed < maximum) {
    const void* found = memmem(buffer_, used_length_, from_bytes.data(), from_bytes.size());
    if (!found) break;
    const uint32_t at = static_cast<uint32_t>(static_cast<const char*>(found) - buffer_);
    // The rest after the match is copied aside, the string cut at the match and rebuilt: "x-y-z"
    // with "-" to "+" and maximum 1 gives "x+y-z".
    const std::string tail(buffer_ + at + from_bytes.size(), used_length_ - at - from_bytes.size());
    Wipe(at);
    Append(to_bytes.c_str(), static_cast<uint32_t>(to_bytes.size()));
    Append(tail.c_str(), static_cast<uint32_t>(tail.size()));
    ++changed;
  }
  return changed;
}

void TString::Strip(const char* text) {
  if (!text || !*text) {
    VC_LOG_NULL_ARGS(kStripName);
    return;
  }
  const std::string_view gone(text);
  const std::string_view bytes = BytesOf(*this);
  std::string kept;
  for (size_t pos = 0; pos < bytes.size();) {
    // Matches are removed left to right without overlap: "aaa" stripped of "aa" keeps "a".
    if (bytes.substr(pos).starts_with(gone)) {
      pos += gone.size();
    } else {
      kept += bytes[pos++];
    }
  }
  Assign(kept.c_str(), static_cast<uint32_t>(kept.size()));
}

void TString::Strip(char character) {
  std::string kept(BytesOf(*this));
  std::erase(kept, character);
  Assign(kept.c_str(), static_cast<uint32_t>(kept.size()));
}

namespace {

// Removes the characters of `set` at the chosen sides of `s`.
void TrimSet(TString& s, std::string_view set, int side) {
  // Any other side value leaves the string unchanged.
  if (side != TString::TrimStart && side != TString::TrimEnd && side != TString::TrimBoth) {
    return;
  }
  if (s.GetLength() == 0) return;
  auto in_set = [&](char c) { return set.find(c) != std::string_view::npos; };
  if (side & TString::TrimStart) {
    uint32_t count = 0;
    while (count < s.GetLength() && in_set(s.GetData()[count])) ++count;
    // Leading characters are counted and removed in one Skip rather than one at a time.
    s.Skip(count);
  }
  if (side & TString::TrimEnd) {
    while (s.GetLength() && in_set(s.GetLastChar())) s.RemoveLastChar();
  }
}

}  // namespace

void TString::Trim(int side) {
  // Only space and tab count as blanks; CR and LF stay.
  TrimSet(*this, kBlanks, side);
}

void TString::Trim(const char* characters, int side) {
  if (!characters || !*characters) {
    VC_LOG_NULL_ARGS(kTrimName);
    return;
  }
  TrimSet(*this, characters, side);
}

void TString::Trim(char character, int side) {
  TrimSet(*this, std::string_view(&character, 1), side);
}

void TString::RemoveEnclosingQuotes() {
  // One pair is removed only when the string has at least three bytes and neither end is a doubled
  // quote: "a" in quotes becomes a, while ""a" and "" stay.
  if (used_length_ < 3) return;
  if (buffer_[0] != '"' || buffer_[1] == '"') return;
  if (buffer_[used_length_ - 1] != '"' || buffer_[used_length_ - 2] == '"') return;
  std::memmove(buffer_, buffer_ + 1, used_length_ - 2);
  used_length_ -= 2;
  buffer_[used_length_] = 0;
}

TString& TString::ToUpper() {
  for (uint32_t i = 0; i < used_length_; ++i) {
    // ASCII letters only, shifted by the distance of 32 between the cases; other bytes stay.
    if (buffer_[i] >= 'a' && buffer_[i] <= 'z') buffer_[i] = static_cast<char>(buffer_[i] - 32);
  }
  return *this;
}

TString& TString::ToLower() {
  for (uint32_t i = 0; i < used_length_; ++i) {
    if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] = static_cast<char>(buffer_[i] + 32);
  }
  return *this;
}

void TString::Reverse() {
  std::reverse(buffer_, buffer_ + used_length_);
}

void TString::ClearHighBits() {
  for (uint32_t i = 0; i < used_length_; ++i) buffer_[i] = static_cast<char>(buffer_[i] & 0x7F);
}

// ---------------------------------------------------------------- searching

int TString::Compare(const char* text, uint32_t count) const {
  const bool other_empty = !text || !*text;
  // An empty string sorts after a non-empty one: "" against "a" gives 1 and "a" against "" gives
  // -1; the text comparison stops at a NUL.
  if (used_length_ == 0) return other_empty ? 0 : 1;
  if (other_empty) return -1;
  return Sign(count ? std::strncmp(buffer_, text, count) : std::strcmp(buffer_, text));
}

int TString::Compare(const TString& other, uint32_t count) const {
  if (used_length_ == 0) return other.used_length_ == 0 ? 0 : 1;
  if (other.used_length_ == 0) return -1;
  // By length rather than up to a NUL, so that byte strings compare whole;
  // for texts this orders exactly as strcmp and strncmp do.
  std::string_view a = BytesOf(*this);
  std::string_view b = BytesOf(other);
  // A count of 0 compares the whole strings.
  if (count) {
    a = a.substr(0, count);
    b = b.substr(0, count);
  }
  return Sign(a.compare(b));
}

bool TString::operator==(char character) const {
  return used_length_ == 1 && buffer_[0] == character;
}

bool TString::Contains(const TString& text) const {
  // An empty search text, like a NUL character below, is always found.
  if (text.used_length_ == 0) return true;
  return memmem(buffer_, used_length_, text.buffer_, text.used_length_) != nullptr;
}

bool TString::Contains(char character) const {
  return character == 0 || std::memchr(buffer_, character, used_length_) != nullptr;
}

uint32_t TString::GetIndexOf(char character, uint32_t n) const {
  // `n` counts occurrences from 1: "abab" with 'b' and n = 2 gives 3. No match also gives 0, the
  // same as a match at index 0.
  if (character == 0 || n == 0) {
    VC_LOG_NULL_ARGS(kGetIndexOfName);
    return 0;
  }
  for (uint32_t i = 0; i < used_length_; ++i) {
    if (buffer_[i] == character && --n == 0) return i;
  }
  return 0;
}

uint32_t TString::GetIndexOf(const TString& text, uint32_t n) const {
  if (text.used_length_ == 0 || n == 0) {
    VC_LOG_NULL_ARGS(kGetIndexOfName);
    return 0;
  }
  // Matches may overlap: "aaa" with "aa" and n = 2 gives 1.
  for (uint32_t p = 0; uint64_t{p} + text.used_length_ <= used_length_; ++p) {
    if (std::memcmp(buffer_ + p, text.buffer_, text.used_length_) == 0 && --n == 0) return p;
  }
  return 0;
}

uint32_t TString::CountOf(char character) const {
  // Returns early when the character is absent, telling index 0 from no match by GetAt(0).
  if (GetIndexOf(character, 1) == 0 && GetAt(0) != character) return 0;
  return static_cast<uint32_t>(std::count(buffer_, buffer_ + used_length_, character));
}

bool TString::Starts(const char* text) const {
  if (!text || !*text) {
    VC_LOG_NULL_ARGS(kStartsName);
    return false;
  }
  // A string shorter than `text` fails, and an empty one fails through Compare's empty rule.
  return Compare(text, static_cast<uint32_t>(std::strlen(text))) == 0;
}

bool TString::Ends(const char* text) const {
  if (!text || !*text) {
    VC_LOG_NULL_ARGS(kEndsName);
    return false;
  }
  const size_t count = std::strlen(text);
  // The last strlen(text) bytes are compared; a longer `text` never matches.
  if (count > used_length_) return false;
  return std::memcmp(buffer_ + used_length_ - count, text, count) == 0;
}

// ---------------------------------------------------------------- conversions

void TString::GetHexString(TString& out) const {
  // Two upper-case digits per byte: bytes 0x0A and 0xFF give "0AFF".
  const std::string bytes(BytesOf(*this));  // `out` may be this string
  out.Reset();
  for (char c : bytes) out.Reformat("%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
}

namespace {

void AppendHexBytes(TString& s, const std::string& hex) {
  if (hex.empty()) {
    VC_LOG_NULL_ARGS(kBuildFromHexStringName);
    return;
  }
  // The last digit of an odd count is ignored, so five digits give two bytes; a pair decoding to 0
  // adds nothing, since AppendChar drops NUL.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // A pair that is not two hexadecimal digits is reported and gives 0.
    s.AppendChar(static_cast<char>(ExplicitAntoi(hex.c_str() + i, 2, 16)));
  }
}

}  // namespace

void TString::BuildFromHexString(const TString& hex) {
  // Appends to the current content, whereas SetFromHexString replaces it.
  AppendHexBytes(*this, std::string(BytesOf(hex)));
}

void TString::SetFromHexString(const TString& hex) {
  const std::string digits(BytesOf(hex));  // `hex` may be this string
  Wipe(0);
  AppendHexBytes(*this, digits);
}

int32_t TString::GetInt(uint32_t position) const {
  // strtol reads an optional sign and decimal digits from `position`; a position past the end
  // reads "" and gives 0.
  return static_cast<int32_t>(std::strtol(GetPointer(position), nullptr, 10));
}

double TString::GetDouble(uint32_t position) const {
  return std::strtod(GetPointer(position), nullptr);
}

void TString::GetDigits(TString& out) const {
  // Digits are gathered before `out` is reset, since `out` may be this string.
  std::string digits;
  for (char c : BytesOf(*this)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  out.Reset();
  for (char c : digits) out.AppendChar(c);
}

void TString::ExtractLine(TString& line) {
  line.Reset();
  uint32_t end = 0;
  // The text up to the first CR or LF moves into `line`; then every CR and LF that follows is
  // dropped too, so "a\r\n\r\nb" yields line a and leaves "b", blank lines being swallowed.
  while (end < used_length_ && buffer_[end] != '\r' && buffer_[end] != '\n') {
    line.AppendChar(buffer_[end]);
    ++end;
  }
  Skip(end);
  uint32_t breaks = 0;
  while (breaks < used_length_ && (buffer_[breaks] == '\r' || buffer_[breaks] == '\n')) ++breaks;
  Skip(breaks);
}

}  // namespace vanticrypt
