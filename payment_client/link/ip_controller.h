// Switch address fallback. When the first switch address fails and the
// client connects to the second or third, that address is remembered in the
// section "IP FALLBACK" of the client's configuration file and tried first
// on the following connections, until a set number of transactions has been
// confirmed over it; then the first address is tried first again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/connection_info.h"
#include "common/kv_ini_file.h"

namespace qvclient {

class TQvClientIPController {
 public:
  static constexpr const char* kSection = "IP FALLBACK";
  static constexpr const char* kEnabledKey = "Enabled";
  static constexpr const char* kMaxTransactionsKey = "MaxTransactions";
  static constexpr const char* kCountKey = "CurrentTransactionCount";
  static constexpr const char* kAddressKey = "IPAddress";
  static constexpr const char* kEnabledValue = "TRUE";
  static constexpr int32_t kReadBufferSize = 10000;

  // Sets the controller up for one start of the switch link. A server index
  // without the force flag makes that server the only address and turns the
  // fallback off; with the flag the named server is recorded as the
  // fallback address. Always 0.
  int32_t InitialiseController(const std::string& strFirstIP, const std::string& strSecondIP,
                               const std::string& strThirdIP, int32_t lFirstPort,
                               int32_t lSecondPort, int32_t lThirdPort,
                               const std::string& strConfigFileLoc,
                               const std::string& strConfigFileName, int32_t lConnectionIndex,
                               bool bForceIndex);
  // Writes the three addresses and ports in the order to try.
  void GetConnectionDetails(common::TConnectionInfo& oConnInfo);
  // Records the address that answered.
  void SetConnectionDetails(const std::string& address);
  // Counts one confirmed transaction over a fallback address.
  void IncrementFallbackCounter();
  // Forgets the fallback address.
  void ResetFallbackSettings();

 private:
  struct Server {
    std::string address;
    int32_t port = 0;
  };
  template <typename Body>
  void Quietly(Body&& body);
  void ResetNow();
  // Writes values of the section together: all of them or none.
  void Write(std::initializer_list<std::pair<const char*, std::string>> values);
  std::string Read(const char* key);

  Server servers_[3];
  common::TKvIniFile ini_;
  bool enabled_ = false;
  int32_t max_transactions_ = 0;
  int32_t count_ = 0;
  std::string fallback_address_;
  std::string last_connected_;
};

}  // namespace qvclient
