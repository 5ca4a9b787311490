/*
 * Gives TString's text operations a byte-exact core. Every constructor and assignment here funnels
 * into the overriding Assign, which copies exactly the given count and ends the block with a zero
 * byte. SetAt, AppendChar and Append forward to the base class's byte-level operations. TString's
 * own text assignment also reaches this Assign, so zero bytes survive it.
 */
#include "crypto_bridge/libcommon/tbytestring.h"

#include <cstring>
#include <string>

namespace vanticrypt {

TByteString::TByteString(const TByteString& other) : TString() {
  Assign(other.GetData(), other.GetLength());
}

TByteString::TByteString(const TString& other) {
  Assign(other.GetData(), other.GetLength());
}

TByteString::TByteString(const char* text) {
  // A null text leaves the string empty, as if default-constructed.
  if (text) Assign(text, static_cast<uint32_t>(std::strlen(text)));
}

TByteString::TByteString(const char* bytes, uint32_t count) {
  Assign(bytes, count);
}

TByteString& TByteString::operator=(const TByteString& other) {
  // Goes through the TString overload so the self-assignment check lives in one place.
  return *this = static_cast<const TString&>(other);
}

TByteString& TByteString::operator=(const TString& other) {
  if (&other != this) Assign(other.GetData(), other.GetLength());
  return *this;
}

TByteString& TByteString::operator=(const char* text) {
  TString::operator=(text);  // reaches this class's Assign
  return *this;
}

TByteString& TByteString::operator=(char byte) {
  // Any byte, the zero byte included, becomes a one-byte string.
  Assign(&byte, 1);
  return *this;
}

void TByteString::SetAt(uint32_t index, char byte) {
  StoreAt(index, byte);
}

void TByteString::AppendChar(char byte) {
  AppendByte(byte);
}

void TByteString::Append(const char* bytes, uint32_t count) {
  if (bytes) AppendBytes(bytes, count);
}

void TByteString::Assign(const char* bytes, uint32_t count) {
  if (!bytes || count == 0) {
    Reset(0);
    return;
  }
  // The bytes may lie in this string's own block, which Reset may replace.
  const std::string copy(bytes, count);
  Reset(count);
  std::memcpy(buffer_, copy.data(), count);
  used_length_ = count;
  // The trailing zero keeps GetData usable where a NUL-ended text is expected, while the length
  // counts only the copied bytes.
  buffer_[count] = 0;
}

}  // namespace vanticrypt
