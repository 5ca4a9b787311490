// TConnectionInfo: the named connections to the payment switch of
// "connectioninfo.ini", each with three addresses and their ports and a
// flag that marks a test connection. The configurator's own class, apart
// from the common library's connection settings of the same name.
//
//   [GENERAL]
//   Count=1
//   1=1,Test switch,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002
//
// Fields: test flag ("1" a test connection, any other text a live one),
// name, the three addresses, the three ports (0 where not a number). A
// record of fewer than eight fields is skipped, further fields are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

class TConnectionInfo {
 public:
  static constexpr std::string_view kFileName = "connectioninfo.ini";

  // Reads the file in `strFolder` afresh. 0 after reading, 1 after a
  // failure (as TFuelInfo's, without a message); the records read before
  // it stay.
  int16_t ReadConfiguration(const std::string& strFolder);

  // The number of connections held.
  int32_t lConnectionCount() const { return static_cast<int32_t>(connections_.size()); }
  // Fills the six outputs from the first connection named exactly
  // `strName` and returns 0; 1, the outputs untouched, when none is.
  int16_t GetDetailsByName(const std::string& strName, std::string& strIPAddress1,
                           std::string& strIPAddress2, std::string& strIPAddress3, int32_t& lPort1,
                           int32_t& lPort2, int32_t& lPort3) const;
  // The name of connection `lIndex` (from 0); "" outside the list.
  std::string GetName(int32_t lIndex) const;
  // Whether connection `lIndex` is a test connection; false outside the list.
  bool IsTestMode(int32_t lIndex) const;

 private:
  struct Connection {
    bool test = false;
    std::string name;
    std::string addresses[3];
    int32_t ports[3] = {0, 0, 0};
  };
  std::vector<Connection> connections_;
};

}  // namespace mervascoconfig
