// Paths. Code joins paths with '/'. A path that comes from a setting or a
// file written on Windows ("C:\Config\a.ini") is turned into a Linux path by
// NormalisePath() at the file-system boundary: backslashes become '/', and a
// drive letter maps to a root folder (by default "/", so "C:\Config" is
// "/Config"). Opening a file that exists only in another letter case finds
// it, as Windows would.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

inline constexpr char kPathSeparator = '/';

// Maps drive `letter` (any case) to `root`; an empty root restores "/".
void SetDriveRoot(char letter, const std::string& root);

// Backslashes to '/', a leading "X:" to its drive root, doubled separators
// folded (a leading "//" of a network path is kept as one '/').
std::string NormalisePath(std::string_view path);

// a + '/' + b, with exactly one separator between them; an empty `a` gives b.
std::string JoinPath(std::string_view a, std::string_view b);

// Appends `separator` unless the text already ends in a separator ('/' or
// '\'). An empty text stays empty. Code that keeps a folder setting in the
// Windows form it was given passes '\'.
std::string AddTrailingSeparator(std::string_view path, char separator = kPathSeparator);

// The names of `path` between its '/' separators, in order, without empty
// names and "." ("a//./b/" gives a, b); ".." is kept, for the caller to walk.
std::vector<std::string> PathNames(std::string_view path);

// Normalises `path`; when it does not exist, each component that exists only
// in another letter case is replaced by the existing spelling, so a file in
// such a folder is found, or created there. Components that do not exist in
// any case are kept as given.
std::string ResolvePath(std::string_view path);

// The name of an entry of `folder` (a path as it stands on disk) as
// ResolvePath() finds it: `name` when it exists as written or in no letter
// case, else its spelling on disk. `name` is one name, taken byte for
// byte: a backslash in it is part of the name, not a separator.
std::string ResolveName(const std::string& folder, std::string_view name);

// A folder that ResolvePath() left missing in every letter case, remembered
// so that asking again costs one stat instead of resolving and scanning
// again. The answer stands while the nearest folder above it that exists is
// unchanged (same device, inode and modification time: no entry added,
// removed or renamed in it), and is remembered only when that folder had
// already been unchanged for a while (a tenth of a second), so that a
// change within the same tick of the file system's clock cannot go unseen. Not for use by several
// threads at once.
class MissingFolderMemo {
 public:
  // True while `key` names the folder last remembered and it is still
  // missing as above.
  bool Missing(std::string_view key);
  // Remembers under `key` that `folder` (a path ResolvePath() gave) was
  // found missing.
  void Remember(std::string_view key, const std::string& folder);

 private:
  bool known_ = false;
  std::string key_;
  std::string above_;  // the nearest folder above it that exists
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  timespec modified_{};
};

// Wildcard match: '*' matches any run of characters (none included), '?'
// exactly one, wherever the name holds a '*' or '?' of its own; every other
// character matches itself without regard to letter case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Case-insensitive comparison of single-byte texts (ASCII letters only).
bool EqualsNoCase(std::string_view a, std::string_view b);

// Last component, and everything before it (without the separator).
std::string BaseName(std::string_view path);
std::string DirName(std::string_view path);

// The temporary folder: $TMPDIR or /tmp.
std::string TempFolder();

// The running program's file, read from /proc/self/exe: a start through a
// symbolic link gives the file it leads to.
Result<std::string> ProgramPath();
// The folder of that file, with '/' at the end.
Result<std::string> ProgramFolder();
// The folder the environment variable `variable` names, with '/' at the
// end, else the program's folder; empty when neither can be had.
std::string FolderFromVariableOrProgram(const char* variable);

}  // namespace platform
