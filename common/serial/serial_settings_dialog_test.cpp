#include "common/serial/serial_settings_dialog.h"

#include <gtest/gtest.h>

namespace common {
namespace {

SerialLineSettings ClientLine() {
  SerialLineSettings line;
  line.iComPort = 12;
  line.lBaudRate = 57600;
  line.strParity = "MARK";
  line.iDatabits = 6;
  line.dStopBit = 1.5;
  line.iFlowControl = 0;
  line.bAutoBaud = true;
  return line;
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

TEST(SerialSettingsDialog, ShowsTheLine) {
  SerialLineSettings line = ClientLine();
  frmPTSerialConfig dialog(line);
  dialog.Load();
  EXPECT_EQ(ShownBy(dialog), (Shown{"COM12", "57600", "MARK", "6", "1.5", "None", true}));
  EXPECT_FALSE(dialog.ServerSide());
  EXPECT_EQ(dialog.cboPort.Items().size(), 256u) << "no printer ports";
}

// Stored values that fail their check leave the list on its first item, and
// OK then stores that item.
TEST(SerialSettingsDialog, InvalidStoredValuesFallBackToTheFirstItem) {
  SerialLineSettings line;
  line.iComPort = 300;
  line.lBaudRate = 14400;
  line.strParity = "n";
  line.iDatabits = 4;
  line.dStopBit = 3;
  line.iFlowControl = 3;
  frmPTSerialConfig dialog(line);
  dialog.Load();
  EXPECT_EQ(ShownBy(dialog), (Shown{"COM1", "110", "NONE", "5", "1", "Xon/Xoff", false}));

  ASSERT_TRUE(dialog.OkClicked());
  EXPECT_EQ(line.iComPort, 1);
  EXPECT_EQ(line.lBaudRate, 110);
  EXPECT_EQ(line.strParity, "NONE");
  EXPECT_EQ(line.iDatabits, 5);
  EXPECT_EQ(line.dStopBit, 1);
  EXPECT_EQ(line.iFlowControl, 1);
  EXPECT_FALSE(line.bAutoBaud);
}

TEST(SerialSettingsDialog, OkStoresTheChoices) {
  SerialLineSettings line = ClientLine();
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
  EXPECT_EQ(line.iComPort, 256);
  EXPECT_EQ(line.lBaudRate, 115200);
  EXPECT_EQ(line.strParity, "SPACE");
  EXPECT_EQ(line.iDatabits, 8);
  EXPECT_EQ(line.dStopBit, 2);
  EXPECT_EQ(line.iFlowControl, 2);
  EXPECT_FALSE(line.bAutoBaud);
}

TEST(SerialSettingsDialog, ServerSideIgnoresAutoBaud) {
  SerialLineSettings line = ClientLine();
  line.bServerSide = true;
  frmPTSerialConfig dialog(line);
  dialog.Load();
  EXPECT_TRUE(dialog.ServerSide());
  EXPECT_FALSE(dialog.chkAutobaud) << "not shown on the server side";
  dialog.chkAutobaud = false;
  line.bAutoBaud = true;

  ASSERT_TRUE(dialog.OkClicked());
  EXPECT_TRUE(line.bAutoBaud) << "not stored on the server side";
}

TEST(SerialSettingsDialog, LoadingAloneChangesNothing) {
  // Cancel stores nothing: the line after loading and choosing is as before.
  SerialLineSettings line = ClientLine();
  line.strParity =
      std::string("m");  // GCC 12 warns falsely (-Wrestrict) on a one-letter literal here
  const SerialLineSettings before = line;
  frmPTSerialConfig dialog(line);
  dialog.Load();
  dialog.cboPort.SetListIndex(0);
  dialog.chkAutobaud = false;
  EXPECT_EQ(line, before);
}

}  // namespace
}  // namespace common
