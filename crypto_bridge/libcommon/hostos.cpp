/*
 * Provides host services: a cached computer name, a console line read key by key, and environment
 * variables taken from the process or from a preference store under registry-style key names.
 * Reads can expand %NAME% references recursively against the process's variables. Writes with
 * `append` first read the current value, join it with ';' and then call setenv or the preference
 * store, where an empty result removes the key. The computer-name cache is shared state guarded by
 * one mutex.
 */
#include "crypto_bridge/libcommon/hostos.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/prefs.h"

namespace vanticrypt {

namespace {

// Registry names of the stored environments.
constexpr const char* kUserEnvironmentKey = "HKEY_CURRENT_USER\\Environment\\";
constexpr const char* kMachineEnvironmentKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\\";
// The tool sources share this key and differ only by the suffixes below; the variable name is not
// part of it.
constexpr const char* kToolDirectoriesKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
    "Platforms\\Win32 (x86)\\Directories";
constexpr const char* kIncludeDirs = "\\Include Dirs";
constexpr const char* kLibraryDirs = "\\Library Dirs";
constexpr const char* kPathDirs = "\\Path Dirs";
constexpr const char* kSourceDirs = "\\Source Dirs";

// Log texts.
constexpr const char* kUnknownSource = "Unknown environment variable: %d.";
constexpr const char* kKeyFailed = "GetEnvironmentVariableKey(%d) failed.";
constexpr const char* kSetStoredFailed = "SetAbsolutePrefString(%s, %s) failed.";
constexpr const char* kRemoveFailed = "RemoveKey() failed.";

// Names of the system calls in failure lines.
constexpr const char* kComputerNameCall = "GetComputerName";
constexpr const char* kSetVariableCall = "SetEnvironmentVariable";

// gethostname gets one byte less than this, so the zero-filled last byte always ends the string,
// even after truncation.
constexpr std::size_t kComputerNameSize = 256;
constexpr char kReference = '%';
constexpr char kListSeparator = ';';
constexpr char kMask = '*';

std::mutex g_name_mutex;
// Empty means not yet read, so after a failed read the next call tries again.
std::string g_computer_name;  // empty until read

std::string ProcessVariable(const std::string& name) {
  // An empty name never reaches getenv; unset and empty variables both give "".
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  return value ? value : "";
}

// Replaces %NAME% references by the process's variables, and references in
// what they bring in as well. A reference to a variable that is being
// expanded already would never end; it is left as it stands.
std::string Expand(const std::string& text, std::vector<std::string>& active) {
  // Example: "a%X%b" with X="1%Y%" and Y="2" gives "a12b". A reference to an unset or empty
  // variable is dropped, so "%%" and "%Q%" give "". A lone '%' stops the scan, and the rest is
  // copied as it stands.
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find(kReference, pos);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(kReference, open + 1);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    const std::string name = text.substr(open + 1, close - open - 1);
    if (std::find(active.begin(), active.end(), name) != active.end()) {
      // A name on the stack keeps both marks: X="p%X%" expanded with X active stays "p%X%".
      out.append(text, open, close - open + 1);
    } else if (const std::string value = ProcessVariable(name); !value.empty()) {
      active.push_back(name);
      out += Expand(value, active);
      active.pop_back();
    }
    pos = close + 1;
  }
  out.append(text, pos);
  return out;
}

// Retries after a signal interruption; any other error gives false, which callers ignore.
bool WriteByte(int fd, char c) {
  for (;;) {
    if (::write(fd, &c, 1) == 1) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void GetLocalComputerName(std::string& out) {
  // The lock is held across gethostname, so concurrent first calls read the name only once.
  std::lock_guard lock(g_name_mutex);
  if (g_computer_name.empty()) {
    char name[kComputerNameSize] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
      VC_LOG_API_FAILURE(kComputerNameCall);
    else
      g_computer_name = name;
  }
  out = g_computer_name;
}

void ReadConsoleLine(std::string& out, bool masked) {
  ReadConsoleLine(out, masked, STDIN_FILENO, STDOUT_FILENO);
}

void ReadConsoleLine(std::string& out, bool masked, int input_fd, int output_fd) {
  out.clear();
  // Keys arrive one at a time and unechoed; the terminal is restored after.
  termios saved{};
  // Fails when input is a pipe or file; the line is then read byte by byte without touching any
  // terminal settings.
  const bool terminal = ::tcgetattr(input_fd, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    // Without ICANON each key arrives at once instead of after Enter; echo is off because the loop
    // writes keys back itself. VMIN 1 and VTIME 0 make each read wait for one byte.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(input_fd, TCSANOW, &raw);
  }
  for (;;) {
    char c;
    const ssize_t n = ::read(input_fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is end of input and ends the line like Enter does.
    if (n <= 0 || c == '\r' || c == '\n') break;
    out += c;
    WriteByte(output_fd, masked ? kMask : c);
  }
  // The newline is written even when the input ended without one.
  WriteByte(output_fd, '\n');
  if (terminal) ::tcsetattr(input_fd, TCSANOW, &saved);
}

int GetAnEnvironmentVariable(const std::string& name, std::string& value, int source, bool expand) {
  value.clear();
  if (source == kProcessEnvironment) {
    value = ProcessVariable(name);
  } else {
    std::string key;
    if (GetEnvironmentVariableKey(source, name, key) != 0) {
      VC_LOG(LOG_ERROR, 0, kKeyFailed, source);
      return -1;
    }
    // The lookup's own result is not checked; a missing value shows up as empty and gives -1
    // below.
    GetAbsolutePrefString(key, value);
  }
  // A variable set to the empty string fails like an unset one.
  if (value.empty()) return -1;
  if (expand) {
    // A process variable counts as being expanded already: its own name
    // inside it stays as it is. A stored one may refer to the process's
    // variable of the same name (PATH=%PATH%;...).
    std::vector<std::string> active;
    if (source == kProcessEnvironment) active.push_back(name);
    value = Expand(value, active);
  }
  return 0;
}

int SetAnEnvironmentVariable(const std::string& name, const std::string& value, int target,
                             bool append, bool expandable) {
  std::string new_value;
  if (append) {
    // A failed read just starts from empty. Examples: old "a" and new "b" give "a;b"; old "a;" or
    // new ";b" add no extra ';'.
    GetAnEnvironmentVariable(name, new_value, target, expandable);
    if (!new_value.empty() && new_value.back() != kListSeparator &&
        (value.empty() || value.front() != kListSeparator))
      new_value += kListSeparator;
  }
  new_value += value;

  if (target == kProcessEnvironment) {
    if (::setenv(name.c_str(), new_value.c_str(), 1) != 0) {
      VC_LOG_API_FAILURE(kSetVariableCall);
      return -1;
    }
    return 0;
  }
  std::string key;
  if (GetEnvironmentVariableKey(target, name, key) != 0) {
    VC_LOG(LOG_ERROR, 0, kKeyFailed, target);
    return -1;
  }
  // An empty result, e.g. setting "" without append, deletes the stored key instead of storing "".
  if (!new_value.empty()) {
    if (SetAbsolutePrefString(key, new_value, expandable) != 0) {
      VC_LOG(LOG_ERROR, 0, kSetStoredFailed, key.c_str(), new_value.c_str());
      return -1;
    }
  } else if (RemoveKey(key) != 0) {
    VC_LOG(LOG_ERROR, 0, "%s", kRemoveFailed);
    return -1;
  }
  return 0;
}

int GetEnvironmentVariableKey(int source, const std::string& name, std::string& key) {
  key.clear();
  // Tool sources ignore `name`; any other number is logged as unknown and fails.
  switch (source) {
    case kUserEnvironment:
      key = kUserEnvironmentKey + name;
      break;
    case kMachineEnvironment:
      key = kMachineEnvironmentKey + name;
      break;
    case kToolIncludeDirectories:
      key = std::string(kToolDirectoriesKey) + kIncludeDirs;
      break;
    case kToolLibraryDirectories:
      key = std::string(kToolDirectoriesKey) + kLibraryDirs;
      break;
    case kToolExecutableDirectories:
      key = std::string(kToolDirectoriesKey) + kPathDirs;
      break;
    case kToolSourceDirectories:
      key = std::string(kToolDirectoriesKey) + kSourceDirs;
      break;
    default:
      VC_LOG(LOG_ERROR, 0, kUnknownSource, source);
      return -1;
  }
  return key.empty() ? -1 : 0;
}

}  // namespace vanticrypt
