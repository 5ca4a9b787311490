#include "common/serial/serial_settings_dialog.h"

#include <gtest/gtest.h>

namespace common {
namespace {

using travoke::TTravokeClientConfig;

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

struct Shown {
  std::string port, baud, parity, databits, stopbit, flow;
  bool autobaud;
  bool operator==(const Shown&) const = default;
};

Shown ShownBy(const frmPTSerialConfig& dialog) {
  return {dialog.cboPort.Text(),     dialog.cboBaudRate.Text(), dialog.cboParity.Text(),
          dialog.cboDatabits.Text(), dialog.cboStopbit.Text(),  dialog.cboFlowControl.Text(),
          dialog.chkAutobaud};
}

TEST(SerialSettingsDialog, ShowsTheSideChosenByTheOperatingMode) {
  struct Case {
    int32_t mode;
    Shown expected;
  } cases[] = {
      {1, {"COM3", "9600", "ODD", "7", "2", "Hardware", false}},
      {2, {"COM12", "57600", "MARK", "6", "1.5", "None", true}},
      {0, {"COM12", "57600", "MARK", "6", "1.5", "None", true}},
  };
  for (const auto& c : cases) {
    TTravokeClientConfig config = TwoSidedProfile(c.mode);
    frmPTSerialConfig dialog(config);
    dialog.Load();
    EXPECT_EQ(ShownBy(dialog), c.expected) << "mode " << c.mode;
    EXPECT_EQ(dialog.ServerSide(), c.mode == 1);
    EXPECT_EQ(dialog.cboPort.Items().size(), 256u) << "no printer ports";
  }
}

// Stored values that fail their check leave the list on its first item, and
// OK then stores that item.
TEST(SerialSettingsDialog, InvalidStoredValuesFallBackToTheFirstItem) {
  TTravokeClientConfig config;
  config.lOperatingMode = 2;
  config.iClientComPort = 300;
  config.lClientBaudRate = 14400;
  config.strClientParity = "n";
  config.iClientDatabits = 4;
  config.dClientStopBit = 3;
  config.iClientFlowControl = 3;
  frmPTSerialConfig dialog(config);
  dialog.Load();
  EXPECT_EQ(ShownBy(dialog), (Shown{"COM1", "110", "NONE", "5", "1", "Xon/Xoff", false}));

  ASSERT_TRUE(dialog.OkClicked());
  EXPECT_EQ(config.iClientComPort, 1);
  EXPECT_EQ(config.lClientBaudRate, 110);
  EXPECT_EQ(config.strClientParity, "NONE");
  EXPECT_EQ(config.iClientDatabits, 5);
  EXPECT_EQ(config.dClientStopBit, 1);
  EXPECT_EQ(config.iClientFlowControl, 1);
  EXPECT_FALSE(config.bAutoBaud);
}

TEST(SerialSettingsDialog, OkStoresTheChoicesIntoTheClientSideOnly) {
  TTravokeClientConfig config = TwoSidedProfile(2);
  const TTravokeClientConfig before = config;
  frmPTSerialConfig dialog(config);
  dialog.Load();
  ASSERT_TRUE(dialog.cboPort.SelectText("COM256"));
  ASSERT_TRUE(dialog.cboBaudRate.SelectText("115200"));
  ASSERT_TRUE(dialog.cboParity.SelectText("SPACE"));
  ASSERT_TRUE(dialog.cboDatabits.SelectText("8"));
  ASSERT_TRUE(dialog.cboStopbit.SelectText("2"));
  ASSERT_TRUE(dialog.cboFlowControl.SelectText("Hardware"));
  dialog.chkAutobaud = false;

  ASSERT_TRUE(dialog.OkClicked());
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
  EXPECT_EQ(config.iServerFlowControl, before.iServerFlowControl);
}

TEST(SerialSettingsDialog, ServerSideIgnoresAutoBaud) {
  TTravokeClientConfig config = TwoSidedProfile(1);
  config.bAutoBaud = false;
  frmPTSerialConfig dialog(config);
  dialog.Load();
  EXPECT_FALSE(dialog.chkAutobaud) << "not shown from the client side";
  dialog.chkAutobaud = true;
  ASSERT_TRUE(dialog.cboStopbit.SelectText("1.5"));

  ASSERT_TRUE(dialog.OkClicked());
  EXPECT_FALSE(config.bAutoBaud);
  EXPECT_EQ(config.dServerStopBit, 1.5);
  EXPECT_EQ(config.iServerComPort, 3);
  EXPECT_EQ(config.strServerParity, "ODD");
  EXPECT_EQ(config.iClientComPort, 12) << "client side untouched";
  EXPECT_EQ(config.dClientStopBit, 1.5);
}

TEST(SerialSettingsDialog, LoadingAloneChangesNothing) {
  // Cancel stores nothing: the profile after loading and choosing is as before.
  TTravokeClientConfig config = TwoSidedProfile(2);
  config.strClientParity =
      std::string("m");  // GCC 12 warns falsely (-Wrestrict) on a one-letter literal here
  frmPTSerialConfig dialog(config);
  dialog.Load();
  dialog.cboPort.SetListIndex(0);
  dialog.chkAutobaud = false;
  EXPECT_EQ(config.strClientParity, "m");
  EXPECT_EQ(config.iClientComPort, 12);
  EXPECT_TRUE(config.bAutoBaud);
}

}  // namespace
}  // namespace common
