/*
 * Starts a command line through platform::Process and reports on it. The constructor optionally
 * makes two empty temporary files for the child's standard output and error, turns the command
 * into an argument vector and starts it; Wait reads the files back once the program has ended, and
 * the destructor deletes them. The interpreter used for script commands is a process-wide string
 * read and written only under g_interpreter_mutex.
 */
#include "crypto_bridge/libcommon/tprocess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/textutils.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace vanticrypt {

namespace {

constexpr char kBatchSuffix[] = ".bat";
constexpr char kDefaultBatchInterpreter[] = "/bin/sh";
// mkostemp replaces the trailing six X characters in place, so the pattern must end with them.
constexpr char kTempNamePattern[] = "tprocess-XXXXXX";

constexpr char kNotRunning[] = "Process not running.";
constexpr char kOutputNotDeleted[] = "Failed deleting temporary output file.";
constexpr char kErrorNotDeleted[] = "Failed deleting temporary error file.";
constexpr char kCreateFile[] = "CreateFile";
constexpr char kCreateProcess[] = "CreateProcess";
constexpr char kWaitForSingleObject[] = "WaitForSingleObject";
constexpr char kTerminateProcess[] = "TerminateProcess";

std::mutex g_interpreter_mutex;
std::string& Interpreter() {
  // Allocated once and never deleted, so it stays usable even during static destruction.
  static auto* program = new std::string(kDefaultBatchInterpreter);
  return *program;
}

// A new empty file of our own in the temporary folder; empty on failure.
std::string MakeTempFile() {
  std::string path = platform::JoinPath(platform::TempFolder(), kTempNamePattern);
  // O_CLOEXEC keeps the descriptor out of child programs; it is closed at once and only the name
  // is kept, since the child is handed the path.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

// The file's lines joined by LF, without one after the last line.
void ReadJoinedLines(const std::string& path, TString& lines) {
  std::string text;
  if (!platform::ReadWholeFile(path, text).ok()) return;
  // Only one trailing LF is dropped, so "a\nb\n" becomes "a\nb"; on a read failure `lines` is left
  // as it was.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  lines.Assign(text.data(), static_cast<uint32_t>(text.size()));
}

void DeleteTempFile(const std::string& path, const char* failure_text) {
  // An empty name means the file was never made; a file already gone (ENOENT) is not reported.
  if (path.empty()) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) VC_LOG(LOG_ERROR, 0, "%s", failure_text);
}

// The argument vector of a command line; Windows paths in the program (or
// script) name are mapped to Linux ones.
std::vector<std::string> ArgumentsOf(const TString& command) {
  std::vector<std::string> argv = platform::SplitCommandLine(command.GetData());
  if (!argv.empty()) argv[0] = platform::NormalisePath(argv[0]);
  // The batch test runs on the original line, and the interpreter goes in front of the script
  // path: "run.bat x" becomes the interpreter, the normalised run.bat, then x.
  if (IsBatchFile(command)) argv.insert(argv.begin(), BatchInterpreter());
  return argv;
}

}  // namespace

bool IsBatchFile(const TString& command) {
  std::string first;
  GetFirstWord(command.GetData(), first);
  return TString(first.c_str()).ToLower().Ends(kBatchSuffix);
}

void SetBatchInterpreter(const std::string& program) {
  std::lock_guard lock(g_interpreter_mutex);
  Interpreter() = program.empty() ? std::string(kDefaultBatchInterpreter) : program;
}

std::string BatchInterpreter() {
  std::lock_guard lock(g_interpreter_mutex);
  // Returned as a copy, so the caller holds nothing a later SetBatchInterpreter could change.
  return Interpreter();
}

// On every failure path running_ stays false, which makes Wait return 2 and Terminate -1; a
// temporary file already made is still deleted by the destructor.
TProcess::TProcess(const TString& command, bool capture) : capture_(capture) {
  platform::ProcessOptions options;
  if (capture_) {
    output_filename_ = MakeTempFile();
    if (output_filename_.empty()) {
      VC_LOG_API_FAILURE(kCreateFile);
      return;
    }
    error_filename_ = MakeTempFile();
    if (error_filename_.empty()) {
      VC_LOG_API_FAILURE(kCreateFile);
      return;
    }
    options.output_path = output_filename_;
    options.error_path = error_filename_;
  }
  if (const platform::Status s = process_.Start(ArgumentsOf(command), options); !s.ok()) {
    VC_LOG_API_ERROR(kCreateProcess, s.code());
    return;
  }
  running_ = true;
}

TProcess::~TProcess() {
  if (capture_) {
    DeleteTempFile(output_filename_, kOutputNotDeleted);
    DeleteTempFile(error_filename_, kErrorNotDeleted);
  }
}

int TProcess::Wait(uint32_t timeout_ms, TString& output, TString& errors, uint32_t& exit_code) {
  // Both outputs are cleared first, so no earlier text survives a timeout or failure; exit_code is
  // written only when 1 is returned.
  output.Reset();
  errors.Reset();
  if (!running_) {
    VC_LOG(LOG_ERROR, 0, "%s", kNotRunning);
    return 2;
  }
  const platform::Deadline deadline = timeout_ms == kWaitInfinite
                                          ? platform::Deadline::Never()
                                          : platform::Deadline::In(platform::Millis(timeout_ms));
  const platform::Result<platform::WaitResult> waited = process_.Wait(deadline);
  if (!waited.ok()) {
    VC_LOG_API_ERROR(kWaitForSingleObject, waited.status().code());
    return 2;
  }
  // Still running: the outputs stay empty and the files are read on a later call.
  if (*waited == platform::WaitResult::kTimedOut) return 0;
  if (capture_) {
    ReadJoinedLines(output_filename_, output);
    ReadJoinedLines(error_filename_, errors);
  }
  exit_code = static_cast<uint32_t>(process_.ExitCode());
  return 1;
}

int TProcess::Terminate() {
  // running_ stays true after the program ended, so a later call reaches Kill and the failure is
  // the platform's.
  if (!running_) {
    VC_LOG(LOG_ERROR, 0, "%s", kNotRunning);
    return -1;
  }
  if (const platform::Status s = process_.Kill(); !s.ok()) {
    VC_LOG_API_ERROR(kTerminateProcess, s.code());
    return -1;
  }
  return 0;
}

}  // namespace vanticrypt
