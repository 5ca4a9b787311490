#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/path.h"

namespace platform {

namespace {

constexpr const char* kHiveNames[kRegHiveCount] = {
    "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",     "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
    "HKEY_USERS",         "HKEY_PERFORMANCE_DATA", "HKEY_DYN_DATA",
};

constexpr const char* kDefaultRoot = "/var/lib/eft/registry";
constexpr const char* kRootVariable = "EFT_REGISTRY_ROOT";
constexpr const char* kHiveFileSuffix = ".hive";
constexpr const char* kHiveHeader = "; registry hive ";
constexpr const char* kSecretFileSuffix = ".secret";
constexpr const char* kSecretHeader = "; registry secrets ";
constexpr const char* kTypeString = "sz";
constexpr const char* kTypeExpandString = "expand_sz";
constexpr const char* kTypeDword = "dword";
constexpr char kKeySeparator = '\\';
constexpr mode_t kHiveMode = 0600;
// A writer holds the lock only while it rewrites one small file.
constexpr Millis kLockTimeout{5000};

std::mutex g_root_mutex;
std::string g_root;  // empty: the default

// ---- hive contents -------------------------------------------------------

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A key's values in the order they were created, found through an index of
// their folded names.
class Key {
 public:
  std::string path;  // as created

  const std::vector<std::pair<std::string, RegValue>>& values() const { return values_; }

  const RegValue* Find(std::string_view name) const {
    auto it = index_.find(Fold(name));
    return it == index_.end() ? nullptr : &values_[it->second].second;
  }
  // Changes the value, or adds it under `name` when the key has none of that name.
  void Set(std::string_view name, RegValue value) {
    auto [it, fresh] = index_.emplace(Fold(name), values_.size());
    if (fresh)
      values_.emplace_back(std::string(name), std::move(value));
    else
      values_[it->second].second = std::move(value);
  }
  bool Erase(std::string_view name) {
    auto it = index_.find(Fold(name));
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    index_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [folded, i] : index_)
      if (i > at) --i;
    return true;
  }

 private:
  std::vector<std::pair<std::string, RegValue>> values_;
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> values_
};

// Keys by their path folded to lower case; the root key "" always exists.
struct Hive {
  std::map<std::string, Key> keys{{"", Key{}}};
};

// A key path is names separated by single backslashes, none of them empty.
bool ValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == kKeySeparator || path.back() == kKeySeparator) return false;
  return path.find("\\\\") == std::string_view::npos;
}

// ---- file format ---------------------------------------------------------
//
//   ; registry hive HKEY_LOCAL_MACHINE
//   []
//   [SOFTWARE\Mervasco]
//   Name=sz:text
//   Count=dword:0000000c
//
// Bytes that would break a line apart are written as %HH.

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == ';';
}

void AppendEscaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string Serialise(RegHive which, const Hive& hive, const char* header = kHiveHeader) {
  std::string out = std::string(header) + HiveName(which) + "\n";
  for (const auto& [folded, key] : hive.keys) {
    out += '[';
    AppendEscaped(out, key.path);
    out += "]\n";
    for (const auto& [name, value] : key.values()) {
      AppendEscaped(out, name);
      out += '=';
      switch (value.type) {
        case RegType::String:
          out += kTypeString;
          out += ':';
          AppendEscaped(out, value.data);
          break;
        case RegType::ExpandString:
          out += kTypeExpandString;
          out += ':';
          AppendEscaped(out, value.data);
          break;
        case RegType::Dword: {
          char digits[9];
          std::snprintf(digits, sizeof digits, "%08x", value.AsNumber());
          out += kTypeDword;
          out += ':';
          out += digits;
          break;
        }
      }
      out += '\n';
    }
  }
  return out;
}

bool ParseValue(std::string_view line, std::string& name, RegValue& value) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (!Unescape(line.substr(0, eq), name)) return false;
  std::string_view rest = line.substr(eq + 1);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view type = rest.substr(0, colon);
  const std::string_view data = rest.substr(colon + 1);
  if (type == kTypeString || type == kTypeExpandString) {
    value.type = type == kTypeString ? RegType::String : RegType::ExpandString;
    return Unescape(data, value.data);
  }
  if (type == kTypeDword) {
    if (data.size() != 8) return false;
    uint32_t number = 0;
    for (char c : data) {
      int v = HexValue(c);
      if (v < 0) return false;
      number = number * 16 + static_cast<uint32_t>(v);
    }
    value = RegValue::Number(number);
    return true;
  }
  return false;
}

// Rebuilds a hive from its file. Lines that do not parse make the whole
// file unreadable (EBADMSG) rather than being dropped on the next write.
int Parse(std::string_view text, Hive& hive) {
  hive = Hive{};
  Key* current = &hive.keys[""];
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string path;
      if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), path) ||
          !ValidKeyPath(path))
        return EBADMSG;
      current = &hive.keys[Fold(path)];
      if (current->path.empty()) current->path = path;
      continue;
    }
    std::string name;
    RegValue value;
    if (!ParseValue(line, name, value)) return EBADMSG;
    current->Set(name, std::move(value));
  }
  return 0;
}

// ---- parsed hives, kept while their file is unchanged ---------------------

// What tells one version of a file from another without reading it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  static FileIdentity Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
  // A file's times come from a coarse clock, so a rewrite soon after the
  // last one (with an inode number used again) can leave every field as it
  // was. Once the times lie this far in the past, any later change of the
  // file moves them.
  bool Settled() const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - std::max(modified.tv_sec, changed.tv_sec) > kSettleSeconds;
  }
  static constexpr time_t kSettleSeconds = 2;
};

struct CachedHive {
  FileIdentity identity;
  bool settled = false;  // the identity alone proves the file unchanged
  std::string text;      // what the hive was parsed from
  std::shared_ptr<const Hive> hive;
};

std::mutex g_cache_mutex;
std::map<std::string, CachedHive> g_cache;  // by hive file path

void Remember(const std::string& file, const FileIdentity& identity, std::string text,
              std::shared_ptr<const Hive> hive) {
  std::lock_guard lock(g_cache_mutex);
  g_cache[file] = {identity, identity.Settled(), std::move(text), std::move(hive)};
}

// The hive as its file holds it now, parsed once for each version of the
// file: while the file is unchanged, a call costs a stat (or, soon after a
// change, a read and a comparison) instead of a parse.
Status Load(RegHive which, std::shared_ptr<const Hive>& hive) {
  const std::string file = HiveFilePath(which);
  const Result<int> opened = OpenRegularFile(file);
  if (!opened.ok()) {
    if (opened.status().code() != ENOENT) return opened.status();
    hive = std::make_shared<const Hive>();
    return Status::OK();
  }
  const int fd = *opened;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Status::PosixError("cannot stat " + file, err);
  }
  const FileIdentity identity = FileIdentity::Of(st);
  {
    std::lock_guard lock(g_cache_mutex);
    auto it = g_cache.find(file);
    if (it != g_cache.end() && it->second.settled && it->second.identity == identity) {
      ::close(fd);
      hive = it->second.hive;
      return Status::OK();
    }
  }
  std::string text;
  const Status r = ReadWholeFile(fd, file, text);
  ::close(fd);
  if (!r.ok()) return r;
  {
    std::lock_guard lock(g_cache_mutex);
    auto it = g_cache.find(file);
    if (it != g_cache.end() && it->second.text == text) {
      it->second.identity = identity;
      it->second.settled = identity.Settled();
      hive = it->second.hive;
      return Status::OK();
    }
  }
  auto parsed = std::make_shared<Hive>();
  if (int err = Parse(text, *parsed)) return Status::PosixError("cannot read back " + file, err);
  hive = parsed;
  Remember(file, identity, std::move(text), std::move(parsed));
  return Status::OK();
}

// Takes the lock of `file`, making its folder first when it is missing.
Status LockForWriting(const std::string& file, FileLock& lock) {
  if (Status r = CreateFolders(DirName(file)); !r.ok()) return r;
  return lock.Lock(LockPathFor(file), kLockTimeout);
}

// Loads the hive under its lock, applies `change` and writes the hive back
// when `change` succeeded and reported a modification.
template <typename Change>
Status Modify(RegHive which, Change change) {
  const std::string file = HiveFilePath(which);
  FileLock lock;
  if (Status r = LockForWriting(file, lock); !r.ok()) return r;
  std::shared_ptr<const Hive> current;
  if (Status r = Load(which, current); !r.ok()) return r;
  auto hive = std::make_shared<Hive>(*current);
  bool modified = false;
  if (Status r = change(*hive, modified); !r.ok()) return r;
  if (!modified) return Status::OK();
  std::string text = Serialise(which, *hive);
  if (Status r = WriteFileAtomically(file, text, kHiveMode); !r.ok()) return r;
  // Still under the lock: the file is the one just written.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0)
    Remember(file, FileIdentity::Of(st), std::move(text), std::move(hive));
  return Status::OK();
}

// ---- secret values ---------------------------------------------------------

// Reads the secret file of a hive; a missing file holds no secrets. The file
// is refused (EACCES) when it is a symbolic link or not a plain file, belongs
// to another user, or its group or others may read it.
Status LoadSecrets(RegHive which, Hive& hive) {
  hive = Hive{};
  const std::string file = SecretFilePath(which);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Status::OK();
    if (errno == ELOOP) return Status::PosixError("refused " + file + ", a symbolic link", EACCES);
    return Status::PosixError("cannot open " + file, errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Status::PosixError("cannot stat " + file, err);
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRGRP | S_IROTH))) {
    ::close(fd);
    return Status::PosixError("refused " + file + ", not a private file of this user", EACCES);
  }
  std::string text;
  const Status r = ReadWholeFile(fd, file, text);
  ::close(fd);
  if (!r.ok()) return r;
  if (int err = Parse(text, hive)) return Status::PosixError("cannot read back " + file, err);
  return Status::OK();
}

// As Modify, for the secret file under its own lock.
template <typename Change>
Status ModifySecrets(RegHive which, Change change) {
  const std::string file = SecretFilePath(which);
  FileLock lock;
  if (Status r = LockForWriting(file, lock); !r.ok()) return r;
  Hive hive;
  if (Status r = LoadSecrets(which, hive); !r.ok()) return r;
  if (Status r = change(hive); !r.ok()) return r;
  return WriteFileAtomically(file, Serialise(which, hive, kSecretHeader), kHiveMode);
}

// A refusal of a key path or a value name.
Status NoKey(std::string_view path) {
  return Status::PosixError("no key " + std::string(path), ENOENT);
}
Status NoValue(std::string_view path, std::string_view name) {
  return Status::PosixError("no value " + std::string(name) + " in " + std::string(path), ENOENT);
}
Status BadPath(std::string_view path) {
  return Status::PosixError("malformed key path " + std::string(path), EINVAL);
}
Status NotOpen() {
  return Status::PosixError("the key is not open", EBADF);
}

}  // namespace

const char* HiveName(RegHive hive) {
  return kHiveNames[static_cast<int>(hive)];
}

bool HiveFromName(std::string_view name, RegHive& hive) {
  for (int i = 0; i < kRegHiveCount; ++i) {
    if (name == kHiveNames[i]) {
      hive = static_cast<RegHive>(i);
      return true;
    }
  }
  return false;
}

RegValue RegValue::Text(std::string_view text, bool expandable) {
  return RegValue{expandable ? RegType::ExpandString : RegType::String, std::string(text)};
}

RegValue RegValue::Number(uint32_t number) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return RegValue{RegType::Dword, std::move(bytes)};
}

uint32_t RegValue::AsNumber() const {
  if (data.size() != 4) return 0;
  uint32_t number = 0;
  for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

void SetRegistryRoot(const std::string& folder) {
  std::lock_guard lock(g_root_mutex);
  g_root = folder;
}

std::string RegistryRoot() {
  {
    std::lock_guard lock(g_root_mutex);
    if (!g_root.empty()) return g_root;
  }
  const char* env = std::getenv(kRootVariable);
  return (env && *env) ? env : kDefaultRoot;
}

std::string HiveFilePath(RegHive hive) {
  return JoinPath(RegistryRoot(), std::string(HiveName(hive)) + kHiveFileSuffix);
}

std::string SecretFilePath(RegHive hive) {
  return JoinPath(RegistryRoot(), std::string(HiveName(hive)) + kSecretFileSuffix);
}

const RegValue* FindRegValue(const std::vector<NamedRegValue>& values, std::string_view name) {
  const std::string folded = Fold(name);
  for (const NamedRegValue& v : values)
    if (Fold(v.name) == folded) return &v.value;
  return nullptr;
}

Status RegistryKey::Open(RegHive hive, std::string_view path, RegistryKey& key) {
  key.Close();
  if (!ValidKeyPath(path)) return BadPath(path);
  std::shared_ptr<const Hive> contents;
  if (Status r = Load(hive, contents); !r.ok()) return r;
  auto it = contents->keys.find(Fold(path));
  if (it == contents->keys.end()) return NoKey(path);
  key.open_ = true;
  key.hive_ = hive;
  key.path_ = it->second.path;
  return Status::OK();
}

Status RegistryKey::Create(RegHive hive, std::string_view path, RegistryKey& key) {
  key.Close();
  if (!ValidKeyPath(path)) return BadPath(path);
  std::string created;
  Status r = Modify(hive, [&](Hive& contents, bool& modified) {
    // Every parent exists as a key of its own, as in Windows.
    std::size_t end = 0;
    while (end != std::string_view::npos) {
      end = path.find(kKeySeparator, end + 1);
      std::string_view prefix = path.substr(0, end);
      Key& k = contents.keys[Fold(prefix)];
      if (k.path.empty() && !prefix.empty()) {
        // Keep the case of the parent's existing name where there is one.
        const std::size_t cut = prefix.rfind(kKeySeparator);
        k.path = cut == std::string_view::npos ? std::string(prefix)
                                               : created + std::string(prefix.substr(cut));
        modified = true;
      }
      created = k.path;
    }
    return Status::OK();
  });
  if (!r.ok()) return r;
  key.open_ = true;
  key.hive_ = hive;
  key.path_ = created;
  return Status::OK();
}

Status RegistryKey::SetValue(std::string_view name, const RegValue& value) {
  if (!open_) return NotOpen();
  return Modify(hive_, [&](Hive& contents, bool& modified) {
    auto it = contents.keys.find(Fold(path_));
    if (it == contents.keys.end()) return NoKey(path_);
    it->second.Set(name, value);
    modified = true;
    return Status::OK();
  });
}

Status RegistryKey::SetValues(const std::vector<NamedRegValue>& values) {
  if (!open_) return NotOpen();
  return Modify(hive_, [&](Hive& contents, bool& modified) {
    auto it = contents.keys.find(Fold(path_));
    if (it == contents.keys.end()) return NoKey(path_);
    for (const NamedRegValue& v : values) it->second.Set(v.name, v.value);
    modified = !values.empty();
    return Status::OK();
  });
}

Status RegistryKey::QueryValue(std::string_view name, RegValue& value) const {
  if (!open_) return NotOpen();
  std::shared_ptr<const Hive> contents;
  if (Status r = Load(hive_, contents); !r.ok()) return r;
  auto it = contents->keys.find(Fold(path_));
  if (it == contents->keys.end()) return NoKey(path_);
  const RegValue* found = it->second.Find(name);
  if (!found) return NoValue(path_, name);
  value = *found;
  return Status::OK();
}

Status RegistryKey::DeleteValue(std::string_view name) {
  if (!open_) return NotOpen();
  return Modify(hive_, [&](Hive& contents, bool& modified) {
    auto it = contents.keys.find(Fold(path_));
    if (it == contents.keys.end()) return NoKey(path_);
    if (!it->second.Erase(name)) return NoValue(path_, name);
    modified = true;
    return Status::OK();
  });
}

Status RegistryKey::QueryAllValues(std::vector<NamedRegValue>& values) const {
  values.clear();
  if (!open_) return NotOpen();
  std::shared_ptr<const Hive> contents;
  if (Status r = Load(hive_, contents); !r.ok()) return r;
  auto it = contents->keys.find(Fold(path_));
  if (it == contents->keys.end()) return NoKey(path_);
  values.reserve(it->second.values().size());
  for (const auto& [name, value] : it->second.values()) values.push_back({name, value});
  return Status::OK();
}

Status RegistryKey::QuerySubkeyNames(std::vector<std::string>& names) const {
  names.clear();
  if (!open_) return NotOpen();
  std::shared_ptr<const Hive> contents;
  if (Status r = Load(hive_, contents); !r.ok()) return r;
  const std::string parent = Fold(path_);
  if (!contents->keys.count(parent)) return NoKey(path_);
  // The keys below the parent sort together, from its path and a separator.
  const std::string prefix = parent.empty() ? std::string() : parent + kKeySeparator;
  for (auto it = contents->keys.lower_bound(prefix);
       it != contents->keys.end() && it->first.starts_with(prefix); ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.empty() || rest.find(kKeySeparator) != std::string_view::npos) continue;
    const std::string& path = it->second.path;
    names.push_back(path.substr(path.rfind(kKeySeparator) + 1));
  }
  return Status::OK();
}

Status RegistryKey::SetSecretValue(std::string_view name, std::string_view text) {
  if (!open_) return NotOpen();
  // The key must still exist in the hive; its secrets never create it.
  std::shared_ptr<const Hive> contents;
  if (Status r = Load(hive_, contents); !r.ok()) return r;
  if (!contents->keys.count(Fold(path_))) return NoKey(path_);
  return ModifySecrets(hive_, [&](Hive& secrets) {
    Key& key = secrets.keys[Fold(path_)];
    if (key.path.empty()) key.path = path_;
    key.Set(name, RegValue::Text(text));
    return Status::OK();
  });
}

Status RegistryKey::QuerySecretValue(std::string_view name, std::string& text) const {
  text.clear();
  if (!open_) return NotOpen();
  Hive secrets;
  if (Status r = LoadSecrets(hive_, secrets); !r.ok()) return r;
  auto it = secrets.keys.find(Fold(path_));
  const RegValue* found = it == secrets.keys.end() ? nullptr : it->second.Find(name);
  if (!found || found->type != RegType::String) return NoValue(path_, name);
  text = found->data;
  return Status::OK();
}

}  // namespace platform
