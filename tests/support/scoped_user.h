// A second, unprivileged user for a test that must see what another user
// may or may not do. Only root can make one; a test skips without it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class ScopedUser {
 public:
  // Makes the system user "<prefix><process id>" with useradd (no login
  // shell; its home folder is named "/home/<name>" and not made), so that
  // tests run side by side never share one; a user of that name left by an
  // earlier run is taken as it is. The user is removed with userdel when the
  // object goes. `prefix` is a few letters and dashes.
  explicit ScopedUser(const std::string& prefix);
  ~ScopedUser();
  ScopedUser(const ScopedUser&) = delete;
  ScopedUser& operator=(const ScopedUser&) = delete;

  // False when the user could not be made (not root, no useradd); why() says why.
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // The argument vector that runs `argv` (argv[0] a full path) as this
  // user, with its own group and no other.
  std::vector<std::string> RunAs(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
  std::string home_;
  std::string why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

}  // namespace testsupport
