// The add-in's settings key in a registry store of its own for one test: a
// temporary folder is the store's root while the object lives, with the key
// SOFTWARE\Mervasco\ccaddin created in HKEY_LOCAL_MACHINE.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::fakes {

// Gives every setting of `r` a value of its own that its read rule gives
// back unchanged: texts with a byte above 127, numbers of both signs,
// fractions, flags both ways, a folder with its separator, the three-way
// settings 1 and 2.
inline void FillEverySetting(TCcAddinRegistry& r) {
  int n = 0;
  auto set = [&n](auto& property) {
    using T = std::remove_reference_t<decltype(property)>;
    ++n;
    if constexpr (std::is_same_v<T, std::string>)
      property = "value " + std::to_string(n) + " \xA3";
    else if constexpr (std::is_same_v<T, bool>)
      property = n % 3 != 0;
    else if constexpr (std::is_same_v<T, double>)
      property = n + 0.25;
    else
      property = n * 1000 - 50000;
  };
#define CCADDIN_FILL_SETTING(number, value_name, type, name, rule) set(r.name);
  CCADDIN_REGISTRY_SETTINGS(CCADDIN_FILL_SETTING)
#undef CCADDIN_FILL_SETTING
  r.strConfigFileLocation = "/etc/eft/";
  r.lDccType = 1;
  r.lCashbackEntryType = 2;
}

// The files under `folder` (and its subfolders, as "sub/name") that hold
// `text`: where a secret must not be.
inline std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& name : testsupport::FilesIn(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& inner : FilesHolding(path, text)) found.push_back(name + "/" + inner);
    } else if (testsupport::ReadText(path).find(text) != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

class ScopedSettingsStore {
 public:
  static constexpr std::string_view kKeyPath = "SOFTWARE\\Mervasco\\ccaddin";

  explicit ScopedSettingsStore(bool create_key = true) {
    platform::SetRegistryRoot(folder_ / "registry");
    if (create_key) platform::RegistryKey::Create(platform::RegHive::LocalMachine, kKeyPath, key_);
  }
  ~ScopedSettingsStore() { platform::SetRegistryRoot(""); }
  ScopedSettingsStore(const ScopedSettingsStore&) = delete;
  ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;

  // Writes a value of the key.
  bool Put(std::string_view name, const platform::RegValue& value) {
    return key_.SetValue(name, value).ok();
  }
  bool Put(std::string_view name, std::string_view text) {
    return Put(name, platform::RegValue::Text(text));
  }
  bool Remove(std::string_view name) { return key_.DeleteValue(name).ok(); }
  // The value as stored, or nothing when there is none.
  std::optional<platform::RegValue> Stored(std::string_view name) const {
    platform::RegValue value;
    if (!key_.IsOpen() || !key_.QueryValue(name, value).ok()) return std::nullopt;
    return value;
  }
  // The text of a value, or nothing when there is none.
  std::optional<std::string> StoredText(std::string_view name) const {
    const auto value = Stored(name);
    if (!value) return std::nullopt;
    return value->data;
  }
  std::optional<std::string> StoredSecret(std::string_view name) const {
    std::string text;
    if (!key_.IsOpen() || !key_.QuerySecretValue(name, text).ok()) return std::nullopt;
    return text;
  }
  // Every value of the key.
  std::vector<platform::NamedRegValue> All() const {
    std::vector<platform::NamedRegValue> values;
    if (key_.IsOpen()) key_.QueryAllValues(values);
    return values;
  }

  const testsupport::TempFolder& folder() const { return folder_; }
  std::string root() const { return folder_ / "registry"; }

 private:
  testsupport::TempFolder folder_{"settings"};
  platform::RegistryKey key_;
};

}  // namespace ccaddin::fakes
