/*
 * Each test builds a SerialLineSettings value, constructs the dialog on it by reference, calls
 * Load, and then checks either what the lists show (through ShownBy) or what OkClicked wrote back
 * into the value. Together they cover five cases: showing a valid client line, falling back to
 * each list's first item for stored values that fail their checks, storing new choices, the server
 * side's handling of Auto baud, and the rule that only OK writes to the line.
 */
#include "common/serial/serial_settings_dialog.h"

#include <gtest/gtest.h>

#include "common/serial/serial_settings_dialog_testing.h"

namespace common {
namespace {

using Shown = ShownSerialSettings;

// A client-side line whose values are all accepted by the dialog, with bAutoBaud set so that tests
// can see whether the check box shows it and stores it.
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

TEST(SerialSettingsDialog, ShowsTheLine) {
  SerialLineSettings line = ClientLine();
  frmPTSerialConfig dialog(line);
  dialog.Load();
  // Flow control code 0 shows as "None", and the check box mirrors bAutoBaud because this is a
  // client line.
  EXPECT_EQ(ShownBy(dialog), (Shown{"COM12", "57600", "MARK", "6", "1.5", "None", true}));
  EXPECT_FALSE(dialog.ServerSide());
  // The port list runs from COM1, its first item and the fallback, to COM256, which
  // OkStoresTheChoices selects.
  EXPECT_EQ(dialog.cboPort.Items().size(), 256u) << "no printer ports";
}

// Stored values that fail their check leave the list on its first item, and
// OK then stores that item.
TEST(SerialSettingsDialog, InvalidStoredValuesFallBackToTheFirstItem) {
  // Every field here fails its check: port 300 is outside the list, baud 14400 is not offered, and
  // flow code 3 is past the codes 0 to 2.
  SerialLineSettings line;
  line.iComPort = 300;
  line.lBaudRate = 14400;
  line.strParity = "n";
  line.iDatabits = 4;
  line.dStopBit = 3;
  line.iFlowControl = 3;
  frmPTSerialConfig dialog(line);
  dialog.Load();
  // The first items are the fallbacks; the flow list begins with "Xon/Xoff", not "None".
  EXPECT_EQ(ShownBy(dialog), (Shown{"COM1", "110", "NONE", "5", "1", "Xon/Xoff", false}));

  ASSERT_TRUE(dialog.OkClicked());
  // Because of that first item, an unreadable flow code comes back from OK as 1 (XON/XOFF), not 0.
  EXPECT_EQ(line, (SerialLineSettings{false, 1, 110, "NONE", 5, 1, 1, false}));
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
  // On the client side, clearing the box reaches bAutoBaud at OK.
  dialog.chkAutobaud = false;

  ASSERT_TRUE(dialog.OkClicked());
  EXPECT_EQ(line, (SerialLineSettings{false, 256, 115200, "SPACE", 8, 2, 2, false}));
}

TEST(SerialSettingsDialog, ServerSideIgnoresAutoBaud) {
  SerialLineSettings line = ClientLine();
  line.bServerSide = true;
  frmPTSerialConfig dialog(line);
  dialog.Load();
  EXPECT_TRUE(dialog.ServerSide());
  // Load leaves the box cleared even though the line holds true.
  EXPECT_FALSE(dialog.chkAutobaud) << "not shown on the server side";
  dialog.chkAutobaud = false;

  ASSERT_TRUE(dialog.OkClicked());
  // OK leaves the stored true alone, so the box's state never reaches a server line.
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
  // Neither Load nor editing the lists or the box writes to the line; only OkClicked does, so
  // Cancel has nothing to undo.
  EXPECT_EQ(line, before);
}

}  // namespace
}  // namespace common
