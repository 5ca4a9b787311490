// Device maps: which device or address a logical name (a port name, a
// printer's device name) stands for. A program sets entries itself, or the
// user gives them in an environment variable as "NAME=device;NAME=device".
// Names match without regard to letter case; the program's entries come
// before the variable's, and the first entry of a name counts.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the first entry named `name` in a "NAME=value;NAME=value"
// list; nothing when there is none.
std::optional<std::string> FindListEntry(std::string_view list, std::string_view name);

class DeviceMap {
 public:
  explicit DeviceMap(const char* variable) : variable_(variable) {}

  // Adds or replaces the entry of `name`; an empty device removes it.
  void Set(const std::string& name, const std::string& device);
  // The device of `name`; empty when it has none.
  std::string Find(const std::string& name) const;

 private:
  const char* variable_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;  // by the name in upper case
};

}  // namespace platform
