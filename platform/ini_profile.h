// INI files with the behaviour of the Windows profile functions, which the
// configuration files of the system were written for:
// - section and key names match without regard to letter case; the first
//   matching section and, inside it, the first matching key win;
// - blanks around names and values are trimmed and one pair of enclosing
//   double quotes is stripped from a value;
// - a missing file, section or key reads as the caller's default;
// - a write changes or adds one line, creates the file and the section when
//   they are missing and keeps every other line; lines end CR LF.
// A write replaces the whole file atomically under an advisory lock, so a
// reader never sees half a file and two writers never lose each other's keys.
// Values that belong together are written in one UpdateProfile() call, which
// publishes all of them in one replace of the file, or none.
// Paths may arrive in Windows form; they are resolved by ResolvePath().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace platform {

// One parse of a whole INI file, read as often as needed. Lookups follow the
// rules above. A snapshot never changes; copies share the parse.
class IniSnapshot {
 public:
  // The snapshot of an empty (or missing) file.
  IniSnapshot();
  // The snapshot of `text`, the bytes of a whole file.
  explicit IniSnapshot(std::string text);
  // The snapshot of the file at `path`; a file that is missing or cannot be
  // read is empty, as GetProfileString() reads it.
  static IniSnapshot Read(const std::string& path);

  // As GetProfileString(): the value or `default_value`, cut to
  // `buffer_size` - 1 characters; empty for a size of 0 or less.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value, int64_t buffer_size) const;
  // The whole value (trimmed, quotes stripped); nullopt when the section or
  // the key is missing. Valid while the snapshot (or a copy) lives.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  // As GetProfileSection().
  std::vector<std::pair<std::string, std::string>> GetSection(std::string_view section) const;
  // The bytes the snapshot was parsed from.
  const std::string& text() const;

 private:
  friend class IniEditor;
  struct Parse;
  std::shared_ptr<const Parse> parse_;
};

// The changes of one UpdateProfile() call, applied in the order they were set
// as if each were one WriteProfileString(); published together.
class IniChanges {
 public:
  // Sets `key` of `section` to `value`. Returns false, recording nothing,
  // for names or a value that WriteProfileString() refuses; the whole update
  // is then refused and nothing is written.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  friend Status UpdateProfile(const std::string&,
                              const std::function<bool(const IniSnapshot&, IniChanges&)>&);
  struct Change {
    std::string section, key, value;
  };
  std::vector<Change> changes_;
  std::string refusal_;  // why the first refused change was refused
};

// Reads, changes and writes the file at `path` as one step: under the file's
// advisory lock, parses the file (missing: empty), calls `update` with it,
// and publishes every change `update` set in one atomic replace of the file.
// Two processes updating one file (a counter, say) never lose a step.
// Ok when the changes were written (or `update` set none). Fails, writing
// nothing, with ECANCELED when `update` returns false, EINVAL when a change
// was refused, ETIMEDOUT when the lock cannot be taken in time, or the error
// of reading or writing the file. An exception from `update` passes
// through, nothing written.
using IniUpdate = std::function<bool(const IniSnapshot& current, IniChanges& changes)>;
Status UpdateProfile(const std::string& path, const IniUpdate& update);

// The value of `key` in `section`, or `default_value` when the file, the
// section or the key is missing; at most `buffer_size` - 1 characters (the
// caller's buffer holds the terminating zero). A size of 0 or less gives the
// empty text.
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view default_value, int64_t buffer_size,
                             const std::string& path);

// Sets `key` in `section` to `value`. Fails, changing nothing, with EINVAL
// when the names or the value cannot be stored in the file (a value holding
// CR, LF or NUL; an empty key or one holding ']' or '='), or as
// UpdateProfile() does when the lock cannot be taken in time or the file
// cannot be written. An UpdateProfile() with this one change.
Status WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                          const std::string& path);

// The keys of the first section named `section`, in file order, with their
// values read as GetProfileString() reads them (duplicate keys appear once,
// with the first value). Empty when the file or the section is missing.
std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section,
                                                                   const std::string& path);

}  // namespace platform
