// What the download session's tests and benchmark share: a profile for a
// session against the simulated download service on this machine (TCP on
// the loopback address, or COM7 for its pseudo-terminal).
#pragma once

#include <string>

#include "download_client/profile/travoke_client_config.h"

namespace travoke {

inline TTravokeClientConfig LoopbackProfile(const std::string& working_folder, int32_t block_size,
                                            int32_t mode) {
  TTravokeClientConfig config;
  config.strWorkingFolder = working_folder;
  config.lOperatingMode = mode;
  config.strPlatformName = "VX520";
  config.strApplicationID = "EFTAPP";
  config.strTerminalId = "T0001";
  config.strEpromID = "EP7";
  config.lBlockSize = block_size;
  config.lMemory = 4096;
  config.strPTid = "PT42";
  config.lConnectAttempts = 1;
  config.lServerConnectTimeout = 2;
  config.lReadPacketTimeout = 2;
  config.lCharTimeout = 2;
  config.lReadPacketAttempts = 2;
  config.lSendPacketAttempts = 3;
  config.strServerIPAddress1 = "127.0.0.1";
  config.iServerComPort = 7;
  config.lServerBaudRate = 115200;
  config.strServerParity = "N";
  config.iServerDatabits = 8;
  config.dServerStopBit = 1;
  return config;
}

}  // namespace travoke
