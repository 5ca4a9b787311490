/*
 * Stores preferences in the registry store in three places: under a per-application top-level key
 * held in g_top_level, under a shared root key, or at any key named by a full text. SetPreferences
 * must run before the per-application calls. Each of those calls copies the open key under the
 * mutex and then works on the copy. Full names pass through SplitFullKey and HiveFromName before a
 * key is opened or created. Registry failures are logged with the system's error text, while a
 * missing value returns -1 silently. DoesDsnExist scans an odbc.ini file for a section header.
 */
#include "crypto_bridge/libcommon/prefs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "crypto_bridge/libcommon/log_sink.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace vanticrypt {

namespace {

// Key texts, all below HKEY_LOCAL_MACHINE.
constexpr const char* kMakerWord = "Mervasco";
// With kMakerWord and "App", Format gives "SOFTWARE\<kMakerWord>\App", which is opened below
// HKEY_LOCAL_MACHINE.
constexpr const char* kTopLevelKeyFormat = "SOFTWARE\\%s\\%s";
constexpr const char* kRootKeyFormat = "SOFTWARE\\%s";
constexpr char kKeySeparator = '\\';
// Without a group, this name is asked for before any preferences are set.
constexpr const char* kSilentName = "DumpData";

// Log texts.
constexpr const char* kNoTopLevelKey = "TopLevelKey is null, must call StartPrefs().";
constexpr const char* kUnrecognisedHive = "Unrecognised hive: '%s'.";
constexpr const char* kBadlyFormedKey = "Badly formed key: '%s'.";
constexpr const char* kSetPrefStringFailed = "SetPrefString() failed.";
constexpr const char* kSetPrefStringEntryFailed = "SetPrefString(%s, %s, %s) failed.";
constexpr const char* kGroupKeyFailed = "GetGroupKeyAndValueName(%s) failed.";
constexpr const char* kSplitFailed = "SplitFullKey(%s) failed.";

// Names of the registry calls in failure lines.
constexpr const char* kCreateKeyCall = "RegCreateKeyEx";
constexpr const char* kOpenKeyCall = "RegOpenKeyEx";
constexpr const char* kSetValueCall = "RegSetValueEx";
constexpr const char* kQueryValueCall = "RegQueryValueEx";
constexpr const char* kDeleteValueCall = "RegDeleteValue";

// Hive prefixes of full key texts, matched with case in this order.
constexpr const char* kHivePrefixes[] = {
    "HKEY_LOCAL_MACHINE\\",  "HKEY_CURRENT_USER\\", "HKEY_CLASSES_ROOT\\",
    "HKEY_CURRENT_CONFIG\\", "HKEY_USERS\\",        "HKEY_PERFORMANCE_DATA\\",
    "HKEY_DYN_DATA\\",
};

constexpr const char* kOdbcIniName = "odbc.ini";
constexpr const char* kOdbcIniVariable = "ODBCSYSINI";
constexpr const char* kDefaultOdbcIni = "/etc/odbc.ini";

// Held only briefly, for copies and assignments; registry reads and writes run on copies taken
// under it.
std::mutex g_mutex;  // guards the two below
platform::RegistryKey g_top_level;
std::string g_odbc_ini;

bool Empty(const char* text) {
  return text == nullptr || *text == '\0';
}

// The first snprintf only measures. The second writes into a string of that length, with the
// terminating NUL going into the slot std::string keeps past size(). A negative length gives an
// empty string. Formats with a single %s ignore b.
std::string Format(const char* format, const char* a, const char* b = "") {
  const int length = std::snprintf(nullptr, 0, format, a, b);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, format, a, b);
  return text;
}

// A registry call failed with `err`: its failure line with the system's text.
int ApiFailure(const char* call, int err) {
  // VC_LOG_API_FAILURE reads errno, so the registry status is put there first.
  errno = err;
  VC_LOG_API_FAILURE(call);
  return -1;
}

// Reads a value as text, up to its first NUL byte. A missing value fails
// quietly and leaves `out` empty.
int ReadValue(const platform::RegistryKey& key, const std::string& name, std::string& out) {
  platform::RegValue value;
  const int err = key.QueryValue(name, value).code();
  if (err) {
    out.clear();
    // ENOENT means the value is missing, which is an expected outcome and gets no log line.
    return err == ENOENT ? -1 : ApiFailure(kQueryValueCall, err);
  }
  // Binary data reads as its bytes before the first zero byte; data with no NUL is taken whole.
  out = value.data.substr(0, value.data.find('\0'));
  return 0;
}

int WriteValue(platform::RegistryKey& key, const std::string& name,
               const platform::RegValue& value) {
  const int err = key.SetValue(name, value).code();
  return err ? ApiFailure(kSetValueCall, err) : 0;
}

// The top-level key, or its group subkey (created when missing).
int TopLevelOrGroup(const char* group, platform::RegistryKey& key) {
  {
    std::lock_guard lock(g_mutex);
    // The copy is taken under the lock, and the rest runs without it.
    key = g_top_level;
  }
  if (!key.IsOpen()) {
    VC_LOG(LOG_ERROR, 0, "%s", kNoTopLevelKey);
    return -1;
  }
  if (Empty(group)) return 0;
  const std::string path = key.path() + kKeySeparator + group;
  // Creates or opens the group subkey and replaces key with it, so even a read leaves a missing
  // group's subkey behind.
  const int err = platform::RegistryKey::Create(key.hive(), path, key).code();
  return err ? ApiFailure(kCreateKeyCall, err) : 0;
}

std::string RootPath(const char* group) {
  std::string path = Format(kRootKeyFormat, kMakerWord);
  // The group joins with one backslash: "Shared" gives "SOFTWARE\<kMakerWord>\Shared".
  if (!Empty(group)) path += kKeySeparator + std::string(group);
  return path;
}

// Splits a full name and maps its hive; logs the failing step.
int SplitAndMapHive(const std::string& full_name, platform::RegHive& hive, std::string& key_path,
                    std::string& value_name) {
  std::string hive_name;
  // SplitFullKey logs its own reason first, so a failure here writes two lines. WriteAbsolute adds
  // a third.
  if (SplitFullKey(full_name, hive_name, key_path, value_name) != 0) {
    VC_LOG(LOG_ERROR, 0, kSplitFailed, full_name.c_str());
    return -1;
  }
  if (!platform::HiveFromName(hive_name, hive)) {
    VC_LOG(LOG_ERROR, 0, kUnrecognisedHive, hive_name.c_str());
    return -1;
  }
  return 0;
}

// Creates or opens the key of a full name and writes its value.
int WriteAbsolute(const std::string& full_name, const platform::RegValue& value) {
  platform::RegistryKey key;
  std::string value_name;
  if (GetGroupKeyAndValueName(full_name, key, value_name) != 0) {
    VC_LOG(LOG_ERROR, 0, kGroupKeyFailed, full_name.c_str());
    return -1;
  }
  return WriteValue(key, value_name, value);
}

std::string OdbcIniPath() {
  {
    std::lock_guard lock(g_mutex);
    // A path set through SetOdbcSystemIniPath takes precedence. Otherwise ODBCSYSINI is read on
    // every call, so a change to it takes effect on the next lookup.
    if (!g_odbc_ini.empty()) return g_odbc_ini;
  }
  const char* folder = std::getenv(kOdbcIniVariable);
  return Empty(folder) ? kDefaultOdbcIni : platform::JoinPath(folder, kOdbcIniName);
}

// Strips spaces and tabs at both ends and carriage returns at the end, so CRLF files and indented
// headers still match.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

int SetPreferences(const std::string& application) {
  // Closes first, so a failed create leaves no key open. Later per-application calls then fail
  // with kNoTopLevelKey instead of using the previous application's key.
  ClosePreferences();
  platform::RegistryKey key;
  const std::string path = Format(kTopLevelKeyFormat, kMakerWord, application.c_str());
  if (int err = platform::RegistryKey::Create(platform::RegHive::LocalMachine, path, key).code())
    return ApiFailure(kCreateKeyCall, err);
  std::lock_guard lock(g_mutex);
  g_top_level = key;
  return 0;
}

void ClosePreferences() {
  std::lock_guard lock(g_mutex);
  g_top_level.Close();
}

int SetPrefString(const char* group, const char* name, const char* value, bool expand) {
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("SetPrefString");
    return -1;
  }
  platform::RegistryKey key;
  if (TopLevelOrGroup(group, key) != 0) return -1;
  // A null value is written as an empty string.
  return WriteValue(key, name, platform::RegValue::Text(value ? value : "", expand));
}

int SetPrefInt(const char* group, const char* name, int32_t value) {
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("SetPrefInt");
    return -1;
  }
  // 16 bytes hold the longest int32 text, "-2147483648", and its NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  if (SetPrefString(group, name, text, false) != 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kSetPrefStringFailed);
    return -1;
  }
  return 0;
}

int GetPrefString(const char* group, const char* name, std::string& out) {
  out.clear();
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("GetPrefString");
    return -1;
  }
  platform::RegistryKey key;
  {
    std::lock_guard lock(g_mutex);
    key = g_top_level;
  }
  // Only the no-group case is silent. With a group, TopLevelOrGroup takes its own copy and logs
  // kNoTopLevelKey.
  if (!key.IsOpen() && Empty(group) && std::string_view(name) == kSilentName) return -1;
  if (TopLevelOrGroup(group, key) != 0) return -1;
  return ReadValue(key, name, out);
}

int32_t GetPrefInt(const char* group, const char* name) {
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("GetPrefInt");
    return 0;
  }
  std::string text;
  if (GetPrefString(group, name, text) != 0) return 0;
  // The run time's decimal rules: blanks, a sign, digits up to anything else.
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  // Clamped to the int32 range: "99999999999" gives INT32_MAX. "12abc" gives 12, and text with no
  // digits gives 0.
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

int SetRootPrefString(const char* group, const char* name, const char* value, bool expand) {
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("SetRootPrefString");
    return -1;
  }
  platform::RegistryKey key;
  // Create rather than Open, so writing makes a missing root or group key. GetRootPrefString only
  // opens and fails on a missing one.
  if (int err = platform::RegistryKey::Create(platform::RegHive::LocalMachine, RootPath(group), key)
                    .code())
    return ApiFailure(kCreateKeyCall, err);
  return WriteValue(key, name, platform::RegValue::Text(value ? value : "", expand));
}

int GetRootPrefString(const char* group, const char* name, std::string& out) {
  if (Empty(name)) {
    VC_LOG_NULL_ARGS("GetRootPrefString");
    return -1;
  }
  platform::RegistryKey key;
  if (int err =
          platform::RegistryKey::Open(platform::RegHive::LocalMachine, RootPath(group), key).code())
    return ApiFailure(kOpenKeyCall, err);
  return ReadValue(key, name, out);
}

int SetAbsolutePrefString(const std::string& full_name, const std::string& value, bool expand) {
  // An empty value is refused with the null-arguments line before full_name is examined.
  if (value.empty()) {
    VC_LOG_NULL_ARGS("SetAbsolutePrefString");
    return -1;
  }
  return WriteAbsolute(full_name, platform::RegValue::Text(value, expand));
}

int SetAbsolutePrefInt(const std::string& full_name, uint32_t value) {
  // No emptiness check here: any number, 0 included, is written.
  return WriteAbsolute(full_name, platform::RegValue::Number(value));
}

int GetAbsolutePrefString(const std::string& full_name, std::string& out) {
  platform::RegHive hive;
  std::string key_path, value_name;
  if (SplitAndMapHive(full_name, hive, key_path, value_name) != 0) return -1;
  platform::RegistryKey key;
  // Open, not Create: a missing key fails before ReadValue, so out keeps its old contents.
  if (int err = platform::RegistryKey::Open(hive, key_path, key).code())
    return ApiFailure(kOpenKeyCall, err);
  return ReadValue(key, value_name, out);
}

int RemoveKey(const std::string& full_name) {
  platform::RegHive hive;
  std::string key_path, value_name;
  if (SplitAndMapHive(full_name, hive, key_path, value_name) != 0) return -1;
  platform::RegistryKey key;
  if (int err = platform::RegistryKey::Open(hive, key_path, key).code())
    return ApiFailure(kOpenKeyCall, err);
  const int err = key.DeleteValue(value_name).code();
  // A value that is already gone counts as removed.
  return (err == 0 || err == ENOENT) ? 0 : ApiFailure(kDeleteValueCall, err);
}

int GetGroupKeyAndValueName(const std::string& full_name, platform::RegistryKey& key,
                            std::string& value_name) {
  // Reset first, so every failure leaves a closed key and an empty value name.
  key.Close();
  value_name.clear();
  if (full_name.empty()) {
    VC_LOG_NULL_ARGS("GetGroupKeyAndValueName");
    return -1;
  }
  platform::RegHive hive;
  std::string key_path, name;
  if (SplitAndMapHive(full_name, hive, key_path, name) != 0) return -1;
  // Create, so writing to a full name builds any missing keys along its path.
  if (int err = platform::RegistryKey::Create(hive, key_path, key).code())
    return ApiFailure(kCreateKeyCall, err);
  value_name = name;
  return 0;
}

int SplitFullKey(const std::string& full_name, std::string& hive, std::string& key_path,
                 std::string& value_name) {
  hive.clear();
  key_path.clear();
  value_name.clear();
  std::string_view rest;
  // Each prefix includes its trailing backslash, and matching is case-sensitive.
  // "HKEY_LOCAL_MACHINE" alone, or a lowercase hive, therefore matches none.
  for (const char* prefix : kHivePrefixes) {
    if (full_name.starts_with(prefix)) {
      const std::string_view p(prefix);
      // The hive name drops the trailing backslash.
      hive = p.substr(0, p.size() - 1);
      rest = std::string_view(full_name).substr(p.size());
      break;
    }
  }
  if (hive.empty()) {
    VC_LOG(LOG_ERROR, 0, kUnrecognisedHive, full_name.c_str());
    return -1;
  }
  // The last backslash splits the key path from the value name: "a\b\c" gives "a\b" and "c", and a
  // trailing backslash gives an empty value name. There must be no backslash at the start, as from
  // a doubled separator, and at least one somewhere. An empty rest gives npos, so front() is never
  // reached on it.
  const auto cut = rest.rfind(kKeySeparator);
  if (cut == std::string_view::npos || rest.front() == kKeySeparator) {
    // The hive is cleared again, so all three outputs are empty after any failure.
    hive.clear();
    VC_LOG(LOG_ERROR, 0, kBadlyFormedKey, full_name.c_str());
    return -1;
  }
  key_path = rest.substr(0, cut);
  value_name = rest.substr(cut + 1);
  return 0;
}

int SetDefaultPrefs(const TPrefDefault* table, int count) {
  // A null table or a count of zero or less does nothing and reports success.
  if (table == nullptr || count <= 0) return 0;
  {
    std::lock_guard lock(g_mutex);
    // Checked once before the loop, so a missing top-level key logs one line rather than one per
    // entry.
    if (!g_top_level.IsOpen()) {
      VC_LOG(LOG_ERROR, 0, "%s", kNoTopLevelKey);
      return -1;
    }
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const TPrefDefault& entry = table[i];
    std::string current;
    // Any readable value, even an empty one, is kept; only a failed read leads to a write. A
    // failed write sets -1 but the loop goes on to the remaining entries.
    if (GetPrefString(entry.group.c_str(), entry.name.c_str(), current) == 0) continue;
    if (SetPrefString(entry.group.c_str(), entry.name.c_str(), entry.value.c_str(), false) != 0) {
      VC_LOG(LOG_ERROR, 0, kSetPrefStringEntryFailed, entry.group.c_str(), entry.name.c_str(),
             entry.value.c_str());
      result = -1;
    }
  }
  return result;
}

bool DoesDsnExist(const std::string& dsn) {
  if (dsn.empty()) {
    VC_LOG_NULL_ARGS("DoesDsnExist");
    return false;
  }
  std::string text;
  // An unreadable or missing file means no data source and writes no log line.
  if (!platform::ReadWholeFile(OdbcIniPath(), text).ok()) return false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, nl));
    // A last line without a newline is still examined.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // The bracketed header is trimmed again inside, so "  [ Sales ]  \r" matches "sales".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
        platform::EqualsNoCase(Trim(line.substr(1, line.size() - 2)), dsn))
      return true;
  }
  return false;
}

void SetOdbcSystemIniPath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_odbc_ini = path;
}

}  // namespace vanticrypt
