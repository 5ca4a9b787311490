// The settings of one link, serial or TCP, from the code that reads the
// configuration to the code that opens and drives the link. Plain values:
// every field starts empty, 0 or false, and nothing is checked here; a link
// reads only the fields of its kind. Codes outside the tables below are
// stored as given (the serial driver decides what they mean).
#pragma once

#include <cstdint>
#include <string>

namespace common {

struct TConnectionInfo {
  // lParity
  static constexpr int32_t kParityEven = 0;
  static constexpr int32_t kParityOdd = 1;
  static constexpr int32_t kParityNone = 2;
  static constexpr int32_t kParitySpace = 3;
  static constexpr int32_t kParityMark = 4;
  // lDatabits: 0 to 4 for 4 to 8 data bits
  static constexpr int32_t kDatabits4 = 0;
  static constexpr int32_t kDatabits5 = 1;
  static constexpr int32_t kDatabits6 = 2;
  static constexpr int32_t kDatabits7 = 3;
  static constexpr int32_t kDatabits8 = 4;
  // lStopbit
  static constexpr int32_t kStopbitsOne = 0;
  static constexpr int32_t kStopbitsOneAndHalf = 1;
  static constexpr int32_t kStopbitsTwo = 2;
  // lFlowControl. The configuration files and the serial settings dialog
  // number flow control differently (0 none, 1 XON/XOFF, 2 hardware); the
  // code that fills this object translates.
  static constexpr int32_t kFlowNone = 0;
  static constexpr int32_t kFlowRtsCts = 1;
  static constexpr int32_t kFlowDtrDsr = 2;
  static constexpr int32_t kFlowXonXoff = 3;

  std::string strComPort;  // "COM" and the port number
  int32_t lBaudRate = 0;
  int32_t lParity = 0;
  int32_t lDatabits = 0;
  int32_t lStopbit = 0;
  int32_t lFlowControl = 0;
  std::string strIPAddress1;  // dotted address or host name
  std::string strIPAddress2;  // empty: the first address
  std::string strIPAddress3;  // empty: the first address
  int32_t lIPPortNo1 = 0;
  int32_t lIPPortNo2 = 0;
  int32_t lIPPortNo3 = 0;
  int32_t lConnectionAttempts = 0;  // below 1 is rejected by the links
  int32_t lConnectTimeout = 0;      // seconds
  int32_t lSendAttempts = 0;        // per framed packet, serial link
  int32_t lReadAttempts = 0;        // per framed packet, serial link
  bool bDelayPackets = false;       // the serial link expects delay packets
  int32_t lAckTimeout = 0;          // seconds, serial link
  bool bBlockedSocket = false;      // TCP connections in blocking mode
  int32_t lMaxReadTimeout = 0;      // seconds, overall limit for a response
  bool bIpToSerial = false;         // TCP link with the serial framing

  // An empty second or third address stands for the first: it is given the
  // first address and port.
  void FillEmptyAddresses() {
    if (strIPAddress2.empty()) {
      strIPAddress2 = strIPAddress1;
      lIPPortNo2 = lIPPortNo1;
    }
    if (strIPAddress3.empty()) {
      strIPAddress3 = strIPAddress1;
      lIPPortNo3 = lIPPortNo1;
    }
  }
  // The address and port of connection attempt `attempt` (from 1): the
  // three in turn, 1, 2, 3, 1, ...
  const std::string& AddressForAttempt(int32_t attempt) const {
    const int32_t which = attempt % 3;
    return which == 1 ? strIPAddress1 : which == 2 ? strIPAddress2 : strIPAddress3;
  }
  int32_t PortForAttempt(int32_t attempt) const {
    const int32_t which = attempt % 3;
    return which == 1 ? lIPPortNo1 : which == 2 ? lIPPortNo2 : lIPPortNo3;
  }
};

}  // namespace common
