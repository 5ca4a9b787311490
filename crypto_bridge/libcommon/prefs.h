// Registry preferences of the utility library. A program names itself once
// with SetPreferences(); its preferences then live under
// HKEY_LOCAL_MACHINE\SOFTWARE\Mervasco\<application>, optionally in a group
// subkey. "Root" preferences sit directly under
// HKEY_LOCAL_MACHINE\SOFTWARE\Mervasco, "absolute" ones are addressed by a
// full key text such as
// HKEY_CURRENT_USER\Environment\PATH. Everything runs on the registry store
// (platform/registry.h).
//
// Results are 0 for success and -1 for failure unless stated otherwise;
// failures are written to the application log. A null or empty group means
// no group.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace vanticrypt {

// One entry of a table of defaults for SetDefaultPrefs().
struct TPrefDefault {
  std::string group;
  std::string name;
  std::string value;
};

// Opens (creating when missing) the application's top-level key, closing
// the one open before.
int SetPreferences(const std::string& application);
void ClosePreferences();

int SetPrefString(const char* group, const char* name, const char* value, bool expand);
// Writes the decimal text of `value`.
int SetPrefInt(const char* group, const char* name, int32_t value);
// Empties `out`, then reads the value. A group subkey is created when missing.
int GetPrefString(const char* group, const char* name, std::string& out);
// The value's leading decimal number; 0 when missing or not a number.
int32_t GetPrefInt(const char* group, const char* name);

int SetRootPrefString(const char* group, const char* name, const char* value, bool expand);
int GetRootPrefString(const char* group, const char* name, std::string& out);

int SetAbsolutePrefString(const std::string& full_name, const std::string& value, bool expand);
int SetAbsolutePrefInt(const std::string& full_name, uint32_t value);
int GetAbsolutePrefString(const std::string& full_name, std::string& out);
// Deletes the value that `full_name` names; a missing value counts as removed.
int RemoveKey(const std::string& full_name);

// Splits `full_name` and creates or opens its key; `key` is closed and
// `value_name` empty on failure.
int GetGroupKeyAndValueName(const std::string& full_name, platform::RegistryKey& key,
                            std::string& value_name);
// "HKEY_CURRENT_USER\Environment\PATH" gives the hive "HKEY_CURRENT_USER",
// the key path "Environment" and the value name "PATH".
int SplitFullKey(const std::string& full_name, std::string& hive, std::string& key_path,
                 std::string& value_name);

// Writes each entry whose value cannot be read yet.
int SetDefaultPrefs(const TPrefDefault* table, int count);

// True when a machine-wide ODBC data source of that name is configured: a
// section of that name (without regard to case) in unixODBC's system
// odbc.ini. Data sources of the current user alone are not seen.
bool DoesDsnExist(const std::string& dsn);
// The system odbc.ini. Defaults to "$ODBCSYSINI/odbc.ini", or
// "/etc/odbc.ini" when ODBCSYSINI is unset; an empty path restores that.
void SetOdbcSystemIniPath(const std::string& path);

}  // namespace vanticrypt
