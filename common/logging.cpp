#include "common/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/file_system.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace common {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kOldFolder = "old";
constexpr std::string_view kAsciiOpen = "<ASCII ";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// How many archive names of one second are tried before giving up.
constexpr int kMaxArchiveNamesPerSecond = 100;
constexpr std::size_t kCardNumberDigits = 13;

const char* ControlName(unsigned char c, bool name_syn) {
  switch (c) {
    case 0:
      return "NUL";
    case 1:
      return "SOH";
    case 2:
      return "STX";
    case 3:
      return "ETX";
    case 4:
      return "EOT";
    case 5:
      return "ENQ";
    case 6:
      return "ACK";
    case 7:
      return "BEL";
    case 10:
      return "LF";
    case 13:
      return "CR";
    case 16:
      return "DLE";
    case 21:
      return "NAK";
    case 22:
      return name_syn ? "SYN" : nullptr;
    case 28:
      return "FS";
    case 30:
      return "RS";
    case 31:
      return "US";
    default:
      return nullptr;
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Copies `text`, passing each run of 13 or more digits through `mask`.
template <typename Mask>
std::string MaskDigitRuns(std::string_view text, Mask mask) {
  try {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      if (!IsDigit(text[i])) {
        out.push_back(text[i++]);
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && IsDigit(text[end])) ++end;
      std::string_view run = text.substr(i, end - i);
      if (run.size() >= kCardNumberDigits) {
        out += mask(run);
      } else {
        out += run;
      }
      i = end;
    }
    return out;
  } catch (...) {
    return std::string(text);
  }
}

std::tm LocalNow() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

// "05 Mar 2015: 14:07:09 : "
std::string LinePrefix(const std::tm& tm) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d %s %04d: %02d:%02d:%02d : ", tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// "20150305_140709_"
std::string ArchiveStamp(const std::tm& tm) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d_", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string WithSeparator(const std::string& folder) {
  return (folder.empty() || IsSeparator(folder.back())) ? folder : folder + "\\";
}

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Appends `line` with one write (more only if the system writes part of it).
void AppendLine(const std::string& target, std::string_view line) {
  const std::string path = platform::ResolvePath(target);
  int fd = OpenForAppend(path);
  if (fd < 0 && errno == ENOENT) {
    // The log folder is missing: create it rather than lose every line.
    std::error_code ec;
    std::filesystem::create_directories(platform::DirName(path), ec);
    fd = OpenForAppend(path);
  }
  if (fd < 0) return;
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string RepeatStar(int16_t n) {
  return n < 1 ? std::string() : std::string(n, '*');
}

std::string ObscureString(std::string_view text, int16_t keep_first, int16_t keep_last) {
  const std::size_t first = keep_first > 0 ? static_cast<std::size_t>(keep_first) : 0;
  const std::size_t last = keep_last > 0 ? static_cast<std::size_t>(keep_last) : 0;
  if (text.size() <= first + last) return std::string(text.size(), '*');
  std::string out(text.substr(0, first));
  out.append(text.size() - first - last, '*');
  out += text.substr(text.size() - last);
  return out;
}

std::string ObscureNumericStrings(std::string_view text) {
  return MaskDigitRuns(text, [](std::string_view run) { return ObscureString(run, 6, 4); });
}

std::string ObscureAllButLastFour(std::string_view text) {
  return MaskDigitRuns(text, [](std::string_view run) { return ObscureString(run, 0, 4); });
}

std::string Logging::ProcessLogMsg(std::string_view strMessage) const {
  std::string out;
  out.reserve(strMessage.size());
  for (char ch : strMessage) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 126) {
      out.push_back(ch);
    } else if (const char* name = ControlName(c, variant_.name_syn)) {
      out.push_back('<');
      out += name;
      out.push_back('>');
    } else {
      out += kAsciiOpen;
      out += std::to_string(c);
      out.push_back('>');
    }
  }
  return out;
}

void Logging::Logit(const std::string& strBuf) {
  Write(strBuf, true);
}

void Logging::Logit2(const std::string& strBuf) {
  Write(strBuf, false);
}

void Logging::Write(std::string_view text, bool render) {
  try {
    if (!bLoggingEnabled) return;
    std::string target = strLogFileDirAndName;
    if (target.empty()) {
      if (strLogPath.empty()) return;
      strLogPath = WithSeparator(strLogPath);
      target = strLogPath + strLogFile;
    }
    if (bArchiveLogFile) ArchiveIfTooLarge();

    const std::tm now = LocalNow();
    std::string line = LinePrefix(now);
    line += render ? ProcessLogMsg(text) : std::string(text);
    if (bObscureNumericStrings) {
      line = variant_.mask == CardMask::kFirstSixLastFour ? ObscureNumericStrings(line)
                                                          : ObscureAllButLastFour(line);
    }
    line += kLineEnd;
    AppendLine(target, line);
  } catch (...) {
    // A line that cannot be written is lost; logging never fails its caller.
  }
}

void Logging::ArchiveIfTooLarge() {
  if (lMaxLogFileSize < kMinLogFileSize) lMaxLogFileSize = kMinLogFileSize;
  FileSystem fs;
  const std::string folder = WithSeparator(strLogPath);
  if (folder.empty() || !fs.FolderExists(folder)) return;
  const std::string old_folder = folder + std::string(kOldFolder) + "\\";
  if (!fs.FolderExists(old_folder) && fs.CreateFolder(old_folder) != 0) return;
  const std::string log = folder + strLogFile;
  if (fs.GetFileSize(log) <= lMaxLogFileSize) return;

  // Two archives made in the same second get different names; the move never
  // replaces an existing archive.
  const std::string stamp = old_folder + ArchiveStamp(LocalNow());
  for (int n = 1; n <= kMaxArchiveNamesPerSecond; ++n) {
    const std::string archive =
        n == 1 ? stamp + strLogFile : stamp + std::to_string(n) + "_" + strLogFile;
    if (fs.MoveFile(log, archive) == 0 || !fs.FileExists(archive)) return;
  }
}

}  // namespace common
