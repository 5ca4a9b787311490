/*
 * Creates a system account for tests and removes it on destruction. RunAccountTool runs useradd or
 * userdel with output discarded and retries while the tool reports the account files' lock as
 * busy. The constructor then reads the account back with getpwnam_r to get its ids and home. RunAs
 * prefixes a command with setpriv using those ids.
 */
#include "tests/support/scoped_user.h"

#include <pwd.h>
#include <unistd.h>

#include <utility>

#include "platform/clock.h"
#include "platform/process.h"

namespace testsupport {

namespace {

constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";
// useradd's and userdel's answer while another program holds the account
// files' lock.
constexpr int kAccountsBusy = 10;
// With the 100 ms sleep between tries, this gives roughly five seconds of waiting on a busy lock
// before giving up.
constexpr int kAccountAttempts = 50;
// The constructor accepts this status as well as 0, so an account that already has the name is
// reused.
constexpr int kUserExists = 9;

// Runs an account tool, waiting for the lock of the account files while
// another holds it; its exit status, or -1.
int RunAccountTool(const std::vector<std::string>& argv) {
  for (int attempt = 0; attempt < kAccountAttempts; ++attempt) {
    platform::Process tool;
    platform::ProcessOptions options;
    options.output_path = "/dev/null";
    options.error_path = "/dev/null";
    if (!tool.Start(argv, options).ok()) return -1;
    const auto waited = tool.Wait(platform::Deadline::In(platform::Millis(30000)));
    // A tool that cannot start, cannot be waited on, or is still running after 30 s is killed and
    // gives -1, with no retry.
    if (!waited.ok() || *waited != platform::WaitResult::kEnded) {
      tool.Kill();
      return -1;
    }
    if (tool.ExitCode() != kAccountsBusy) return tool.ExitCode();
    platform::GetClock().SleepFor(platform::Millis(100));
  }
  // Every attempt found the lock busy, so the caller sees the busy status itself.
  return kAccountsBusy;
}

}  // namespace

ScopedUser::ScopedUser(const std::string& prefix) : name_(prefix + std::to_string(::getpid())) {
  if (::geteuid() != 0) {
    why_ = "only root can make a second user";
    return;
  }
  home_ = "/home/" + name_;
  const int made = RunAccountTool({kUserAdd, "--system", "--no-create-home", "--home-dir", home_,
                                   "--shell", "/usr/sbin/nologin", "--user-group", name_});
  // A reused account also sets made_ below, so the destructor deletes it too.
  if (made != 0 && made != kUserExists) {
    why_ = "useradd " + name_ + " failed with " + std::to_string(made);
    return;
  }
  made_ = true;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name_.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    why_ = "no account " + name_ + " after useradd";
    return;
  }
  uid_ = found->pw_uid;
  gid_ = found->pw_gid;
  // The home comes from the account entry; for a reused account it can differ from the path given
  // to useradd.
  home_ = found->pw_dir;
}

ScopedUser::~ScopedUser() {
  // Only an account that this object made or reused is deleted; userdel's result is ignored.
  if (made_) RunAccountTool({kUserDel, name_});
}

std::vector<std::string> ScopedUser::RunAs(const std::vector<std::string>& argv) const {
  // Example: uid 999, gid 999 and {"/usr/bin/id"} give setpriv --reuid=999 --regid=999
  // --clear-groups -- /usr/bin/id.
  std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  as.insert(as.end(), argv.begin(), argv.end());
  return as;
}

}  // namespace testsupport
