#include "tests/support/scoped_user.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"

namespace testsupport {

namespace {

constexpr int kUserExists = 9;  // useradd's exit status for a name in use

// Runs a user-administration command; its exit status, or -1.
int Run(const std::vector<std::string>& argv) {
  platform::Process process;
  platform::ProcessOptions options;
  options.output_path = "/dev/null";
  options.error_path = "/dev/null";
  if (!process.Start(argv, options).ok()) return -1;
  const auto waited = process.Wait(platform::Deadline::In(platform::Millis(30000)));
  if (!waited.ok() || *waited != platform::WaitResult::kEnded) {
    process.Kill();
    return -1;
  }
  return process.ExitCode();
}

}  // namespace

ScopedUser::ScopedUser(std::string name) : name_(std::move(name)) {
  if (::geteuid() != 0) {
    why_ = "only root can make a second user";
    return;
  }
  const int made = Run({"useradd", "--system", "--no-create-home", "--user-group", "--shell",
                        "/usr/sbin/nologin", name_});
  if (made != 0 && made != kUserExists) {
    why_ = "useradd " + name_ + " failed";
    return;
  }
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) {
    why_ = "no user " + name_ + " after useradd";
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  ok_ = true;
}

ScopedUser::~ScopedUser() {
  if (ok_) Run({"userdel", name_});
}

std::vector<std::string> ScopedUser::RunAs(const std::vector<std::string>& argv) const {
  std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  as.insert(as.end(), argv.begin(), argv.end());
  return as;
}

}  // namespace testsupport
