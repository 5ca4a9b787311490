// Process-level utilities: a critical section shared between processes, the
// list of running processes and their programs, ending processes, the
// priority of the calling process, and running a command with a time-out.
// Results are 0 for success and -1 for failure unless stated otherwise;
// every failure is written to the application log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto_bridge/libcommon/tlist.h"
#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

// --- Critical section shared between processes -----------------------------
// A named lock that serialises work between every process (and thread) that
// uses the same name. It is an advisory lock on a file in a folder private
// to the user; the system frees it when its holder ends. Like a mutex, the
// holding thread may enter again and must leave as often.

struct MultiProcessMutex;
using MultiProcessHandle = MultiProcessMutex*;

// Creates the named section, or opens it when it exists. nullptr on failure.
MultiProcessHandle CreateMultiProcessCriticalSection(const char* name);
int CloseMultiProcessCriticalSection(MultiProcessHandle handle);
// Waits up to two minutes for the section.
int EnterMultiProcessCriticalSection(MultiProcessHandle handle);
int LeaveMultiProcessCriticalSection(MultiProcessHandle handle);
// The file whose lock stands for the section of that name.
std::string MultiProcessLockPath(const std::string& name);

// The calling process needs no extra rights to list or end the processes
// that it may end: always 0.
int AcquireAllPrivileges();

// --- Process list ------------------------------------------------------------

// The process table, open for the listing functions. A function given none
// opens one itself and closes it before returning.
class ProcessLibrary {
 public:
  ProcessLibrary() = default;
  explicit ProcessLibrary(int fd) : fd_(fd) {}
  ~ProcessLibrary();
  ProcessLibrary(ProcessLibrary&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ProcessLibrary& operator=(ProcessLibrary&& other) noexcept;
  ProcessLibrary(const ProcessLibrary&) = delete;
  ProcessLibrary& operator=(const ProcessLibrary&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// An empty object (false) on failure.
ProcessLibrary GetProcessLibrary();

// Fills `ids` (capacity `count` on entry, set to 0 first) with the ids of the
// running processes; `count` becomes the number stored.
int GetProcessIds(uint32_t* ids, uint32_t& count, const ProcessLibrary* module = nullptr);
// The full path of the program that process `process_id` runs.
int GetProcessFilenameEx(uint32_t process_id, TString& path,
                         const ProcessLibrary* module = nullptr);
// Appends the id of every process whose program path, in lower case,
// contains `name` (given in lower case). 0 when `ids` then holds any id.
int FindMatchingProcesses(const TString& name, TList<uint32_t>& ids,
                          const ProcessLibrary* module = nullptr);

// --- Ending processes and priority -------------------------------------------

int KillProcess(uint32_t process_id);
// Ends every other process of the same user running the same program file
// as the calling process.
int KillOtherInstances();
// Sets the priority of the calling process from a setting 0 to 6 (normal,
// idle, below normal, normal, above normal, high, real time), as a nice
// value. Raising it needs privilege.
int SetProcessPriority(int setting);

// --- Running a command -------------------------------------------------------

// Runs the command line (see TProcess) and waits up to `timeout_seconds`
// (0: no limit) for it to end with exit code 0; `output` receives its
// standard output lines joined by LF. A negative time-out starts the command
// and returns 0 at once, capturing nothing when it is -1. A command that
// outlives the time-out is left running.
int RunCommand(const TString& command, int timeout_seconds, TString& output);
int RunCommand(const TString& command, int timeout_seconds);

}  // namespace vanticrypt
