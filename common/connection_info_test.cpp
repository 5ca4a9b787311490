#include "common/connection_info.h"

#include <gtest/gtest.h>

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

  info.lParity = 9;
  info.lFlowControl = -1;
  TConnectionInfo copy = info;
  EXPECT_EQ(copy.lParity, 9);
  EXPECT_EQ(copy.lFlowControl, -1);
}

}  // namespace
}  // namespace common
