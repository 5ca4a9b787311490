// The payment client's configuration for the add-in window benchmarks, and
// the add-in's settings pointing at it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "addin/core/addin_state.h"

namespace benchconfig {

// QvClientConfig.ini in `folder`: the switch over plain TCP on loopback, no
// PIN pad of its own, no encryption, no log. `timeouts` are the time-out
// lines of the calls the benchmark makes ("LoginTimeout=10\r\n...").
inline void WriteClientConfig(const std::string& folder, uint16_t switch_port,
                              const std::string& timeouts) {
  std::ofstream out(folder + "/QvClientConfig.ini", std::ios::binary);
  const std::string s = std::to_string(switch_port);
  out << "[OPERATING MODE]\r\nMode=0\r\n"
      << "[TCPIP COMMUNICATIONS]\r\nIPAddress1=127.0.0.1\r\nPortNo1=" << s
      << "\r\nIPAddress2=127.0.0.1\r\nPortNo2=" << s << "\r\nIPAddress3=127.0.0.1\r\nPortNo3=" << s
      << "\r\n[TIMEOUTS AND ATTEMPTS]\r\nConnectTimeout=5\r\nConnectAttempts=1\r\nPingTimeout=5\r\n"
      << timeouts << "[LOG FILE INFO]\r\nFilePath=" << folder
      << "\r\nFileName=QvClient.log\r\nEnabled=FALSE\r\n"
      << "[ENCRYPTION]\r\nType=0\r\nKeyFileLocation=" << folder << "\r\n"
      << "[PROTOCOLVERSION]\r\nTallomaxVersion=4.5\r\n";
}

// The add-in's settings from their reset values, reading the configuration
// WriteClientConfig left in `folder` and logging in as the merchant's
// client with `password`; the caller sets what else its path needs.
inline ccaddin::AddinSettings& UseClientConfig(const std::string& folder,
                                               const std::string& merchant,
                                               const std::string& client,
                                               const std::string& password) {
  ccaddin::AddinSettings& s = ccaddin::CreditCardCommon::Settings();
  s.Reset();
  s.strConfigFileLocation = folder;
  s.strConfigFileName = "QvClientConfig.ini";
  s.strQuorvaneMerchantId = merchant;
  s.strQuorvaneClientId = client;
  s.strQuorvanePassword = password;
  return s;
}

}  // namespace benchconfig
