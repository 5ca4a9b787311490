#include "tests/support/scoped_user.h"

#include <pwd.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/process.h"

namespace testsupport {

namespace {

// Runs a user-administration tool; its exit code, or -1 when it did not run.
int RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {
      ::access(("/usr/sbin/" + tool).c_str(), X_OK) == 0 ? "/usr/sbin/" + tool : tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::Process process;
  platform::ProcessOptions options;
  options.output_path = "/dev/null";
  options.error_path = "/dev/null";
  if (!process.Start(argv, options).ok()) return -1;
  const auto waited = process.Wait(platform::Deadline::In(platform::Millis(60000)));
  if (!waited.ok() || *waited != platform::WaitResult::kEnded) {
    process.Kill();
    return -1;
  }
  return process.ExitCode();
}

}  // namespace

ScopedUser::ScopedUser(std::string name) : name_(std::move(name)) {
  if (::geteuid() != 0) {
    reason_ = "a second user can be made only by root";
    return;
  }
  if (Find()) return;
  // 9: the name exists, another test made it meanwhile.
  const int made =
      RunTool("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_});
  made_ = made == 0;
  if (!Find()) reason_ = "useradd " + name_ + " failed (" + std::to_string(made) + ")";
}

ScopedUser::~ScopedUser() {
  if (made_) RunTool("userdel", {name_});
}

bool ScopedUser::Find() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name_.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  uid_ = found->pw_uid;
  gid_ = found->pw_gid;
  ok_ = uid_ != 0 && uid_ != ::geteuid();
  if (!ok_) reason_ = name_ + " is root or ourselves";
  return true;
}

}  // namespace testsupport
