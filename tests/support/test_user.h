// A local user of a test's own, for a test that needs a second user: made
// with useradd under a name of the test process's own (a user of that name
// left by an earlier run is taken as it is) and removed with userdel when
// the object goes. Only root can make one: otherwise, or when useradd
// fails, ok() is false and why() says why, and the test skips with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TestUser {
 public:
  // The user "eft<tag><process id>"; `tag` is a few lower-case letters.
  explicit TestUser(std::string_view tag);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // The argument vector that runs `argv` as this user, with its group and
  // no other (through setpriv, never a shell).
  std::vector<std::string> Run(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
  std::string why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

}  // namespace testsupport
