// The registry store: hives, keys and typed values as in Windows, kept in
// one file per hive under a root folder. Key and value names match without
// regard to letter case and keep the case they were created with. A change
// rewrites the hive file atomically under an advisory lock, so a crash or a
// concurrent writer never leaves a mixed file; hive files are private to
// their owner (mode 0600).
//
// A failure carries an errno value, in the manner of the Windows registry
// calls: ENOENT for a missing key or value, EINVAL for a malformed name,
// EBADMSG for a hive file that cannot be read back, or the error of the
// failing file operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

enum class RegHive {
  LocalMachine,
  CurrentUser,
  ClassesRoot,
  CurrentConfig,
  Users,
  PerformanceData,
  DynData,
};
inline constexpr int kRegHiveCount = 7;

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", ...
const char* HiveName(RegHive hive);
// The hive whose name equals `name` exactly; false when none does.
bool HiveFromName(std::string_view name, RegHive& hive);

// Value types, numbered as in Windows (REG_SZ, REG_EXPAND_SZ, REG_DWORD).
enum class RegType : uint32_t {
  String = 1,
  ExpandString = 2,
  Dword = 4,
};

struct RegValue {
  RegType type = RegType::String;
  // The text of a string value, or the four little-endian bytes of a number.
  std::string data;

  static RegValue Text(std::string_view text, bool expandable = false);
  static RegValue Number(uint32_t number);
  // A number's value; 0 for a value that is not four bytes long.
  uint32_t AsNumber() const;
  bool operator==(const RegValue&) const = default;
};

// A value with its name, as a key lists its values.
struct NamedRegValue {
  std::string name;
  RegValue value;
};

// The value named `name` in `values` (without regard to letter case), or
// null when there is none.
const RegValue* FindRegValue(const std::vector<NamedRegValue>& values, std::string_view name);

// The folder that holds the hive files. Defaults to $EFT_REGISTRY_ROOT, or
// "/var/lib/eft/registry" when that is unset; created (mode 0750) on the
// first write. An empty folder restores the default.
void SetRegistryRoot(const std::string& folder);
std::string RegistryRoot();
// "<root>/<hive name>.hive"
std::string HiveFilePath(RegHive hive);
// "<root>/<hive name>.secret"
std::string SecretFilePath(RegHive hive);

// An open key. Keys are addressed by a path of names separated by
// backslashes below their hive ("SOFTWARE\Mervasco"); the empty path is the
// hive's own root key.
class RegistryKey {
 public:
  RegistryKey() = default;

  // Opens an existing key: ENOENT when it does not exist.
  static Status Open(RegHive hive, std::string_view path, RegistryKey& key);
  // Opens a key, creating it and any missing parent first.
  static Status Create(RegHive hive, std::string_view path, RegistryKey& key);

  bool IsOpen() const { return open_; }
  void Close() { open_ = false; }
  RegHive hive() const { return hive_; }
  const std::string& path() const { return path_; }

  // Writes a value (the empty name is the key's default value).
  Status SetValue(std::string_view name, const RegValue& value);
  // Writes several values of the key in one rewrite of the hive, in their
  // order (a name given twice keeps its last value): all of them, or on
  // failure none.
  Status SetValues(const std::vector<NamedRegValue>& values);
  // Reads a value: ENOENT when the key has no such value.
  Status QueryValue(std::string_view name, RegValue& value) const;
  // Deletes a value: ENOENT when the key has no such value.
  Status DeleteValue(std::string_view name);
  // Every value of the key in the order they were created, read from one
  // loading of the hive: a reader of many values sees them all as of one
  // moment.
  Status QueryAllValues(std::vector<NamedRegValue>& values) const;
  // The names of the key's direct subkeys, as created, in the order of
  // their names folded to lower case; from one loading of the hive.
  Status QuerySubkeyNames(std::vector<std::string>& names) const;

  // Writes a secret text value of this key to the hive's secret file.
  // EACCES when that file exists but is refused (see the top).
  Status SetSecretValue(std::string_view name, std::string_view text);
  // Reads a secret value: ENOENT when there is none, EACCES when the secret
  // file is refused.
  Status QuerySecretValue(std::string_view name, std::string& text) const;

 private:
  bool open_ = false;
  RegHive hive_ = RegHive::LocalMachine;
  std::string path_;
};

}  // namespace platform
