/*
 * Tests TConnectionInfo's zeroed defaults, that codes outside the tables are copied unchanged, and
 * how FillEmptyAddresses and the per-attempt accessors rotate through the three addresses.
 */
#include "common/connection_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

TEST(ConnectionInfoTest, StartsEmptyAndStoresCodesAsGiven) {
  TConnectionInfo info;
  EXPECT_EQ(info.strComPort, "");
  EXPECT_EQ(info.strIPAddress1 + info.strIPAddress2 + info.strIPAddress3, "");
  for (int32_t v : {info.lBaudRate, info.lParity, info.lDatabits, info.lStopbit, info.lFlowControl,
                    info.lIPPortNo1, info.lIPPortNo2, info.lIPPortNo3, info.lConnectionAttempts,
                    info.lConnectTimeout, info.lSendAttempts, info.lReadAttempts, info.lAckTimeout,
                    info.lMaxReadTimeout})
    EXPECT_EQ(v, 0);
  EXPECT_FALSE(info.bDelayPackets || info.bBlockedSocket || info.bIpToSerial);

  // 9 and -1 fall outside the parity and flow-control tables; the copy keeps them as given.
  info.lParity = 9;
  info.lFlowControl = -1;
  TConnectionInfo copy = info;
  EXPECT_EQ(copy.lParity, 9);
  EXPECT_EQ(copy.lFlowControl, -1);
}

TEST(ConnectionInfoTest, AttemptsTakeTheAddressesInTurn) {
  TConnectionInfo info;
  info.strIPAddress1 = "a";
  info.lIPPortNo1 = 1;
  info.strIPAddress3 = "c";
  info.lIPPortNo3 = 3;
  // Only the second address is empty, so only it takes the first's address and port; the third
  // keeps c and 3.
  info.FillEmptyAddresses();
  EXPECT_EQ(info.strIPAddress2, "a");
  EXPECT_EQ(info.lIPPortNo2, 1);
  EXPECT_EQ(info.strIPAddress3, "c");
  std::string addresses;
  std::vector<int32_t> ports;
  for (int32_t attempt = 1; attempt <= 5; ++attempt) {
    addresses += info.AddressForAttempt(attempt);
    ports.push_back(info.PortForAttempt(attempt));
  }
  // Attempts 1 to 5 give attempt % 3 = 1, 2, 0, 1, 2, which picks the first, second, third, first
  // and second slots: a, a (filled), c, a, a.
  EXPECT_EQ(addresses, "aacaa");
  EXPECT_EQ(ports, (std::vector<int32_t>{1, 1, 3, 1, 1}));
}

}  // namespace
}  // namespace common
