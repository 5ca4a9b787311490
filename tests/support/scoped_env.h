// Environment variables set or removed for the life of a scope, so that a
// test neither depends on the caller's environment nor changes it.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when there is no value; the
  // earlier value (or its absence) comes back when the object goes.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
