// The add-in's settings key in a registry store of its own for one test: a
// temporary folder is the store's root while the object lives, with the key
// SOFTWARE\Mervasco\ccaddin created in HKEY_LOCAL_MACHINE.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::fakes {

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
