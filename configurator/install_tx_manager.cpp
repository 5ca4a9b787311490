/*
 * Runs the service-control and SQL helper programs for TInstallTxManager and turns their outcome
 * into log lines, strErrorMessage and a 0 or 1 result. Each public operation runs inside
 * Operation, which converts any thrown failure into the message and a logged failure line. Inside
 * it, RunHelper logs the command line and throws when the run_helper seam reports a reason.
 * ConfigDatabase checks the computer name and COM port before it builds the statement.
 */
#include "configurator/install_tx_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/failure.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/process.h"

namespace mervascoconfig {

namespace {

// What the NetBIOS name of a computer holds at most.
constexpr size_t kComputerNameLength = 15;
// How long a killed helper may take to be collected.
constexpr platform::Millis kCollectTime{10000};

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// "COM" and one to three digits.
bool IsComPort(std::string_view port) {
  // A length of 4 to 6 allows 1 to 3 digits after "COM", and the prefix check is case-sensitive.
  // For example, "COM12" (5 characters) passes, while "COM1234" (7) and "com1" fail.
  if (port.size() < 4 || port.size() > 6 || !port.starts_with("COM")) return false;
  return std::all_of(port.begin() + 3, port.end(), IsAsciiDigit);
}

bool IsComputerName(std::string_view name) {
  // Empty names are refused, and only ASCII letters, digits and '-' pass, so an apostrophe or a
  // blank fails.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-';
  });
}

// A value inside an SQL text literal: its apostrophes doubled.
std::string SqlText(std::string_view value) {
  // Doubling keeps the value inside its quoted literal; for example, O'Neil becomes O''Neil.
  std::string text;
  for (char c : value) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text;
}

// The system's text for an errno value.
std::string SystemText(int error) {
  return platform::Status::PosixError("", error).ToString();
}

}  // namespace

std::optional<std::string> LocalComputerName() {
  char buffer[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if
  // gethostname truncates it.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  std::string name(buffer);
  // When there is no dot, find gives npos and substr keeps the whole name. For example,
  // till01.shop.local becomes till01, then TILL01 after the loop below.
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name.size() > kComputerNameLength) name.resize(kComputerNameLength);
  return name;
}

std::optional<std::string> RunHelperProgram(const std::vector<std::string>& argv) {
  // The program's base name labels every failure text below; at(0) throws on an empty argv.
  const std::string program = platform::BaseName(argv.at(0));
  platform::Process helper;
  const platform::Status started = helper.Start(argv);
  if (!started.ok())
    return platform::FormatText(TInstallTxManager::kCannotStart, program,
                                SystemText(started.code()));
  const auto waited = helper.Wait(platform::Deadline::In(TInstallTxManager::kHelperTimeLimit));
  // A failed wait and a time-out both lead to the kill and the collecting wait that follow.
  if (!waited.ok() || *waited == platform::WaitResult::kTimedOut) {
    // Killed and collected; one that still lingers is collected later.
    helper.Kill();
    helper.Wait(platform::Deadline::In(kCollectTime));
    // Tested on the first wait's result, so a wait error is reported instead of the time-out.
    if (!waited.ok())
      return platform::FormatText(TInstallTxManager::kCannotWait, program,
                                  waited.status().ToString());
    return platform::FormatText(TInstallTxManager::kNoEnd, program);
  }
  // Reached only when the helper ended. Exit code 3, for example, gives "svccontrol ended with
  // exit code 3".
  if (helper.ExitCode() != 0)
    return platform::FormatText(TInstallTxManager::kExitCode, program, helper.ExitCode());
  return std::nullopt;
}

TInstallTxManager::TInstallTxManager(Seams seams) : seams_(std::move(seams)) {
  // Empty seams are filled here, so the operations call them without checking.
  if (!seams_.computer_name) seams_.computer_name = LocalComputerName;
  if (!seams_.run_helper) seams_.run_helper = RunHelperProgram;
}

std::string TInstallTxManager::HelperFolder() {
  // An unset or empty variable falls back to the built-in folder. Either one is normalised and
  // gets a trailing separator, so a setting without one gains it.
  const char* setting = std::getenv(std::string(kFolderVariable).c_str());
  const std::string_view folder =
      setting != nullptr && *setting != '\0' ? std::string_view(setting) : kTallomaxFolder;
  return platform::AddTrailingSeparator(platform::NormalisePath(folder));
}

void TInstallTxManager::Log(std::string_view line) {
  if (olog != nullptr) olog->Logit(std::string(line));
}

template <typename Body>
int32_t TInstallTxManager::Operation(std::string_view method, std::string_view failure_line,
                                     Body&& body) {
  // Catches everything the body throws, so no failure leaves a public operation. The message is
  // stored first, then formatted into failure_line.
  try {
    return body();
  } catch (...) {
    strErrorMessage =
        common::FailureText(kClassName, method, common::CurrentExceptionDescription());
    Log(platform::FormatText(failure_line, strErrorMessage));
    return 1;
  }
}

void TInstallTxManager::RunHelper(const std::vector<std::string>& argv,
                                  const std::string& command_line) {
  Log(platform::FormatText(kAboutToShell, command_line));
  // The seam's reason becomes the exception description that Operation puts after "Failed - ".
  if (const auto failure = seams_.run_helper(argv)) throw common::RuntimeFailure(*failure);
}

int32_t TInstallTxManager::ServiceCommand(std::string_view method, std::string_view verb,
                                          std::string_view failure_line, std::string_view before,
                                          std::string_view after) {
  // The before line is logged first; the after line only once the helper succeeded. A failure
  // therefore logs the before line, the command and the failure line.
  return Operation(method, failure_line, [&] {
    Log(before);
    const std::string folder = HelperFolder();
    RunHelper({folder + std::string(kServiceControl), "-verb", std::string(verb), "-name",
               std::string(kServiceName)},
              platform::FormatText(kServiceCommand, folder, verb));
    Log(after);
    return int32_t{0};
  });
}

int32_t TInstallTxManager::StopTallomax() {
  return ServiceCommand("StopTallomax", "stop", kStopFailed, kStopping, kStopped);
}

int32_t TInstallTxManager::StartTallomax() {
  return ServiceCommand("StartTallomax", "start", kStartFailed, kStarting, kStarted);
}

int32_t TInstallTxManager::ConfigDatabase(const ccaddin::TCcAddinRegistry& oReg) {
  return Operation("ConfigDatabase", kConfigFailed, [&] {
    Log(kConfiguring);
    const std::optional<std::string> computer = seams_.computer_name();
    // Returns 1 directly instead of throwing. strErrorMessage then holds the bare text without the
    // class prefix, and no failure line is logged.
    if (!computer) {
      Log(kNoComputerName);
      strErrorMessage = kNoComputerName;
      return int32_t{1};
    }
    // Checked before anything runs: neither value may change the statement.
    if (!IsComputerName(*computer)) throw common::RuntimeFailure(std::string(kInvalidComputerName));
    // The name is checked before the port, so when both are bad the name is reported.
    if (!IsComPort(oReg.strComPort)) throw common::RuntimeFailure(std::string(kInvalidComPort));
    // A true bExternalSwipe selects 4 (chip only), and false selects 6.
    const std::string statement =
        platform::FormatText(kStatement, SqlText(*computer), SqlText(oReg.strComPort),
                             oReg.bExternalSwipe ? kChipOnly : kChipAndSwipe);
    const std::string folder = HelperFolder();
    RunHelper({folder + std::string(kExecuteSql), "-dsn", std::string(kDataSourceName), "-command",
               statement},
              platform::FormatText(kSqlCommand, folder, statement));
    Log(kConfigured);
    return int32_t{0};
  });
}

}  // namespace mervascoconfig
