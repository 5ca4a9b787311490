// TravokeClnt: the download client's main module. Started with options it
// runs one download session for one stored profile, unattended, and ends;
// it also holds the process-wide objects the windows share and the small
// routines they use (the downloaded script's runner, the folder changes,
// the terminal id from the payment client's log, a control's enabled look).
//
// Command line (names match whole arguments only):
//   -configfiledir <folder>  the folder of TravokeClient.ini (required)
//   -profileid <n>           the profile to run, n > 0 (required)
//   -comport <n>             written as both COM ports of the profile (n > 0)
//   -terminalid <text>       written as the profile's terminal id; else
//   -qvmerchantid <m> -qvclientid <c>   "m-c"; else
//   -qvclientlogdir <folder> the id of the payment client's newest log there
//   -application <text>      written as the profile's application
//   -help                    the usage, nothing read or written
//
// The downloaded script runs only when its SHA-256 is listed in section
// "SCRIPTS" of TravokeClient.ini under the keys "1", "2", ...; it runs as
// the argument vector "Interpreter" (default /bin/sh) and its path, in the
// download folder, and is killed after "WaitSeconds" (default 300).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/qvclient_log.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/travoke_conversions.h"
#include "download_client/protocol/travoke_protocol.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke::TravokeClnt {

inline constexpr const char* kProgramTitle = "TravokeClient";
inline constexpr const char* kScriptsSection = "SCRIPTS";
inline constexpr const char* kInterpreterKey = "Interpreter";
inline constexpr const char* kWaitSecondsKey = "WaitSeconds";
inline constexpr const char* kDefaultInterpreter = "/bin/sh";
inline constexpr int32_t kDefaultWaitSeconds = 300;

// The process-wide objects, one of each per process.
struct ProcessObjects {
  std::unique_ptr<TTravokeClientConfig> oConfig;
  std::unique_ptr<TTravokeProtocol> oProtocol;
  int32_t lProfileId = -1;  // -1: none chosen, or a new profile not yet saved
  bool bProfileSaved = false;
  std::string strFolder;
  std::string strFolderCaption;
  // The folder of TravokeClient.ini of the profile in use.
  std::string strConfigFileDir;
};

// The one accessor of the process-wide objects.
ProcessObjects& State();

// Runs the program with its arguments (without the program's name); usage
// boxes go to `prompts`. Returns the exit status: 0 after a successful
// session or the usage, 1 otherwise. Without arguments the program shows its
// main window instead (travokeclient_main.cpp); here that is the usage and 1.
int Main(std::span<const std::string> args, platform::windows::PromptService& prompts);
// The usage box.
void ShowUsage(platform::windows::PromptService& prompts);
std::string UsageText();

// Runs the downloaded script of the profile in State().oConfig from the
// session's base folder.
void RunDownloadedScript(const std::string& strBaseFolder);
// 0 done, 1 failed (an error line in `olog`).
int32_t ChangeDriveToBaseFolderDrive(const std::string& strFolder, common::TQVClientLog& olog);
int32_t ChangeDirectory(const std::string& strFolder, common::TQVClientLog& olog);

// The terminal id (merchant id, "-", client id) of the first login line of
// the payment client's newest log in the folder; empty when none is found,
// and when the newest is not a regular file (a FIFO or device planted there
// is refused without waiting on it).
void GetTerminalIdFromClientLog(const std::string& strLogFolder, std::string& strTerminalId);
// The same over the text of one log: the first login line's id, or empty.
std::string TerminalIdFromLogText(const std::string& text);

// Enables or disables a text box or combo box and paints its background.
void SetControlEnabled(bool bEnable, platform::forms::Control& ctl);

}  // namespace travoke::TravokeClnt
