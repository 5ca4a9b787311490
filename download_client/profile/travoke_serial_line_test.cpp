/*
 * Checks how a profile and its dialog's serial line map onto each other. SerialLineOf takes the
 * server side only when lOperatingMode is 1, and StoreSerialLine writes each field back into that
 * same side while the other side keeps its values. Each test starts from TwoSidedProfile, so a
 * value that lands on the wrong side differs from what is expected.
 */
#include "download_client/profile/travoke_serial_line.h"

#include <gtest/gtest.h>

#include "common/serial/serial_settings_dialog_testing.h"

namespace travoke {
namespace {

using common::frmPTSerialConfig;
using Shown = common::ShownSerialSettings;

// A profile whose two sides differ everywhere, so a mix-up shows.
TTravokeClientConfig TwoSidedProfile(int32_t mode) {
  TTravokeClientConfig c;
  c.lOperatingMode = mode;
  c.iServerComPort = 3;
  c.lServerBaudRate = 9600;
  c.strServerParity = "ODD";
  c.iServerDatabits = 7;
  c.dServerStopBit = 2;
  c.iServerFlowControl = 2;
  c.iClientComPort = 12;
  c.lClientBaudRate = 57600;
  c.strClientParity = "MARK";
  c.iClientDatabits = 6;
  c.dClientStopBit = 1.5;
  c.iClientFlowControl = 0;
  c.bAutoBaud = true;
  return c;
}

// Mode 1 shows the server fields with the auto-baud box cleared even though bAutoBaud is true.
// Modes 2 and 0 both fall to the client side, where flow control 0 shows as "None"; the server's
// flow control 2 shows as "Hardware".
TEST(TravokeSerialLine, TheDialogShowsTheSideChosenByTheOperatingMode) {
  struct Case {
    int32_t mode;
    Shown expected;
  } cases[] = {
      {1, {"COM3", "9600", "ODD", "7", "2", "Hardware", false}},
      {2, {"COM12", "57600", "MARK", "6", "1.5", "None", true}},
      {0, {"COM12", "57600", "MARK", "6", "1.5", "None", true}},
  };
  for (const auto& c : cases) {
    const TTravokeClientConfig config = TwoSidedProfile(c.mode);
    common::SerialLineSettings line = SerialLineOf(config);
    frmPTSerialConfig dialog(line);
    dialog.Load();
    EXPECT_EQ(ShownBy(dialog), c.expected) << "mode " << c.mode;
    EXPECT_EQ(dialog.ServerSide(), c.mode == 1);
  }
}

TEST(TravokeSerialLine, StoresIntoTheClientSideOnly) {
  TTravokeClientConfig config = TwoSidedProfile(2);
  const TTravokeClientConfig before = config;
  common::SerialLineSettings line = SerialLineOf(config);
  // The new values differ from both sides of the fixture, so each client field checked below can
  // only have come from this line.
  line = {false, 256, 115200, "SPACE", 8, 2, 2, false};
  StoreSerialLine(line, config);

  EXPECT_EQ(config.iClientComPort, 256);
  EXPECT_EQ(config.lClientBaudRate, 115200);
  EXPECT_EQ(config.strClientParity, "SPACE");
  EXPECT_EQ(config.iClientDatabits, 8);
  EXPECT_EQ(config.dClientStopBit, 2);
  EXPECT_EQ(config.iClientFlowControl, 2);
  EXPECT_FALSE(config.bAutoBaud);
  // The server side is untouched.
  EXPECT_EQ(config.iServerComPort, before.iServerComPort);
  EXPECT_EQ(config.lServerBaudRate, before.lServerBaudRate);
  EXPECT_EQ(config.strServerParity, before.strServerParity);
  EXPECT_EQ(config.iServerDatabits, before.iServerDatabits);
  EXPECT_EQ(config.dServerStopBit, before.dServerStopBit);
  EXPECT_EQ(config.iServerFlowControl, before.iServerFlowControl);
}

TEST(TravokeSerialLine, ServerSideLeavesAutoBaudAndTheClientSide) {
  TTravokeClientConfig config = TwoSidedProfile(1);
  config.bAutoBaud = false;
  common::SerialLineSettings line = SerialLineOf(config);
  ASSERT_TRUE(line.bServerSide);
  line.dStopBit = 1.5;
  line.bAutoBaud = true;
  StoreSerialLine(line, config);

  // This stays false although the line asked for true, because auto baud is stored from the client
  // side only.
  EXPECT_FALSE(config.bAutoBaud);
  EXPECT_EQ(config.dServerStopBit, 1.5);
  EXPECT_EQ(config.iServerComPort, 3);
  EXPECT_EQ(config.strServerParity, "ODD");
  EXPECT_EQ(config.iClientComPort, 12) << "client side untouched";
  // The new server stop bit equals the client's, so this check alone could not show a mix-up; the
  // port and parity checks can.
  EXPECT_EQ(config.dClientStopBit, 1.5);
  EXPECT_EQ(config.strClientParity, "MARK");
}

}  // namespace
}  // namespace travoke
