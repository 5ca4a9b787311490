// The download client's command line (travokeclient's Main) on arbitrary
// arguments, and the terminal id it takes from the payment client's log.
// The profile file is a working profile 1 whose session fails at once
// (nothing listens on its port); the folders the arguments name are the
// scratch folder's: the value after "-configfiledir" is its profile folder,
// a non-empty value after "-qvclientlogdir" its log folder, holding
// "qvclient.log" with the text the input gives. A line whose profile folder
// would be empty (the working folder) is not run.
//
// Input: the log's text, a NUL, then the arguments, each ended by a NUL.
//
// The usage is shown exactly for no arguments or "-help"/"--help", and then
// nothing is read or written. Otherwise the options are written into the
// profile in their order (COM port, terminal id, application), each as the
// rule says or, refused by the profile file, ending the run there; the
// profile's other keys stay. The terminal id read from a log folder is the
// first login line's.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/mervasco_string.h"
#include "common/serial/command_line.h"
#include "download_client/shell/travoke_clnt.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/windows/prompt_service.h"

namespace {

namespace Clnt = travoke::TravokeClnt;
using common::MervascoString::SafeCLng;

std::string Folder(const std::string& name) {
  const std::string folder = fuzz::ScratchFolder() + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string ProfileText() {
  const std::string root = fuzz::ScratchFolder();
  std::string text;
  for (const std::string& line : {std::string("[GENERAL]"),
                                  std::string("Profilecount=1"),
                                  std::string("[PROFILE_1]"),
                                  std::string("ProfileName=Till"),
                                  std::string("Mode=0"),
                                  "WorkingFolder=" + root + "/work",
                                  std::string("PlatformName=VX520"),
                                  std::string("DownloadType=F"),
                                  std::string("ApplicationID=EFTAPP"),
                                  std::string("TerminalID=OLD1"),
                                  std::string("EpromID=EP7"),
                                  std::string("BlockSize=512"),
                                  std::string("MemorySize=4096"),
                                  std::string("PTID=PT42"),
                                  "LogFilePath=" + root + "/log",
                                  std::string("LogFileName=TravokeClient.log"),
                                  std::string("LoggingEnabled=FALSE"),
                                  std::string("ServerIPAddress1=127.0.0.1"),
                                  std::string("ServerPortNo1=1"),
                                  std::string("ServerComPort=7"),
                                  std::string("ClientComPort=5"),
                                  std::string("ServerConnectTimeout=1"),
                                  std::string("ConnectAttempts=1"),
                                  std::string("ReadPacketAttempts=1"),
                                  std::string("SendPacketAttempts=1"),
                                  std::string("CharTimeout=1"),
                                  std::string("ReadPacketTimeout=1")})
    text += line + "\r\n";
  return text;
}

// A value as the profile file gives it back: blanks around it and one pair
// of enclosing quotes are not kept.
std::string AsRead(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool Storable(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

std::string Key(const std::string& path, const std::string& section, const char* key) {
  return std::string(platform::IniSnapshot::Read(path).Find(section, key).value_or("<none>"));
}

std::string Option(std::span<const std::string> args, const char* name, bool* present = nullptr) {
  std::string value;
  const bool found = common::CommandLine::GetOption(name, value, args) == 0;
  if (present) *present = found;
  return value;
}

// The token after the first `name`, when it is its value.
void PointAt(std::vector<std::string>& args, const char* name, const std::string& folder,
             bool only_non_empty) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != name) continue;
    std::string& value = args[i + 1];
    if (!value.empty() && value.front() == '-') return;
    if (!only_non_empty || !value.empty()) value = folder;
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string config = Folder("config");
  static const std::string logs = Folder("qvlogs");
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 2);
  // Each argument ends at its NUL: the empty part after the last is none.
  std::vector<std::string> args = fuzz::SplitAtEveryNul(parts[1]);
  if (args.back().empty()) args.pop_back();
  if (args.size() > 16) args.resize(16);
  PointAt(args, "-configfiledir", config, false);
  PointAt(args, "-qvclientlogdir", logs, true);
  const std::string profile = config + "/TravokeClient.ini";
  const std::string before = ProfileText();
  {
    const std::string written = fuzz::WriteScratchFile("config/TravokeClient.ini", before);
    fuzz::Expect(written == profile, "the profile file is in place");
  }
  fuzz::WriteScratchFile("qvlogs/qvclient.log", parts[0]);

  std::string from_log;
  Clnt::GetTerminalIdFromClientLog(logs, from_log);
  fuzz::Expect(from_log == Clnt::TerminalIdFromLogText(parts[0]),
               "the log folder's id is its log's first login line's");

  // A profile folder given empty would be the working folder: not run.
  bool have_folder = false;
  if (Option(args, "-configfiledir", &have_folder).empty() && have_folder) return 0;

  platform::windows::ScriptedPrompts prompts;
  const int status = Clnt::Main(args, prompts);
  fuzz::Expect(status == 0 || status == 1, "the program ends with 0 or 1");
  bool help = false, long_help = false;
  Option(args, "-help", &help);
  Option(args, "--help", &long_help);
  const bool usage = args.empty() || help || long_help;
  fuzz::Expect(prompts.Asked().size() == (usage ? 1u : 0u), "the usage is shown exactly on asking");
  std::string after;
  fuzz::Expect(platform::ReadWholeFile(profile, after).ok(), "the profile file stays");
  if (usage) {
    fuzz::Expect(status == (args.empty() ? 1 : 0), "the usage ends 0 when asked for");
    fuzz::Expect(after == before, "the usage reads and writes nothing");
    return 0;
  }
  fuzz::Expect(status == 1, "no session can succeed here");
  bool have_profile = false;
  const std::string id = Option(args, "-profileid", &have_profile);
  const int32_t n = SafeCLng(id);
  if (!have_folder || !have_profile || n <= 0 || Option(args, "-configfiledir") != config) {
    fuzz::Expect(after == before, "without a profile to run nothing is written");
    return 0;
  }
  // The options in their order, into the profile named (one that the file
  // lacks reads as empty and is written all the same); a value the file
  // refuses ends the run.
  const std::string section = "PROFILE_" + std::to_string(n);
  struct Write {
    std::vector<std::pair<const char*, std::string>> keys;
  };
  std::vector<Write> writes;
  const int32_t port = SafeCLng(Option(args, "-comport"));
  if (port > 0)
    writes.push_back(
        {{{"ClientComPort", std::to_string(port)}, {"ServerComPort", std::to_string(port)}}});
  const std::string terminal_id = Option(args, "-terminalid");
  const std::string merchant_id = Option(args, "-qvmerchantid");
  const std::string client_id = Option(args, "-qvclientid");
  const std::string log_dir = Option(args, "-qvclientlogdir");
  std::string new_id;
  if (!terminal_id.empty())
    new_id = terminal_id;
  else if (!merchant_id.empty() && !client_id.empty())
    new_id = merchant_id + "-" + client_id;
  else if (!log_dir.empty())
    new_id = from_log;
  if (!new_id.empty()) writes.push_back({{{"TerminalID", new_id}}});
  const std::string application = Option(args, "-application");
  if (!application.empty()) writes.push_back({{{"ApplicationID", application}}});

  static const std::string original = fuzz::WriteScratchFile("profile-before.ini", before);
  bool ended = false;
  for (const Write& write : writes) {
    bool storable = true;
    for (const auto& [key, value] : write.keys) storable = storable && Storable(value);
    for (const auto& [key, value] : write.keys) {
      if (!ended && storable)
        fuzz::Expect(Key(profile, section, key) == AsRead(value), "an option is written as given");
      else
        fuzz::Expect(Key(profile, section, key) == Key(original, section, key),
                     "a refused option, and every one after it, writes nothing");
    }
    ended = ended || !storable;
  }
  for (const char* key : {"ProfileName", "PTID", "ServerPortNo1", "Mode", "WorkingFolder"})
    fuzz::Expect(Key(profile, section, key) == Key(original, section, key) &&
                     (n == 1 || Key(profile, "PROFILE_1", key) == Key(original, "PROFILE_1", key)),
                 "the profile's other keys, and other profiles, stay");
  return 0;
}
