// Tests' writer of offline card configuration files: sections of numbered
// records in the file's INI layout.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qvclient::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;
struct Section {
  std::string name;
  Entries entries;
};

// Records under the keys "1", "2", ...
inline Entries Numbered(std::initializer_list<std::string> records) {
  Entries entries;
  for (const std::string& r : records) entries.emplace_back(std::to_string(entries.size() + 1), r);
  return entries;
}

inline std::string CfgText(const std::vector<Section>& sections) {
  std::string text;
  for (const Section& s : sections) {
    text += "[" + s.name + "]\r\n";
    for (const auto& [key, value] : s.entries) text += key + "=" + value + "\r\n";
    text += "\r\n";
  }
  return text;
}

}  // namespace qvclient::testing
