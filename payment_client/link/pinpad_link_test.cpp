#include "platform/serial_port.h"
#include "simulators/pinpad_sim.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/connection_info.h"
#include "payment_client/link/serial_comms.h"

namespace qvclient {
namespace {

// The payment client's serial link talks to the device on COM4: a packet and
// its acknowledgement each way.
TEST(SimulatedPinPadTest, SerialLinkExchangesFramesWithTheDevice) {
  sim::SimulatedPinPad pad;
  std::string error;
  ASSERT_TRUE(pad.Start(sim::SwitchScript().Expect("A", "hello").Send("A", "answer"), &error))
      << error;
  platform::MapSerialDevice("COM4", pad.Device());

  auto info = std::make_shared<common::TConnectionInfo>();
  info->strComPort = "COM4";
  info->lBaudRate = 9600;
  info->lParity = common::TConnectionInfo::kParityNone;
  info->lDatabits = common::TConnectionInfo::kDatabits8;
  info->lStopbit = common::TConnectionInfo::kStopbitsOne;
  info->lFlowControl = common::TConnectionInfo::kFlowNone;
  info->lConnectionAttempts = 1;
  info->lAckTimeout = 5;
  info->lSendAttempts = 3;
  info->lReadAttempts = 3;

  TQVClientSerialComms link;
  ASSERT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
  ASSERT_EQ(link.SendPacket("4.5,5,A,Q,1,0,C1,M1,hello"), 0) << link.strErrorMessage();
  std::string header, payload;
  ASSERT_EQ(link.ReadPacket(10, header, payload, false, false, false), 0) << link.strErrorMessage();
  EXPECT_NE(payload.find("answer"), std::string::npos) << header << payload;
  ASSERT_TRUE(pad.Peer().WaitScriptDone());
  EXPECT_TRUE(pad.Peer().Mismatches().empty()) << pad.Peer().Mismatches().front();
  EXPECT_EQ(pad.Peer().FramesSent(), 1);
  EXPECT_EQ(link.Disconnect(), 0);
  pad.Stop();
  platform::MapSerialDevice("COM4", "");
}

}  // namespace
}  // namespace qvclient
