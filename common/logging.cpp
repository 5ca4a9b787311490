#include "common/logging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/file_system.h"
#include "platform/append_file.h"
#include "platform/card_mask.h"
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
// "05 Mar 2015: 14:07:09 : "
constexpr std::size_t kPrefixSize = 24;
constexpr const char* kLinesLost = "Log lines are lost: %s\n";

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

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Card numbers keep their issuer's six digits and their last four, or only
// the last four; the rule itself is the platform's one card-number mask.
void MaskFirstSixLastFour(std::string& text) {
  platform::MaskCardNumbers(text, 6);
}

void MaskAllButLastFour(std::string& text) {
  platform::MaskCardNumbers(text, 0);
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

// The archive folder of a log folder that ends in a separator.
std::string OldFolderOf(const std::string& folder) {
  return folder + std::string(kOldFolder) + "\\";
}

// Makes the archive folder when it is missing; false when it cannot be made.
bool MakeOldFolder(const std::string& old_folder) {
  return FileSystem().FolderExists(old_folder) ||
         platform::CreateFolders(platform::ResolvePath(old_folder)).ok();
}

// Characters 32 to 126 are copied in whole spans; the rest by name.
void AppendRendered(std::string& out, std::string_view text, bool name_syn) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32 &&
           static_cast<unsigned char>(text[end]) <= 126) {
      ++end;
    }
    out.append(text.data() + i, end - i);
    if (end == text.size()) break;
    const auto c = static_cast<unsigned char>(text[end]);
    if (const char* name = ControlName(c, name_syn)) {
      out.push_back('<');
      out += name;
      out.push_back('>');
    } else {
      out += kAsciiOpen;
      out += std::to_string(c);
      out.push_back('>');
    }
    i = end + 1;
  }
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
  std::string out(text);
  MaskFirstSixLastFour(out);
  return out;
}

std::string ObscureAllButLastFour(std::string_view text) {
  std::string out(text);
  MaskAllButLastFour(out);
  return out;
}

std::string Logging::ProcessLogMsg(std::string_view strMessage) const {
  std::string out;
  out.reserve(strMessage.size());
  AppendRendered(out, strMessage, variant_.name_syn);
  return out;
}

void Logging::Logit(const std::string& strBuf) {
  Write(strBuf, true, true);
}

void Logging::Logit2(const std::string& strBuf) {
  Write(strBuf, false, true);
}

void Logging::LogitUnmasked(const std::string& strBuf) {
  Write(strBuf, true, false);
}

void Logging::Write(std::string_view text, bool render, bool mask) {
  try {
    if (!bLoggingEnabled) return;
    const std::lock_guard lock(mutex_);
    std::string target = strLogFileDirAndName;
    if (target.empty()) {
      if (strLogPath.empty()) return;
      if (!IsSeparator(strLogPath.back())) strLogPath = WithSeparator(strLogPath);
      target = strLogPath + strLogFile;
    }

    std::string line;
    line.reserve(kPrefixSize + text.size() + text.size() / 4 + kLineEnd.size());
    AppendPrefix(line);
    if (render) {
      AppendRendered(line, text, variant_.name_syn);
    } else {
      line += text;
    }
    if (mask && bObscureNumericStrings) {
      if (variant_.mask == CardMask::kFirstSixLastFour) {
        MaskFirstSixLastFour(line);
      } else {
        MaskAllButLastFour(line);
      }
    }
    line += kLineEnd;
    Append(target, line);
  } catch (...) {
    // A line that cannot be written is lost; logging never fails its caller.
  }
}

platform::Status Logging::LastError() const {
  const std::lock_guard lock(mutex_);
  return last_error_;
}

void Logging::AppendPrefix(std::string& line) {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  if (now != prefix_time_ || prefix_.empty()) {
    std::tm tm{};
    ::localtime_r(&now, &tm);
    prefix_ = LinePrefix(tm);
    prefix_time_ = now;
  }
  line += prefix_;
}

// The target is resolved (letter case, separators) once, not for every line;
// it is resolved again when the file or its folder has gone. The archive
// check looks at the size of the file the line goes to, which the check of
// the kept descriptor gives; the old folder is made when the log is opened.
void Logging::Append(const std::string& target, std::string_view line) {
  if (target != resolved_for_) {
    resolved_ = platform::ResolvePath(target);
    resolved_for_ = target;
  }
  // The check names strLogPath and strLogFile even when another target is
  // named; only then is it a check of its own.
  const bool archive_target = bArchiveLogFile && strLogFileDirAndName.empty();
  if (bArchiveLogFile && !archive_target) ArchiveIfTooLarge();

  platform::Result<platform::AppendingFile::Target> file = file_.Prepare(resolved_);
  if (!file.ok() && file.status().code() == ENOENT) {
    // The log folder is missing: create it rather than lose every line.
    resolved_ = platform::ResolvePath(target);
    platform::CreateFolders(platform::DirName(resolved_));  // 0750
    file = file_.Prepare(resolved_);
  }
  if (!file.ok()) return Lost(file.status());
  if (archive_target) {
    if (lMaxLogFileSize < kMinLogFileSize) lMaxLogFileSize = kMinLogFileSize;
    if (file->opened) MakeOldFolder(OldFolderOf(strLogPath));
    if (file->size > lMaxLogFileSize && MoveToArchive(strLogPath)) {
      // The line starts a new log.
      file_.Close();
      file = file_.Prepare(resolved_);
      if (!file.ok()) return Lost(file.status());
    }
  }
  const platform::Status written = file_.Write(line);
  if (!written.ok()) return Lost(written);
  last_error_ = platform::Status::OK();
}

void Logging::Lost(const platform::Status& why) {
  last_error_ = why;
  // Told once for each new reason, not for every lost line.
  const std::string text = why.ToString();
  if (text == reported_) return;
  reported_ = text;
  std::fprintf(stderr, kLinesLost, text.c_str());
}

void Logging::ArchiveIfTooLarge() {
  if (lMaxLogFileSize < kMinLogFileSize) lMaxLogFileSize = kMinLogFileSize;
  FileSystem fs;
  const std::string folder = WithSeparator(strLogPath);
  if (folder.empty() || !fs.FolderExists(folder)) return;
  // The old folder is made whether or not a log is moved.
  if (fs.GetFileSize(folder + strLogFile) <= lMaxLogFileSize) {
    MakeOldFolder(OldFolderOf(folder));
    return;
  }
  MoveToArchive(folder);
}

bool Logging::MoveToArchive(const std::string& folder) {
  const std::string old_folder = OldFolderOf(folder);
  if (!MakeOldFolder(old_folder)) return false;
  FileSystem fs;
  const std::string log = folder + strLogFile;
  // Two archives made in the same second get different names; the move never
  // replaces an existing archive.
  const std::string stamp = old_folder + ArchiveStamp(LocalNow());
  for (int n = 1; n <= kMaxArchiveNamesPerSecond; ++n) {
    const std::string archive =
        n == 1 ? stamp + strLogFile : stamp + std::to_string(n) + "_" + strLogFile;
    if (fs.MoveFile(log, archive) == 0) return true;
    if (!fs.FileExists(archive)) return false;
  }
  return false;
}

}  // namespace common
