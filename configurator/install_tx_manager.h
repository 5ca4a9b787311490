// TInstallTxManager: stops and starts the Tallomax service of the chip and
// PIN device (the Verifone SC5000) and writes the device's settings into the
// service's database. It never talks to either itself: each operation runs
// one helper program of the Tallomax program folder with an argument
// vector (never through a shell) and waits for it to end, the event pump
// running meanwhile:
//
//   <folder>svccontrol -verb stop|start -name tallomax
//   <folder>executesql -dsn tallomaxdb -command <statement>
//
// The folder is $EFT_TALLOMAX_FOLDER, else the Tallomax program folder. A
// helper's result counts: a start that fails, an exit code other than 0 or
// no end within 120 seconds (the helper is then killed) fail the operation.
//
// Every operation logs to olog (set it first) and catches its own failures:
// strErrorMessage becomes "TInstallTallomax.<operation>() Failed - " and the
// description, the operation's error line is logged and 1 returned.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "common/logging.h"
#include "platform/clock.h"

namespace mervascoconfig {

class TInstallTxManager {
 public:
  static constexpr std::string_view kClassName = "TInstallTallomax";
  // The Tallomax program folder, where the helpers lie, as installed.
  static constexpr std::string_view kTallomaxFolder = "c:\\mervasco\\vireline\\bin\\";
  static constexpr std::string_view kFolderVariable = "EFT_TALLOMAX_FOLDER";
  static constexpr std::string_view kServiceControl = "svccontrol";
  static constexpr std::string_view kExecuteSql = "executesql";
  static constexpr std::string_view kServiceName = "tallomax";
  static constexpr std::string_view kDataSourceName = "tallomaxdb";

  // The log's lines.
  static constexpr std::string_view kAboutToShell = "About to shell [{}]";
  static constexpr std::string_view kStopping = "Stopping Tallomax";
  static constexpr std::string_view kStopped = "Stopping process finished";
  static constexpr std::string_view kStarting = "Starting Tallomax";
  static constexpr std::string_view kStarted = "Starting Tallomax process finished";
  static constexpr std::string_view kConfiguring = "Starting confgiuration of Tallomax database";
  static constexpr std::string_view kConfigured = "Finished configuring Tallomax database";
  static constexpr std::string_view kNoComputerName = "Failed getting computer name";
  static constexpr std::string_view kStopFailed = "Error stopping Tallomax. [{}]";
  static constexpr std::string_view kStartFailed = "Failed starting Tallomax [{}]";
  static constexpr std::string_view kConfigFailed = "Failed configuring Tallomax database [{}]";

  // The command lines as the log shows them: folder, data source, statement.
  static constexpr std::string_view kServiceCommand = "{}svccontrol -verb {} -name tallomax";
  static constexpr std::string_view kSqlCommand =
      "{}executesql -dsn \"tallomaxdb\" -command \"{}\"";
  static constexpr std::string_view kStatement =
      "UPDATE SmartcardReaders_T SET Localhost='{}', DeviceName='{}', Hostname='', "
      "SmartCardReaderType=1, ReaderCapabilities={};";
  // The device's reader capabilities: it reads chip cards only when the
  // cards are swiped on the till, swipes too when not.
  static constexpr int32_t kChipOnly = 4;
  static constexpr int32_t kChipAndSwipe = 6;

  // The descriptions of a failure.
  static constexpr std::string_view kInvalidComPort = "Invalid COM port";
  static constexpr std::string_view kInvalidComputerName = "Invalid computer name";
  static constexpr std::string_view kCannotStart = "Cannot start {} - {}";
  static constexpr std::string_view kExitCode = "{} ended with exit code {}";
  static constexpr std::string_view kNoEnd = "{} did not end within 120 seconds";
  static constexpr std::string_view kCannotWait = "Cannot wait for {} - {}";
  static constexpr platform::Millis kHelperTimeLimit{120000};

  // The computer's name; nothing when it cannot be read.
  using ComputerNameSource = std::function<std::optional<std::string>()>;
  // Runs a helper to its end: nothing when it succeeded, else why not.
  using HelperRunner =
      std::function<std::optional<std::string>(const std::vector<std::string>& argv)>;
  // What tests replace; an empty member is the real one.
  struct Seams {
    ComputerNameSource computer_name;
    HelperRunner run_helper;
  };

  explicit TInstallTxManager(Seams seams = {});

  // The configurator's log; every line goes there. Not owned.
  common::Logging* olog = nullptr;
  // The message of the last failure.
  std::string strErrorMessage;

  // 0, or 1 when the service could not be stopped.
  int32_t StopTallomax();
  // 0, or 1 when the service could not be started.
  int32_t StartTallomax();
  // Writes the computer's name, oReg's COM port and the reader capabilities
  // by oReg's swipe setting into the device row. 0, or 1 when the name
  // cannot be read ("Failed getting computer name", nothing run), a value
  // cannot go into the statement (a COM port other than "COM" and 1 to 3
  // digits, a name of other than letters, digits and "-": nothing run), or
  // the helper fails.
  int32_t ConfigDatabase(const ccaddin::TCcAddinRegistry& oReg);

  // The helpers' folder, normalised, with "/" at its end.
  static std::string HelperFolder();

 private:
  template <typename Body>
  int32_t Operation(std::string_view method, std::string_view failure_line, Body&& body);
  int32_t ServiceCommand(std::string_view method, std::string_view verb,
                         std::string_view failure_line, std::string_view before,
                         std::string_view after);
  void RunHelper(const std::vector<std::string>& argv, const std::string& command_line);
  void Log(std::string_view line);

  Seams seams_;
};

// The computer's name as the Tallomax database knows it: the host name up
// to its first ".", in upper case, at most 15 characters. Nothing when the
// system cannot give it.
std::optional<std::string> LocalComputerName();

// Starts `argv` (never through a shell), waits at most 120 seconds of the
// injectable clock with the event pump running, kills and collects a
// helper that has not ended by then. Nothing when it ended with code 0.
std::optional<std::string> RunHelperProgram(const std::vector<std::string>& argv);

}  // namespace mervascoconfig
