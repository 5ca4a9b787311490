/*
 * Process-level entry points of the download client. Main parses the command-line options and
 * loads the profile from -configfiledir. It writes any COM port, terminal id or application it was
 * given back into the profile, reloads it, and runs one session on the engine held in the
 * process-wide State(). In mode 0 with the script flag it then runs the downloaded script.
 * RunDownloadedScript hashes the script with SHA-256 and starts it only if that digest is listed
 * in the scripts section of the configuration file in strConfigFileDir, waiting a bounded time. A
 * terminal id can also come from the newest qvclient log in a folder.
 */
#include "download_client/shell/travoke_clnt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <tuple>
#include <vector>

#include "common/file_system.h"
#include "common/mervasco_string.h"
#include "common/serial/command_line.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"
#include "platform/path.h"
#include "platform/process.h"

namespace travoke::TravokeClnt {
namespace {

constexpr const char* kLoggedIn = " logged in, Mode=";
constexpr const char* kInfoTag = " INFO   :";
// The length of kInfoTag, used to step past it.
constexpr size_t kInfoTagLength = 9;

// Trims spaces only, not tabs. A text made only of spaces gives an empty string.
std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The last-write time of a file as local date and time, to the second,
// looked up without opening the file: nothing planted in a log's place can
// hold the look-up.
bool ModifiedLocalTime(const std::string& path, std::tm& local) {
  struct stat st {};
  // Directories are refused. Only whole seconds of the modification time are kept, so files
  // written within the same second compare equal.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  const std::time_t modified = st.st_mtim.tv_sec;
  return ::localtime_r(&modified, &local) != nullptr;
}

std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder;
  return folder + "\\";
}

std::string Sha256Hex(const std::string& data) {
  std::string digest;
  CryptoPP::SHA256 hash;
  // Lower-case hex, 64 characters. ScriptAllowed compares without regard to case.
  CryptoPP::StringSource source(
      data, true,
      new CryptoPP::HashFilter(hash,
                               new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  return digest;
}

std::string ConfigFilePath(const std::string& folder) {
  return platform::JoinPath(platform::NormalisePath(folder),
                            std::string(TTravokeClientConfig::kFileName));
}

// Whether `digest` is listed under "1", "2", ... of the scripts section.
bool ScriptAllowed(const platform::IniSnapshot& ini, const std::string& digest) {
  // Keys are read 1, 2, 3 and so on, and the search stops at the first missing number. With keys 1
  // and 3 only, just entry 1 is checked.
  for (int key = 1;; ++key) {
    const auto listed = ini.Find(kScriptsSection, std::to_string(key));
    if (!listed) return false;
    if (platform::EqualsNoCase(TrimSpaces(std::string(*listed)), digest)) return true;
  }
}

// Present options' values; absent ones are empty.
std::string Option(std::span<const std::string> args, const char* name, bool* present = nullptr) {
  std::string value;
  // GetOption returns 0 when the option is found. The value stays empty otherwise.
  const bool found = common::CommandLine::GetOption(name, value, args) == 0;
  if (present) *present = found;
  return value;
}

// Runs a profile setter on a fresh error slot; false (logged in the
// profile's log) when the profile file refused the value.
template <typename Setter>
bool SetProfileValue(TTravokeClientConfig& config, Setter&& setter) {
  // The error slot is cleared first, so an error left by an earlier call is not taken as this
  // setter's failure.
  config.lErrorCode = 0;
  config.strErrorMessage.clear();
  setter();
  if (config.lErrorCode == 0) return true;
  // A log is opened only on failure, with the profile's own log settings.
  common::TQVClientLog log;
  log.InitialiseLogging(config.strLogFilePath, config.strLogFileName, config.bLoggingEnabled,
                        config.bLogControlPackets, config.bLogProcessingPackets);
  log.LogErrorCodeAndMsg(config.lErrorCode, config.strErrorMessage);
  return false;
}

}  // namespace

ProcessObjects& State() {
  // A function-local static: one instance for the whole process, created on the first call.
  static ProcessObjects objects;
  return objects;
}

std::string UsageText() {
  static constexpr const char* kLines[] = {
      "Usage: travokeclient.exe",
      "",
      "[-configfiledir          <locate of travokeclient configuration file>]",
      "[-profileid            <id of travoke profile to run>]",
      "[-comport              <com port to which serail device is connectedf to>]",
      "[-qvmerchantid         <quorvane merchant id (used to create travokeclient terminald>]",
      "[-qvclientid           <quorvane client id (used to create travokeclient terminalid>]",
      "[-application          <travokeclient application name to use>]",
      "[-terminalid           <travokeclient terminal id to use>]",
  };
  std::string text;
  for (const char* line : kLines) {
    // Lines are joined with CRLF between them and none after the last. The pointer comparison
    // skips only the first entry.
    if (line != kLines[0]) text += "\r\n";
    text += line;
  }
  return text;
}

void ShowUsage(platform::windows::PromptService& prompts) {
  platform::windows::Prompt prompt;
  prompt.text = UsageText();
  prompt.caption = kProgramTitle;
  prompt.buttons = platform::windows::PromptButtons::kOk;
  prompt.icon = platform::windows::PromptIcon::kNone;
  prompts.Ask(prompt);
}

int Main(std::span<const std::string> args, platform::windows::PromptService& prompts) {
  ProcessObjects& state = State();
  // A new config and engine replace any left from an earlier call, before any argument is checked.
  state.oConfig = std::make_unique<TTravokeClientConfig>();
  state.oProtocol = std::make_unique<TTravokeProtocol>();
  // The program shows its windows when started without arguments; a caller
  // without windows gets the usage.
  if (args.empty()) {
    ShowUsage(prompts);
    // No arguments gives the usage box and 1; -help or --help gives the usage box and 0.
    return 1;
  }
  bool help = false, long_help = false;
  Option(args, "-help", &help);
  Option(args, "--help", &long_help);
  if (help || long_help) {
    ShowUsage(prompts);
    return 0;
  }
  bool have_folder = false, have_profile = false;
  const std::string folder = Option(args, "-configfiledir", &have_folder);
  const std::string profile = Option(args, "-profileid", &have_profile);
  // Both -configfiledir and -profileid are required. If either is missing the exit code is 1 and
  // nothing is shown.
  if (!have_folder || !have_profile) return 1;
  const std::string com_port = Option(args, "-comport");
  const std::string merchant_id = Option(args, "-qvmerchantid");
  const std::string client_id = Option(args, "-qvclientid");
  const std::string client_log_dir = Option(args, "-qvclientlogdir");
  const std::string application = Option(args, "-application");
  const std::string terminal_id = Option(args, "-terminalid");

  const int32_t n = common::MervascoString::SafeCLng(profile);
  // A profile id of 0 or below ends with 1 before anything is read.
  if (n <= 0) return 1;
  state.strConfigFileDir = folder;
  TTravokeClientConfig& config = *state.oConfig;
  if (config.GetConfiguration(folder, n) != 0) return 1;

  const int32_t port = common::MervascoString::SafeCLng(com_port);
  // Only a positive port is written. A write the profile refuses is logged and ends with 1.
  if (port > 0 && !SetProfileValue(config, [&] { config.SetComPortForProfile(folder, n, port); }))
    return 1;
  std::string new_terminal_id;
  // Order of precedence: -terminalid, then merchant and client ids joined by a hyphen (M1 and C7
  // give M1-C7), then the newest client log. If none gives an id, the profile keeps its own.
  if (!terminal_id.empty()) {
    new_terminal_id = terminal_id;
  } else if (!merchant_id.empty() && !client_id.empty()) {
    new_terminal_id = merchant_id + "-" + client_id;
  } else if (!client_log_dir.empty()) {
    GetTerminalIdFromClientLog(client_log_dir, new_terminal_id);
  }
  if (!new_terminal_id.empty() && !SetProfileValue(config, [&] {
        config.SetTravokeTerminalIdForProfile(folder, n, new_terminal_id);
      }))
    return 1;
  if (!application.empty() &&
      !SetProfileValue(config, [&] { config.SetApplicationForProfile(folder, n, application); }))
    return 1;

  // Reloaded so the session sees any value just written to the profile.
  if (config.GetConfiguration(folder, n) != 0) return 1;
  state.lProfileId = n;
  TTravokeProtocol& protocol = *state.oProtocol;
  // A failed session ends with 1, and the script runs only after success.
  if (protocol.DoTravokeProtocol(config, folder, n) != 0) return 1;
  if (config.lOperatingMode == 0 && config.bExecuteScriptFile)
    RunDownloadedScript(protocol.strBaseFolder());
  return 0;
}

void RunDownloadedScript(const std::string& strBaseFolder) {
  ProcessObjects& state = State();
  // Returns without logging when no config is loaded or the script flag is off.
  if (!state.oConfig || !state.oConfig->bExecuteScriptFile) return;
  const TTravokeClientConfig& config = *state.oConfig;
  common::TQVClientLog log;
  log.InitialiseLogging(config.strLogFilePath, config.strLogFileName, config.bLoggingEnabled,
                        config.bLogControlPackets, config.bLogProcessingPackets);
  log.Logit("Starting downloaded script file processing");
  log.Logit("Client configured script filename=" + config.strScriptFileName);
  const auto finish = [&] { log.Logit("Finished downloaded script file processing"); };
  // Each abort below logs an error and then the closing line through finish.
  if (config.strScriptFileName.empty()) {
    log.Logit("Invalid script filename - aborting script file processing.", true);
    return finish();
  }
  const std::string folder = WithSeparator(strBaseFolder);
  const std::string path = folder + config.strScriptFileName;
  const std::string local_path = platform::NormalisePath(path);
  common::FileSystem files;
  std::string script;
  // Existence is checked on the path as built, with the added separator; the read uses its
  // normalised form.
  if (!files.FileExists(path) || !platform::ReadWholeFile(local_path, script).ok()) {
    log.Logit("Script file not found - aborting script file processing. [" + path + "]", true);
    return finish();
  }
  const std::string digest = Sha256Hex(script);
  log.Logit("Script file SHA-256=" + digest);
  // The allow-list is read from the configuration file on disk in strConfigFileDir, not from the
  // profile held in memory.
  const platform::IniSnapshot ini =
      platform::IniSnapshot::Read(ConfigFilePath(state.strConfigFileDir));
  if (!ScriptAllowed(ini, digest)) {
    log.Logit("Script file not allowed - aborting script file processing. [" + path + "]", true);
    return finish();
  }
  log.Logit("About to shell " + path);
  // Both calls log their own failure. On success the current folder is the script's folder.
  if (ChangeDriveToBaseFolderDrive(folder, log) != 0 || ChangeDirectory(folder, log) != 0)
    return finish();
  const std::string interpreter =
      TrimSpaces(std::string(ini.Find(kScriptsSection, kInterpreterKey).value_or("")));
  const std::string wait_text(ini.Find(kScriptsSection, kWaitSecondsKey).value_or(""));
  // An absent wait key gives kDefaultWaitSeconds. A value of 0 or below gives a deadline that is
  // already due.
  const int32_t wait_seconds =
      wait_text.empty() ? kDefaultWaitSeconds : common::MervascoString::SafeCLng(wait_text);
  platform::Process process;
  platform::ProcessOptions options;
  options.working_folder = platform::NormalisePath(folder);
  const platform::Status started =
      process.Start({interpreter.empty() ? kDefaultInterpreter : interpreter, local_path}, options);
  if (!started.ok()) {
    log.Logit("Failed starting script file [" + path + "] - " + started.ToString(), true);
    return;
  }
  const auto waited = process.Wait(platform::Deadline::In(
      platform::Millis(int64_t{wait_seconds > 0 ? wait_seconds : 0} * 1000)));
  // Anything but an end within the deadline kills the process and waits up to 5 s for it to exit
  // before logging the kill.
  if (!waited.ok() || *waited != platform::WaitResult::kEnded) {
    process.Kill();
    process.Wait(platform::Deadline::In(platform::Millis(5000)));
    log.Logit("Script file did not end within " + std::to_string(wait_seconds) +
                  " seconds - killed. [" + path + "]",
              true);
  } else {
    log.Logit("Script file exit code=" + std::to_string(process.ExitCode()));
  }
  finish();
}

int32_t ChangeDriveToBaseFolderDrive(const std::string& strFolder, common::TQVClientLog& olog) {
  // Paths starting with two slashes or two backslashes are network paths and are refused.
  const bool network = strFolder.rfind("//", 0) == 0 || strFolder.rfind("\\\\", 0) == 0;
  size_t p = strFolder.find(":\\");
  if (p == std::string::npos) p = strFolder.find(":/");
  if (network || ((p == std::string::npos || p == 0) && strFolder.rfind('/', 0) != 0)) {
    olog.Logit("Unable to extract drive letter from folder. [strFolder=" + strFolder + "]", true);
    return 1;
  }
  if (p == std::string::npos || p == 0) return 0;  // an absolute path has no drive to change
  const std::string root = platform::NormalisePath(strFolder.substr(0, p) + ":/");
  if (::chdir(root.c_str()) != 0) {
    olog.Logit("ChangeDriveToBaseFolderDrive() Failed. [strFolder=" + strFolder + "] - " +
                   std::strerror(errno),
               true);
    return 1;
  }
  return 0;
}

int32_t ChangeDirectory(const std::string& strFolder, common::TQVClientLog& olog) {
  // The folder is normalised before chdir. The log shows it as given, followed by errno's text.
  if (::chdir(platform::NormalisePath(strFolder).c_str()) != 0) {
    olog.Logit("ChangeDirectory() Failed. [strFolder=" + strFolder + "] - " + std::strerror(errno),
               true);
    return 1;
  }
  return 0;
}

std::string TerminalIdFromLogText(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t p1 = line.find(kLoggedIn);
    const size_t p2 = line.find(kInfoTag);
    // Lines without both the INFO tag and the login marker are skipped.
    if (p1 == std::string::npos || p2 == std::string::npos) continue;
    // Only the first such line counts; one whose id would end before it
    // starts gives none.
    if (p1 < p2 + kInfoTagLength) return {};
    // The id lies between the end of the tag and the login marker. "x INFO   : M1,C7 logged in,
    // Mode=1" trims to M1,C7, then commas become hyphens, giving M1-C7.
    std::string id = TrimSpaces(line.substr(p2 + kInfoTagLength, p1 - p2 - kInfoTagLength));
    for (char& c : id)
      if (c == ',') c = '-';
    return id;
  }
  return {};
}

void GetTerminalIdFromClientLog(const std::string& strLogFolder, std::string& strTerminalId) {
  // Cleared first, so every early return leaves no id.
  strTerminalId.clear();
  const std::string folder = WithSeparator(strLogFolder);
  common::FileSystem files;
  std::vector<std::string> names;
  // If the listing fails, the call returns with no id.
  if (files.GetFilesInFolder(names, folder, "*qvclient*") != 0) return;
  // The listed names, byte for byte, in the folder as it stands on disk.
  const std::string listed = platform::ResolvePath(folder);
  std::string newest;
  std::tm newest_time{};
  for (const std::string& name : names) {
    std::tm modified{};
    // Empty names, directories and entries that cannot be looked up are skipped.
    if (name.empty() || !ModifiedLocalTime(listed + name, modified)) continue;
    const auto key = [](const std::tm& t) {
      return std::tie(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    };
    // Compared field by field as a tuple. On equal times to the second, the entry listed first is
    // kept.
    if (newest.empty() || key(modified) > key(newest_time)) {
      newest = name;
      newest_time = modified;
    }
  }
  if (newest.empty()) return;
  // Something planted in the log's place (a FIFO, a device) is refused
  // without waiting on it, and no id is taken.
  std::string text;
  if (!platform::ReadWholeFile(listed + newest, text).ok()) return;
  // Only the newest log is searched. If it has no login line, the id stays empty even when an
  // older log has one.
  strTerminalId = TerminalIdFromLogText(text);
}

void SetControlEnabled(bool bEnable, platform::forms::Control& ctl) {
  platform::forms::SetControlEnabled(bEnable, ctl);
}

}  // namespace travoke::TravokeClnt
