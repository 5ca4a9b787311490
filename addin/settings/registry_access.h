// TRegistry: reads and writes the text values of one key under
// HKEY_LOCAL_MACHINE in the registry store (platform/registry.h).
//
// A key path may end in one backslash ("SOFTWARE\Mervasco\ccaddin\"); the
// key is the one without it. A key is opened, never created: a write to a
// missing key changes nothing. Only text values are read, each cut at its
// first NUL; a number, an expandable text or a missing value reads as the
// empty text. Secret values (the switch password) live apart from the
// others, in the store's secret file, and are reached only through the
// secret calls. No call throws; a failure leaves its text in
// strErrorMessage(), which a later success does not clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace ccaddin {

class TRegistry {
 public:
  static constexpr std::string_view kOpenKeyFailed = "Failed opening registry key";
  static constexpr std::string_view kUpdateFailed = "Failed updating registry setting";
  static constexpr std::string_view kGetValueFailed = "TRegistry.GetRegistryValue() Failed - ";
  static constexpr std::string_view kQueryFailed = "TRegistry.RegQueryStringValue Failed - ";

  // Reads the text value `strValueName` of key `strKey` into `strValue`:
  // 0 when read, 1 otherwise (and `strValue` empty).
  int32_t GetRegistryValue(std::string_view strKey, std::string_view strValueName,
                           std::string& strValue);
  // Writes `strValue` as the text value `strValueName` of key `strKey`:
  // 0 when stored, 1 otherwise (strErrorMessage() says why).
  int32_t SaveRegistryValue(std::string_view strKey, std::string_view strValueName,
                            std::string_view strValue);
  // Writes several text values (name, text) of key `strKey` in one rewrite
  // of the store: 0 when all are stored, 1 when none is (strErrorMessage()
  // says why).
  int32_t SaveRegistryValues(std::string_view strKey,
                             const std::vector<std::pair<std::string, std::string>>& values);

  // Every value of key `strKey` from one reading of the store: 0 when read,
  // 1 when the key cannot be opened (and `values` empty). TextOf() gives
  // each value's text.
  int32_t GetRegistryValues(std::string_view strKey, std::vector<platform::NamedRegValue>& values);
  // The text of value `name` among `values` as GetRegistryValue reads it:
  // false (and empty) for a missing value or one that is not text.
  static bool TextOf(const std::vector<platform::NamedRegValue>& values, std::string_view name,
                     std::string& text);

  // A secret text value of key `strKey`: 0 when read, 1 otherwise (missing,
  // or a secret file that is refused). Its text is never part of a message.
  int32_t GetSecretValue(std::string_view strKey, std::string_view strValueName,
                         std::string& strValue);
  // 0 when stored, 1 otherwise.
  int32_t SaveSecretValue(std::string_view strKey, std::string_view strValueName,
                          std::string_view strValue);

  const std::string& strErrorMessage() const { return error_message_; }

  // The store's path of key `strKey`: without its one trailing backslash.
  static std::string_view KeyPath(std::string_view strKey);

 private:
  // Opens the existing key; on failure sets kOpenKeyFailed.
  bool OpenKey(std::string_view strKey, platform::RegistryKey& key);
  // Opens the key and runs `read` on it: 0 when it succeeded; otherwise 1
  // and `strValue` empty.
  template <typename Read>
  int32_t ReadWith(std::string_view strKey, std::string& strValue, Read read);
  // Opens the key and runs `write` on it: 0 when it succeeded; a failure
  // sets kOpenKeyFailed or kUpdateFailed and gives 1.
  template <typename Write>
  int32_t WriteWith(std::string_view strKey, Write write);
  // The text value, cut at its first NUL; false when there is none.
  bool RegQueryStringValue(const platform::RegistryKey& key, std::string_view strValueName,
                           std::string& strValue);

  std::string error_message_;
};

}  // namespace ccaddin
