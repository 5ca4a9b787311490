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
// Paths may arrive in Windows form; they are resolved by ResolvePath().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The value of `key` in `section`, or `default_value` when the file, the
// section or the key is missing; at most `buffer_size` - 1 characters (the
// caller's buffer holds the terminating zero). A size of 0 or less gives the
// empty text.
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view default_value, int64_t buffer_size,
                             const std::string& path);

// Sets `key` in `section` to `value`. Returns false, changing nothing, when
// the names or the value cannot be stored in the file (a value holding CR,
// LF or NUL; an empty key or one holding ']' or '='), when the lock cannot be
// taken in time or when the file cannot be written; `error` (optional)
// receives the reason.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path, std::string* error = nullptr);

// The keys of the first section named `section`, in file order, with their
// values read as GetProfileString() reads them (duplicate keys appear once,
// with the first value). Empty when the file or the section is missing.
std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section,
                                                                   const std::string& path);

}  // namespace platform
