/*
 * Looks up a logical name first in the map's own entries, which are kept upper-cased under a
 * mutex. If none is found, it reads the named environment variable on each call, so a change to
 * the variable counts from the next lookup.
 */
#include "platform/device_map.h"

#include <algorithm>
#include <cstdlib>

#include "platform/path.h"

namespace platform {
namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// Entries are split on ';' and each at its first '='. An entry without '=' is skipped, and in
// "com1=x;COM1=y" the name COM1 gives x.
std::optional<std::string> FindListEntry(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    const std::string_view entry = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    const size_t eq = entry.find('=');
    if (eq != std::string_view::npos && EqualsNoCase(entry.substr(0, eq), name))
      return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

void DeviceMap::Set(const std::string& name, const std::string& device) {
  std::lock_guard lock(mutex_);
  if (device.empty())
    entries_.erase(Upper(name));
  else
    entries_[Upper(name)] = device;
}

std::string DeviceMap::Find(const std::string& name) const {
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(Upper(name));
    if (it != entries_.end()) return it->second;
  }
  const char* list = std::getenv(variable_);
  if (list == nullptr) return {};
  return FindListEntry(list, name).value_or(std::string());
}

}  // namespace platform
