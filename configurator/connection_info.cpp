/*
 * Loads named connections from a list file in a given folder and answers lookups by name or by
 * index. ReadConfiguration must run first, because the other methods only read what it stored.
 */
#include "configurator/connection_info.h"

#include "common/mervasco_string.h"
#include "configurator/list_file.h"

namespace mervascoconfig {

int16_t TConnectionInfo::ReadConfiguration(const std::string& strFolder) {
  // Cleared first, so a second read replaces the earlier rows instead of adding to them.
  connections_.clear();
  try {
    // Each row has 8 fields: the test flag, the name, three addresses, then three ports.
    ReadListFile(strFolder, kFileName, 8, [this](const std::vector<std::string>& fields) {
      Connection c;
      // Only the exact text "1" marks a test connection.
      c.test = fields[0] == "1";
      c.name = fields[1];
      for (size_t i = 0; i < 3; ++i) {
        c.addresses[i] = fields[2 + i];
        // Ports are converted with SafeCLng, from field 5 for port 0 up to field 7 for port 2.
        c.ports[i] = common::MervascoString::SafeCLng(fields[5 + i]);
      }
      connections_.push_back(std::move(c));
    });
    return 0;
  } catch (...) {
    return 1;
  }
}

int16_t TConnectionInfo::GetDetailsByName(const std::string& strName, std::string& strIPAddress1,
                                          std::string& strIPAddress2, std::string& strIPAddress3,
                                          int32_t& lPort1, int32_t& lPort2, int32_t& lPort3) const {
  for (const Connection& c : connections_) {
    // Names compare exactly; if names repeat, the first row with the name wins.
    if (c.name != strName) continue;
    strIPAddress1 = c.addresses[0];
    strIPAddress2 = c.addresses[1];
    strIPAddress3 = c.addresses[2];
    lPort1 = c.ports[0];
    lPort2 = c.ports[1];
    lPort3 = c.ports[2];
    return 0;
  }
  // With no match the result is 1 and the outputs keep their previous values.
  return 1;
}

std::string TConnectionInfo::GetName(int32_t lIndex) const {
  // An index outside the range of lConnectionCount gives an empty name.
  if (lIndex < 0 || lIndex >= lConnectionCount()) return std::string();
  return connections_[static_cast<size_t>(lIndex)].name;
}

bool TConnectionInfo::IsTestMode(int32_t lIndex) const {
  if (lIndex < 0 || lIndex >= lConnectionCount()) return false;
  return connections_[static_cast<size_t>(lIndex)].test;
}

}  // namespace mervascoconfig
