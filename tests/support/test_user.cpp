/*
 * Creates a per-process system user for a test and deletes it afterwards. Status runs one command
 * with output discarded and returns its exit code. StatusAfterLocks repeats the command every 50
 * ms for up to 20 s while that code means the user files were locked. The constructor runs useradd
 * and the destructor runs userdel through StatusAfterLocks. Run wraps a command in setpriv with
 * the user's ids.
 */
#include "tests/support/test_user.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/event_pump.h"
#include "platform/process.h"

namespace testsupport {

namespace {

// The constructor accepts this status as well as 0, so a leftover user of the same name is reused
// and later deleted.
constexpr int kNameInUse = 9;
// useradd and userdel fail with these while another one holds the lock of
// the user files: tried again for a while.
constexpr int kCannotUpdatePasswd = 1;
constexpr int kCannotUpdateGroup = 10;
constexpr platform::Millis kLockWait{20000};
constexpr platform::Millis kRetryAfter{50};

// Runs `argv` with its output dropped; its exit status, or -1.
int Status(const std::vector<std::string>& argv) {
  platform::Process process;
  platform::ProcessOptions options;
  options.output_path = "/dev/null";
  options.error_path = "/dev/null";
  if (!process.Start(argv, options).ok()) return -1;
  // The wait's result is ignored; Ended tells whether the process finished within 30 s, and if not
  // it is killed and -1 is returned.
  process.Wait(platform::Deadline::In(platform::Millis(30000)));
  if (!process.Ended()) {
    process.Kill();
    return -1;
  }
  return process.ExitCode();
}

// Runs `argv` again while the user files are locked.
int StatusAfterLocks(const std::vector<std::string>& argv) {
  const platform::Deadline deadline = platform::Deadline::In(kLockWait);
  for (;;) {
    const int status = Status(argv);
    // Any other status, including 0 and -1, returns at once; a lock status seen after the deadline
    // is returned as it is.
    if ((status != kCannotUpdatePasswd && status != kCannotUpdateGroup) || deadline.Expired())
      return status;
    platform::PumpFor(kRetryAfter);
  }
}

}  // namespace

TestUser::TestUser(std::string_view tag)
    : name_("eft" + std::string(tag) + std::to_string(::getpid())) {
  if (::geteuid() != 0) {
    why_ = "only root can make a second user";
    return;
  }
  const int status = StatusAfterLocks({"useradd", "--system", "--no-create-home", "--user-group",
                                       "--shell", "/usr/sbin/nologin", name_});
  if (status != 0 && status != kNameInUse) {
    why_ = "useradd " + name_ + " exited " + std::to_string(status);
    return;
  }
  // made_ is set before the lookup, so the destructor deletes the user even if the lookup fails.
  made_ = true;
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwnam_r(name_.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    why_ = "no user " + name_ + " after useradd";
    return;
  }
  // On success getpwnam_r points found at entry, so entry holds the record.
  uid_ = entry.pw_uid;
  gid_ = entry.pw_gid;
}

TestUser::~TestUser() {
  // The result is ignored, and userdel is retried under the same lock rules as useradd.
  if (made_) StatusAfterLocks({"userdel", name_});
}

std::vector<std::string> TestUser::Run(const std::vector<std::string>& argv) const {
  std::vector<std::string> as{"setpriv", "--reuid=" + std::to_string(uid_),
                              "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  as.insert(as.end(), argv.begin(), argv.end());
  return as;
}

}  // namespace testsupport
