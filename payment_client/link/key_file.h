// TQvEncryptionKeyFile: the switch's RSA public key with its index and
// expiry date, kept in the INI-format file "qvkeyfile.txt" of a folder given
// by the caller. The key is data: the client carries no key of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/link/qv_date.h"
#include "platform/automation/member_table.h"

namespace qvclient {

class TQvEncryptionKeyFile {
 public:
  static constexpr std::string_view kClassName = "TQvEncryptionKeyFile";
  static constexpr std::string_view kFileName = "qvkeyfile.txt";
  static constexpr std::string_view kSection = "ENCRYPTION";
  static constexpr std::string_view kKeyKey = "RsaKey";
  static constexpr std::string_view kExpiryKey = "RsaKeyExpiryDate";
  static constexpr std::string_view kIndexKey = "RsaKeyIndex";
  static constexpr std::string_view kSizeKey = "RsaKeySize";
  static constexpr int32_t kReadBufferSize = 10000;

  // A public key of this many hexadecimal characters is a 1024-bit key;
  // any other length is written as 2048 bits.
  static constexpr size_t k1024BitKeyLength = 276;
  static constexpr std::string_view kSize1024 = "1024";
  static constexpr std::string_view kSize2048 = "2048";

  static constexpr int32_t kNotFoundCode = 30196;
  static constexpr int32_t kBadIndexCode = 30197;
  static constexpr int32_t kBadExpiryCode = 30199;
  static constexpr int32_t kEmptyKeyCode = 30200;
  static constexpr std::string_view kNotFoundText = "Encryption key file not found.";
  static constexpr std::string_view kBadIndexText = "Invalid encryption key index.";
  static constexpr std::string_view kBadExpiryText = "Invaliid encryption expiry date.";
  static constexpr std::string_view kEmptyKeyText = "Zero length encryption key.";
  static constexpr std::string_view kWriteFailedText = "Unable to write ";

  std::string strKey;
  QvDate dtKeyExpiryDate;
  int32_t lKeyIndex = 0;
  // Filled by reading; the size written follows from the key's length.
  int32_t lKeySize = 0;

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // Fills the properties from the folder's key file. 0 success, 1 failure;
  // after a failure the properties hold what was read up to the failing check.
  int32_t ReadConfiguration(const std::string& strKeyFileLocation);
  // Writes the properties to the folder's key file (created when missing).
  // 0 success; 1 when any value could not be written.
  int32_t UpdateConfiguration(const std::string& strKeyFileLocation);

  // Late bound: the two methods, then the properties; the expiry date as
  // the text "YYYYMMDD".
  static const platform::automation::MemberTable<TQvEncryptionKeyFile>& Members();

 private:
  int32_t Fail(int32_t code, std::string_view text);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
