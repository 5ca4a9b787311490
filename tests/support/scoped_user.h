// A local user of a test's own, for tests that need a user id other than
// root's and ours (files, folders and links that another user owns). Made
// with useradd (a system user without home or login) when missing, another
// test having made it first is fine, and removed with userdel when the
// object goes, by the object that made it. Only root can do that: elsewhere
// ok() is false and Reason() says why, for GTEST_SKIP.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class ScopedUser {
 public:
  // `name`: unique to the tests that use it.
  explicit ScopedUser(std::string name);
  ~ScopedUser();
  ScopedUser(const ScopedUser&) = delete;
  ScopedUser& operator=(const ScopedUser&) = delete;

  bool ok() const { return ok_; }
  const std::string& Reason() const { return reason_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  bool Find();

  std::string name_;
  bool ok_ = false;
  bool made_ = false;
  std::string reason_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace testsupport
