/*
 * Checks the round trip between a profile and the common serial dialog. A side is read by the
 * operating mode, shown in frmPTSerialConfig, and the dialog's choices are stored back with
 * StoreSerialLine. Every profile used here differs between its two sides in each field, so a value
 * taken from or written to the wrong side fails a comparison.
 */
#include "download_client/shell/travoke_serial_line.h"

#include <gtest/gtest.h>

namespace travoke {
namespace {

using common::frmPTSerialConfig;

// A profile whose two sides differ everywhere, so a mix-up shows.
TTravokeClientConfig TwoSidedProfile(int32_t mode) {
  // Server side: COM3, 9600, ODD, 7, 2, flow 2. Client side: COM12, 57600, MARK, 6, 1.5, flow 0,
  // with auto-baud on. The expected texts below show flow 2 as "Hardware" and flow 0 as "None".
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

// Holds the dialog's combo texts and the auto-baud check, compared as a whole by the defaulted
// operator== so that one EXPECT_EQ reports any differing field.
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

TEST(TravokeSerialLine, TheDialogShowsTheSideChosenByTheOperatingMode) {
  // Mode 1 shows the server side with auto-baud unchecked; modes 2 and 0 both show the client
  // side.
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
    // ServerSide() must be true exactly for mode 1, the one case read from the server fields.
    EXPECT_EQ(dialog.ServerSide(), c.mode == 1);
  }
}

// In mode 2 the client side is edited. "COM256" is stored as port 256 and "Hardware" as flow 2,
// the same mapping the profile's own values show.
TEST(TravokeSerialLine, OkStoresTheChoicesIntoTheClientSideOnly) {
  TTravokeClientConfig config = TwoSidedProfile(2);
  const TTravokeClientConfig before = config;
  common::SerialLineSettings line = SerialLineOf(config);
  frmPTSerialConfig dialog(line);
  dialog.Load();
  ASSERT_TRUE(dialog.cboPort.SelectText("COM256"));
  ASSERT_TRUE(dialog.cboBaudRate.SelectText("115200"));
  ASSERT_TRUE(dialog.cboParity.SelectText("SPACE"));
  ASSERT_TRUE(dialog.cboDatabits.SelectText("8"));
  ASSERT_TRUE(dialog.cboStopbit.SelectText("2"));
  ASSERT_TRUE(dialog.cboFlowControl.SelectText("Hardware"));
  dialog.chkAutobaud = false;
  ASSERT_TRUE(dialog.OkClicked());
  // OkClicked has written the choices into `line`, the settings the dialog was built over, and
  // this store copies them into the client fields only.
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
  EXPECT_EQ(config.iServerFlowControl, before.iServerFlowControl);
}

// A server-side profile with bAutoBaud false: the box shows unchecked, and ticking it before OK
// still leaves bAutoBaud false because the server branch of StoreSerialLine never writes it.
TEST(TravokeSerialLine, ServerSideLeavesAutoBaudAndTheClientSide) {
  TTravokeClientConfig config = TwoSidedProfile(1);
  config.bAutoBaud = false;
  common::SerialLineSettings line = SerialLineOf(config);
  frmPTSerialConfig dialog(line);
  dialog.Load();
  EXPECT_FALSE(dialog.chkAutobaud) << "not shown from the client side";
  dialog.chkAutobaud = true;
  ASSERT_TRUE(dialog.cboStopbit.SelectText("1.5"));
  ASSERT_TRUE(dialog.OkClicked());
  StoreSerialLine(line, config);

  EXPECT_FALSE(config.bAutoBaud);
  EXPECT_EQ(config.dServerStopBit, 1.5);
  EXPECT_EQ(config.iServerComPort, 3);
  EXPECT_EQ(config.strServerParity, "ODD");
  // The client fields keep the profile's values 12 and 1.5.
  EXPECT_EQ(config.iClientComPort, 12) << "client side untouched";
  EXPECT_EQ(config.dClientStopBit, 1.5);
}

}  // namespace
}  // namespace travoke
