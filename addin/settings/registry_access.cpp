/*
 * Reads and writes the text and secret values of an existing LocalMachine registry key through
 * platform::RegistryKey. Every public call goes through ReadWith or WriteWith. These open the key
 * with OpenKey, whose path KeyPath strips of one trailing backslash, then run a lambda on the key
 * and turn the outcome into 0 or 1, catching any exception. Failures store a message in
 * error_message_, which later calls overwrite but never clear. TextOfValue cuts text at its first
 * NUL for both single reads and TextOf over a bulk read.
 */
#include "addin/settings/registry_access.h"

#include "common/failure.h"

namespace ccaddin {
namespace {

using platform::NamedRegValue;
using platform::RegistryKey;
using platform::RegType;
using platform::RegValue;

// A text value's text up to its first NUL; false for any other value.
bool TextOfValue(const RegValue* value, std::string& text) {
  // Cleared first so that every false return leaves the output empty.
  text.clear();
  if (value == nullptr || value->type != RegType::String) return false;
  // find gives npos when there is no NUL, and substr then keeps the whole text; "ab\0cd" gives
  // "ab".
  text = value->data.substr(0, value->data.find('\0'));
  return true;
}

}  // namespace

std::string_view TRegistry::KeyPath(std::string_view strKey) {
  // As Windows opens it.
  if (!strKey.empty() && strKey.back() == '\\') strKey.remove_suffix(1);
  // Only one backslash is removed: "A\B\\" becomes "A\B\".
  return strKey;
}

bool TRegistry::OpenKey(std::string_view strKey, RegistryKey& key) {
  if (RegistryKey::Open(platform::RegHive::LocalMachine, KeyPath(strKey), key).ok()) return true;
  error_message_ = kOpenKeyFailed;
  return false;
}

bool TRegistry::RegQueryStringValue(const RegistryKey& key, std::string_view strValueName,
                                    std::string& strValue) {
  try {
    RegValue value;
    // A missing or non-text value just returns false without a message; the test expects an empty
    // message for such reads.
    return key.QueryValue(strValueName, value).ok() && TextOfValue(&value, strValue);
  } catch (...) {
    strValue.clear();
    // The text is cleared here too, and ReadWith then returns 1.
    error_message_ = std::string(kQueryFailed) + common::CurrentExceptionDescription();
    return false;
  }
}

template <typename Read>
int32_t TRegistry::ReadWith(std::string_view strKey, std::string& strValue, Read read) {
  // Cleared up front because a failed OpenKey returns 1 before the final clear.
  strValue.clear();
  try {
    RegistryKey key;
    if (!OpenKey(strKey, key)) return 1;
    // Only a true result gives 0; false or an exception falls through to clear and return 1.
    if (read(key)) return 0;
  } catch (...) {
    error_message_ = std::string(kGetValueFailed) + common::CurrentExceptionDescription();
  }
  // Cleared again because a read lambda may have partly filled strValue before failing.
  strValue.clear();
  return 1;
}

template <typename Write>
int32_t TRegistry::WriteWith(std::string_view strKey, Write write) {
  try {
    RegistryKey key;
    // Returning here keeps OpenKey's message, so kUpdateFailed marks only a key that opened but
    // whose write failed or threw.
    if (!OpenKey(strKey, key)) return 1;
    if (write(key).ok()) return 0;
  } catch (...) {
  }
  error_message_ = kUpdateFailed;
  return 1;
}

int32_t TRegistry::GetRegistryValue(std::string_view strKey, std::string_view strValueName,
                                    std::string& strValue) {
  return ReadWith(strKey, strValue, [&](const RegistryKey& key) {
    return RegQueryStringValue(key, strValueName, strValue);
  });
}

int32_t TRegistry::SaveRegistryValue(std::string_view strKey, std::string_view strValueName,
                                     std::string_view strValue) {
  return WriteWith(strKey, [&](RegistryKey& key) {
    return key.SetValue(strValueName, RegValue::Text(strValue));
  });
}

int32_t TRegistry::SaveRegistryValues(
    std::string_view strKey, const std::vector<std::pair<std::string, std::string>>& values) {
  return WriteWith(strKey, [&](RegistryKey& key) {
    std::vector<NamedRegValue> texts;
    texts.reserve(values.size());
    // Every pair is converted first so that all values go to the key in one SetValues call.
    for (const auto& [name, text] : values) texts.push_back({name, RegValue::Text(text)});
    return key.SetValues(texts);
  });
}

int32_t TRegistry::GetRegistryValues(std::string_view strKey, std::vector<NamedRegValue>& values) {
  values.clear();
  // A dummy target for ReadWith, which clears a text output that this read does not have.
  std::string unused;
  const int32_t result = ReadWith(strKey, unused, [&](const RegistryKey& key) {
    if (key.QueryAllValues(values).ok()) return true;
    // A failed bulk query is reported with the open-key message.
    error_message_ = kOpenKeyFailed;
    return false;
  });
  // Drops any values gathered before a failure, so a result of 1 always comes with an empty list.
  if (result != 0) values.clear();
  return result;
}

bool TRegistry::TextOf(const std::vector<NamedRegValue>& values, std::string_view name,
                       std::string& text) {
  return TextOfValue(platform::FindRegValue(values, name), text);
}

int32_t TRegistry::GetSecretValue(std::string_view strKey, std::string_view strValueName,
                                  std::string& strValue) {
  return ReadWith(strKey, strValue, [&](const RegistryKey& key) {
    if (!key.QuerySecretValue(strValueName, strValue).ok()) return false;
    // Cut at the first NUL, like ordinary text values.
    if (const auto nul = strValue.find('\0'); nul != std::string::npos) strValue.resize(nul);
    return true;
  });
}

int32_t TRegistry::SaveSecretValue(std::string_view strKey, std::string_view strValueName,
                                   std::string_view strValue) {
  return WriteWith(strKey,
                   [&](RegistryKey& key) { return key.SetSecretValue(strValueName, strValue); });
}

}  // namespace ccaddin
