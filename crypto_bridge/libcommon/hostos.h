// What the utility library asks of the host: the computer's name, a line
// typed on the console, and environment variables, read from the process or
// from the environments stored in the registry, with %NAME% expansion.
// Functions with a status give 0 or -1 and write failures to the
// application log.
#pragma once

#include <string>

namespace vanticrypt {

// Where an environment variable lives.
enum EnvironmentSource : int {
  kProcessEnvironment = 0,      // the running process
  kUserEnvironment = 1,         // HKEY_CURRENT_USER\Environment
  kMachineEnvironment = 2,      // the machine's stored environment
  kToolIncludeDirectories = 3,  // a development tool's directory lists;
  kToolLibraryDirectories = 4,  // the variable's name is not used for these
  kToolExecutableDirectories = 5,
  kToolSourceDirectories = 6,
};

// The computer's name, read once per process (again after a failure).
void GetLocalComputerName(std::string& out);

// Reads a line typed on the console without echo, writing each key back,
// or "*" in its place when `masked`; ends at carriage return, line feed or
// the end of the input. The descriptors default to standard input and output.
void ReadConsoleLine(std::string& out, bool masked);
void ReadConsoleLine(std::string& out, bool masked, int input_fd, int output_fd);

// Reads a variable; with `expand`, %NAME% references are replaced by the
// process's variables. -1 when the value is unset or empty.
int GetAnEnvironmentVariable(const std::string& name, std::string& value, int source, bool expand);
// Sets a variable, or with `append` adds to its value with a ";" between.
// An empty result removes a stored variable.
int SetAnEnvironmentVariable(const std::string& name, const std::string& value, int target,
                             bool append, bool expandable);
// The full registry name of a stored variable (sources 1 to 6).
int GetEnvironmentVariableKey(int source, const std::string& name, std::string& key);

}  // namespace vanticrypt
