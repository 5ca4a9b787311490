// A second process for the stores' tests: this test program started again,
// running only the one test that serves as the child's main, which reads its
// arguments (one a line) from an environment variable.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/scoped_env.h"

namespace qvclient::testing {

// Starts the child running `test` ("Suite.Name") with `args` in `variable`;
// its output goes to `output`.
inline bool StartChild(platform::Process& child, const char* variable, const char* test,
                       const std::vector<std::string>& args, const std::string& output) {
  std::string joined;
  for (const auto& a : args) joined += a + "\n";
  testsupport::ScopedEnv env(variable, joined);
  platform::ProcessOptions options;
  options.output_path = output;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return child.Start({self, std::string("--gtest_filter=") + test}, options).ok();
}

// The child's exit code; -2 when it had not ended after two minutes.
inline int FinishChild(platform::Process& child) {
  if (child.Wait(platform::Deadline::In(platform::Millis(120000))) !=
      platform::WaitResult::kEnded) {
    child.Kill();
    return -2;
  }
  return child.ExitCode();
}

inline int RunChild(const char* variable, const char* test, const std::vector<std::string>& args,
                    const std::string& output) {
  platform::Process child;
  if (!StartChild(child, variable, test, args, output)) return -1;
  return FinishChild(child);
}

// The arguments of this process when it is such a child; none otherwise.
inline std::optional<std::vector<std::string>> ChildArgs(const char* variable) {
  const char* args = std::getenv(variable);
  if (args == nullptr) return std::nullopt;
  std::vector<std::string> argv;
  std::istringstream in(args);
  for (std::string a; std::getline(in, a);) argv.push_back(a);
  return argv;
}

}  // namespace qvclient::testing
