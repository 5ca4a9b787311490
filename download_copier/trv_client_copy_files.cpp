#include "download_copier/trv_client_copy_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "common/logging.h"
#include "common/serial/command_line.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"
#include "platform/version.h"

namespace travokecopyfiles::TrvClientCopyFiles {

namespace {

constexpr char kFromDirOption[] = "-fromdir";
constexpr char kToDirOption[] = "-todir";
constexpr char kFileTypeOption[] = "-filetype";
constexpr char kLogFileOption[] = "-logfile";
constexpr char kHelpOption[] = "--help";

constexpr std::string_view kFuelFiles = "1";
constexpr std::string_view kConfigFiles = "2";
constexpr std::string_view kConfigFilesWithoutClientId = "3";
constexpr std::string_view kFuelPattern = "*.csv";
constexpr std::string_view kConfigPattern = "*.cfg";
constexpr std::string_view kConfigExtension = ".cfg";
constexpr char kClientIdSeparator = '-';

// The log's lines.
constexpr std::string_view kBanner =
    "----------- TravokeClientCopyFiles v{}.{}.{} -----------------";
constexpr std::string_view kFromDirLine = "[-fromdir           = {}]";
constexpr std::string_view kToDirLine = "[-todir             = {}]";
constexpr std::string_view kFileTypeLine = "[-filetype          = {}]";
constexpr std::string_view kFromDirMissing = "-fromdir must be specified";
constexpr std::string_view kToDirMissing = "-todir must be specified";
constexpr std::string_view kFileTypeInvalid =
    "-filetype in invalid, must 1=fuel config files, 2=offline configuration file, 3=offline "
    "configuration file (remove client id from file name)";
constexpr std::string_view kFromDirAbsent = "-fromdir folder does not exist";
constexpr std::string_view kToDirAbsent = "-todir folder does not exist";
constexpr std::string_view kListingFailed = "Failed getting files from folder [{}]";
constexpr std::string_view kNoFiles = "No files found matching pattern [{}]";
constexpr std::string_view kCopyFailed = "Failed copying file [{}] to [{}] - {}";
constexpr std::string_view kCopyFileError = "CopyFile() Failed - {}";
constexpr std::string_view kSameTarget = "Files [{}] and [{}] both copy to [{}]";
constexpr std::string_view kCopied = "{} files(s) successfully copied";
constexpr std::string_view kClosingLine =
    "----------------------------------------------------------------------------";

constexpr std::string_view kUsage[] = {
    "travokecopyfiles ",
    "<-fromdir     : copy files from this folder>",
    "<-todir       : copt files to this folder>",
    "<-filetype    : 1=copy fuel configuration files, 2=copy offline configuration file, 3=copy "
    "offline configuration but remove the client if from the file name>",
    "<-logfile     : utility log file folder and name>",
};

// Targets are found without regard to letter case, as the file layer finds
// them, so two names that differ only in case are one target.
std::string TargetKey(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return key;
}

// Copies the file `name` of the open source folder `source_fd` (whose path
// `source` gives the source's own path in a failure) over `target_name` of
// `target_folder` (as it stands on disk, ending in a separator), each name
// taken byte for byte: a "\" in a listed name is part of it, so no name can
// reach another file or leave its folder. The source is opened without
// following a link and without waiting, and read only when it is a regular
// file; the target is written whole or not at all and found in any letter
// case. Empty, or the failure's text.
std::string CopyListedFile(int source_fd, const std::string& name, const std::string& source,
                           const std::string& target_folder, const std::string& target_name) {
  const auto failure = [](const platform::Status& status) {
    return platform::FormatText(kCopyFileError, platform::IsNotRegularFile(status)
                                                    ? status.context()
                                                    : std::string(std::strerror(status.code())));
  };
  const platform::Result<int> opened = platform::OpenRegularFileAt(source_fd, name, true);
  if (!opened.ok()) {
    // The refusal names the source by its listed name; the log names it whole.
    if (!platform::IsNotRegularFile(opened.status())) return failure(opened.status());
    return platform::FormatText(
        kCopyFileError,
        source + " " +
            std::string(opened.status().code() == ELOOP ? platform::kSymbolicLinkText
                                                        : platform::kNotRegularFileText));
  }
  const platform::ScopedFd file(*opened);
  std::string data;
  platform::Status status = platform::ReadWholeFile(file.get(), source, data);
  if (status.ok())
    status = platform::WriteFileAtomically(
        target_folder + platform::ResolveName(target_folder, target_name), data);
  return status.ok() ? std::string() : failure(status);
}

// Checks the options and copies; the exit status.
int CopyFiles(common::Logging& log, std::string from, std::string to, const std::string& type) {
  if (from.empty()) {
    log.Logit(std::string(kFromDirMissing));
    return kExitFailed;
  }
  if (to.empty()) {
    log.Logit(std::string(kToDirMissing));
    return kExitFailed;
  }
  if (type != kFuelFiles && type != kConfigFiles && type != kConfigFilesWithoutClientId) {
    log.Logit(std::string(kFileTypeInvalid));
    return kExitFailed;
  }
  from = platform::AddTrailingSeparator(from);
  to = platform::AddTrailingSeparator(to);

  common::FileSystem files;
  if (!files.FolderExists(from)) {
    log.Logit(std::string(kFromDirAbsent));
    return kExitFailed;
  }
  if (!files.FolderExists(to)) {
    log.Logit(std::string(kToDirAbsent));
    return kExitFailed;
  }

  const std::string pattern(type == kFuelFiles ? kFuelPattern : kConfigPattern);
  std::vector<std::string> names;
  const int32_t listed = files.GetFilesInFolder(names, from, pattern);
  if (listed == 2) {
    log.Logit(platform::FormatText(kNoFiles, pattern));
    return kExitDone;
  }
  if (listed != 0) {
    log.Logit(platform::FormatText(kListingFailed, files.strErrorMessage()));
    return kExitFailed;
  }
  names.pop_back();  // the empty element after the names
  std::sort(names.begin(), names.end());
  const std::string source_folder = platform::ResolvePath(from);
  const std::string target_folder = platform::ResolvePath(to);
  // Every source is opened below this one folder, held for the whole run.
  const platform::ScopedFd source_fd(
      ::open(source_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (source_fd.get() < 0) {
    log.Logit(platform::FormatText(kListingFailed, std::strerror(errno)));
    return kExitFailed;
  }

  int32_t copied = 0;
  bool failed = false;
  std::map<std::string, std::string> source_of;  // target key -> the last source copied to it
  for (const std::string& name : names) {
    const std::string target_name =
        type == kConfigFilesWithoutClientId ? StripClientIdFromFileName(name) : name;
    const std::string source = from + name;
    const std::string target = to + target_name;
    auto [earlier, first] = source_of.try_emplace(TargetKey(target_name), source);
    if (!first) {
      log.Logit(platform::FormatText(kSameTarget, earlier->second, source, target));
      earlier->second = source;
    }
    if (const std::string failure =
            CopyListedFile(source_fd.get(), name, source, target_folder, target_name);
        !failure.empty()) {
      log.Logit(platform::FormatText(kCopyFailed, source, target, failure));
      failed = true;
      continue;
    }
    ++copied;
  }
  log.Logit(platform::FormatText(kCopied, copied));
  return failed ? kExitFailed : kExitDone;
}

}  // namespace

int Main(std::span<const std::string> args) {
  if (args.empty()) {
    ShowUsage();
    return kExitUsage;
  }
  std::string from, to, type, log_file;
  if (std::string ignored; common::CommandLine::GetOption(kHelpOption, ignored, args) == 0) {
    ShowUsage();
    return kExitDone;
  }
  common::CommandLine::GetOption(kFromDirOption, from, args);
  common::CommandLine::GetOption(kToDirOption, to, args);
  common::CommandLine::GetOption(kFileTypeOption, type, args);
  common::CommandLine::GetOption(kLogFileOption, log_file, args);

  // Without a log file there is nothing to log to; the copying still runs.
  common::Logging log(common::kDeliverableLog);
  log.strLogFileDirAndName = log_file;
  log.bLoggingEnabled = !log_file.empty();
  log.Logit(platform::FormatText(kBanner, platform::kVersionMajor, platform::kVersionMinor,
                                 platform::kVersionRevision));
  log.Logit(platform::FormatText(kFromDirLine, from));
  log.Logit(platform::FormatText(kToDirLine, to));
  log.Logit(platform::FormatText(kFileTypeLine, type));
  const int status = CopyFiles(log, from, to, type);
  log.Logit(std::string(kClosingLine));
  return status;
}

std::string StripClientIdFromFileName(const std::string& strFileName) {
  const auto dash = strFileName.rfind(kClientIdSeparator);
  if (dash == std::string::npos || dash == 0) return strFileName;
  return strFileName.substr(0, dash) + std::string(kConfigExtension);
}

void ShowUsage() {
  for (std::string_view line : kUsage) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

}  // namespace travokecopyfiles::TrvClientCopyFiles
