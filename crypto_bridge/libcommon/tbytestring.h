// TByteString: a TString that holds any byte value, the zero byte included.
// Its length is always the number of bytes stored. It replaces TString's five
// virtual operations; everything else (hex conversion, search, editing) is
// TString's.
#pragma once

#include <cstdint>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

class TByteString : public TString {
 public:
  TByteString() = default;
  TByteString(const TByteString& other);
  TByteString(const TString& other);  // NOLINT: every byte of the other string
  TByteString(const char* text);      // NOLINT: up to the text's NUL
  TByteString(const char* bytes, uint32_t count);
  ~TByteString() override = default;

  using TString::Append;
  using TString::Assign;

  TByteString& operator=(const TByteString& other);
  TByteString& operator=(const TString& other);
  TByteString& operator=(const char* text);
  TByteString& operator=(char byte);

  // Below the length replaces the byte (zero included); at the length
  // appends it; beyond it does nothing.
  void SetAt(uint32_t index, char byte) override;
  void AppendChar(char byte) override;
  // Appends exactly `count` bytes; no bytes or a count of 0 change nothing.
  void Append(const char* bytes, uint32_t count) override;
  // Replaces the contents with exactly `count` bytes; no bytes or a count of
  // 0 leave it empty.
  void Assign(const char* bytes, uint32_t count) override;
};

}  // namespace vanticrypt
