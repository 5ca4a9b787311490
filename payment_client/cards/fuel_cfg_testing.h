// Tests' writer of fuel configuration files: each file from its lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace qvclient::testing {

// File name ("cr.csv", ...) to its lines; a file not named is not written.
using FuelFiles = std::map<std::string, std::vector<std::string>>;

inline void WriteFuelFiles(const std::string& folder, const FuelFiles& files) {
  for (const auto& [name, lines] : files) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    testsupport::WriteText(folder + "/" + name, text);
  }
}

}  // namespace qvclient::testing
