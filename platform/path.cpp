/*
 * Maps Windows-style path text to Linux paths through a shared table of drive roots, and resolves
 * paths on disk component by component, fixing letter case by scanning folders. MissingFolderMemo
 * caches a missing answer, keyed to the device, inode and modification time of the nearest folder
 * above that exists. The rest are pure string helpers (wildcards, names, separators) and the
 * program's location, read from /proc/self/exe. g_roots_mutex guards the drive-root table across
 * threads.
 */
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex g_roots_mutex;
std::array<std::string, 26>& DriveRoots() {
  // Allocated and never deleted, so the table stays usable however static destruction is ordered.
  static auto* roots = new std::array<std::string, 26>();
  return *roots;
}

// ASCII letters only; bytes of 0x80 and above are compared unchanged.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSep(char c) {
  return c == '/' || c == '\\';
}

// How long a folder must have been unchanged before a missing entry of it
// is remembered: well above the tick of any file system's clock.
constexpr int64_t kQuietBeforeRemembering = 100'000'000;  // ns

// lstat, so a symbolic link that leads nowhere still counts as existing.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to letter
// case; empty when there is none.
std::string EntryInAnotherCase(const std::string& folder, std::string_view name) {
  std::string found;
  // An unreadable folder gives empty. When several entries differ only in case, the first that
  // readdir returns wins.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (EqualsNoCase(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace

void SetDriveRoot(char letter, const std::string& root) {
  char l = Lower(letter);
  // Anything but a letter is ignored.
  if (l < 'a' || l > 'z') return;
  std::lock_guard lock(g_roots_mutex);
  DriveRoots()[l - 'a'] = root;
}

std::string NormalisePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    std::string root;
    {
      std::lock_guard lock(g_roots_mutex);
      root = DriveRoots()[Lower(path[0]) - 'a'];
    }
    // An unmapped drive maps to "/".
    if (root.empty()) root = "/";
    out = root;
    if (out.back() != '/') out.push_back('/');
    // Separators after "X:" are skipped, so "C:\Config" becomes the root plus "Config" with a
    // single '/'.
    i = 2;
    while (i < path.size() && IsSep(path[i])) ++i;
  }
  for (; i < path.size(); ++i) {
    char c = IsSep(path[i]) ? '/' : path[i];
    // Also folds a leading "//" to one '/'.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  while (!b.empty() && IsSep(b.front())) b.remove_prefix(1);
  // out is not empty here, because an empty a returned above.
  if (!IsSep(out.back())) out.push_back(kPathSeparator);
  out.append(b);
  return out;
}

std::vector<std::string> PathNames(std::string_view path) {
  std::vector<std::string> names;
  size_t at = 0;
  // The <= lets the text after the last '/' be read; "a/" still yields just "a".
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.emplace_back(name);
    at = slash + 1;
  }
  return names;
}

std::string AddTrailingSeparator(std::string_view path, char separator) {
  std::string out(path);
  if (!out.empty() && !IsSep(out.back())) out.push_back(separator);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string ResolvePath(std::string_view path) {
  std::string norm = NormalisePath(path);
  // An empty path, or one that exists as normalised, is returned without scanning.
  if (norm.empty() || Exists(norm)) return norm;

  // Walk the components, replacing each missing one by an entry of its folder
  // that matches without regard to case.
  std::vector<std::string> parts;
  std::size_t start = 0;
  const bool absolute = norm.front() == '/';
  while (start <= norm.size()) {
    std::size_t end = norm.find('/', start);
    if (end == std::string::npos) end = norm.size();
    // Only empty pieces are skipped here; "." and ".." stay as components.
    if (end > start) parts.emplace_back(norm.substr(start, end - start));
    start = end + 1;
  }
  std::string current = absolute ? "/" : "";
  // Below a component that exists in no letter case nothing exists either:
  // the rest is kept as given without looking.
  bool missing = false;
  for (const auto& part : parts) {
    std::string candidate = current.empty() ? part : JoinPath(current, part);
    // Once a component is missing in every case, no further stat or scan is made.
    if (!missing && !Exists(candidate)) {
      // The first component of a relative path is looked up in ".".
      const std::string found = EntryInAnotherCase(current.empty() ? "." : current, part);
      if (found.empty()) {
        missing = true;
      } else {
        candidate = current.empty() ? found : JoinPath(current, found);
      }
    }
    current = candidate;
  }
  // A trailing '/' is kept: "/x/config/" with folder "Config" gives "/x/Config/".
  if (norm.back() == '/' && current.back() != '/') current += '/';
  return current;
}

std::string ResolveName(const std::string& folder, std::string_view name) {
  const std::string exact = AddTrailingSeparator(folder) + std::string(name);
  // An exact match is kept without scanning the folder.
  if (Exists(exact)) return std::string(name);
  std::string found = EntryInAnotherCase(folder.empty() ? "." : folder, name);
  return found.empty() ? std::string(name) : found;
}

bool MissingFolderMemo::Missing(std::string_view key) {
  // A different key answers false without a stat. Any change of the folder above clears known_, so
  // the answer must be remembered afresh.
  if (!known_ || key != key_) return false;
  struct stat st {};
  known_ = ::stat(above_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_ &&
           st.st_mtim.tv_sec == modified_.tv_sec && st.st_mtim.tv_nsec == modified_.tv_nsec;
  return known_;
}

void MissingFolderMemo::Remember(std::string_view key, const std::string& folder) {
  // Cleared first, so each early return leaves nothing remembered.
  known_ = false;
  std::string above = folder;
  struct stat st {};
  // Climbs to the nearest folder above that exists, stopping at "." or "/" even when those fail to
  // stat.
  do {
    above = DirName(above);
    if (above.empty()) above = ".";
  } while (::stat(above.c_str(), &st) != 0 && above != "." && above != "/");
  // st stays zeroed when the last stat failed, so this also returns then, as it does for a
  // non-folder.
  if (!S_ISDIR(st.st_mode)) return;
  // File times come from the system's real clock, whatever clock the
  // process runs on.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds since the folder last changed: changed 10 s ago gives 10,000,000,000, enough to
  // remember; changed 50 ms ago gives 50,000,000, too recent.
  const int64_t quiet_ns =
      (int64_t{now.tv_sec} - st.st_mtim.tv_sec) * 1000000000 + (now.tv_nsec - st.st_mtim.tv_nsec);
  if (quiet_ns < kQuietBeforeRemembering) return;
  key_ = key;
  above_ = std::move(above);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  modified_ = st.st_mtim;
  known_ = true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // A '*' in the pattern is always a wildcard, also where the name holds a
  // '*': on a mismatch the last '*' takes one more character of the name.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Records the pattern position of the star and the name position from which it takes
      // characters.
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Backtracks so that the last star takes one more character. For "*a*b" against "xxaYYb",
      // the second star grows until the 'b' lines up at the end.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string BaseName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string DirName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos) return "";
  // "/a" gives "/", "a/b" gives "a", and "b" gives "".
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

Result<std::string> ProgramPath() {
  std::string target(256, '\0');
  for (;;) {
    // readlink does not add a terminating NUL. A result that fills the buffer may be cut short, so
    // the buffer doubles (256, 512, and so on) until the result fits.
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    if (n < 0) return Status::PosixError("readlink /proc/self/exe", errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  return target;
}

Result<std::string> ProgramFolder() {
  Result<std::string> path = ProgramPath();
  if (!path.ok()) return path.status();
  return AddTrailingSeparator(DirName(path.value()));
}

std::string FolderFromVariableOrProgram(const char* variable) {
  const char* folder = std::getenv(variable);
  // An empty variable counts as unset.
  if (folder != nullptr && *folder != '\0') return AddTrailingSeparator(folder);
  Result<std::string> own = ProgramFolder();
  // A failing ProgramFolder gives empty, not an error.
  return own.ok() ? own.value() : std::string();
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

}  // namespace platform
