// Several values of one INI file written together: the configurator's jobs
// edit a group of keys of a file another program reads, and the group goes
// in one replace of the file under the INI engine's lock, or not at all.
// Every other line of the file stays as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

struct IniValue {
  std::string_view section;
  std::string_view key;
  std::string value;
};

// Writes `values`, in their order, into `file_name` in `folder` (which
// ends in a separator). Empty when written; otherwise the text
// "Failed writing <folder><file_name>" (nothing written). A file spelled
// in another letter case is the one edited; a missing one is created.
std::string WriteIniValues(const std::string& folder, const std::string& file_name,
                           const std::vector<IniValue>& values);

}  // namespace mervascoconfig
