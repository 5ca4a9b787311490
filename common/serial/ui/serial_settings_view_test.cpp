/*
 * Drives the serial settings dialog through its modal loop. An action registered before
 * ShowSerialSettings runs once the dialog shows. It picks combo box items by their shown text,
 * ticks the check box and presses a button, all found by object name. The tests then check that OK
 * writes every choice into the SerialLineSettings and that Cancel leaves it untouched. The OK test
 * also saves a picture of the dialog and checks that it is not blank.
 */
#include "common/serial/ui/serial_settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <functional>

#include "platform/windows/snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace common {
namespace {

// Runs `act` on the dialog once its modal loop is running.
void WhenDialogShows(std::function<void(QDialog&)> act) {
  testsupport::WhenModalShows([act](QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

void Choose(QDialog& dialog, const char* list, const char* item) {
  auto* box = dialog.findChild<QComboBox*>(list);
  ASSERT_NE(box, nullptr) << list;
  // findText returns -1 when no item has that text, so the assertion below catches a list that
  // lacks the expected item.
  const int index = box->findText(item);
  ASSERT_GE(index, 0) << item;
  box->setCurrentIndex(index);
}

void Click(QDialog& dialog, const char* button) {
  auto* b = dialog.findChild<QPushButton*>(button);
  ASSERT_NE(b, nullptr) << button;
  b->click();
}

SerialLineSettings ClientSideLine() {
  SerialLineSettings line;
  line.iComPort = 2;
  line.lBaudRate = 9600;
  line.strParity =
      std::string("e");  // GCC 12 warns falsely (-Wrestrict) on a one-letter literal here
  line.iDatabits = 8;
  line.dStopBit = 1;
  line.iFlowControl = 0;
  return line;
}

TEST(SerialSettingsView, ChoicesAndOkReachTheProfile) {
  SerialLineSettings config = ClientSideLine();
  testsupport::TempFolder folder;
  const std::string png = folder / "serial_settings_dialog.png";
  bool saved_picture = false;
  QImage picture;
  WhenDialogShows([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Serial Settings");
    // The stored parity "e" must appear as "EVEN", which checks the load from the line into the
    // list before anything is changed.
    EXPECT_EQ(dialog.findChild<QComboBox*>("cboParity")->currentText(), "EVEN");
    Choose(dialog, "cboPort", "COM4");
    Choose(dialog, "cboBaudRate", "38400");
    Choose(dialog, "cboParity", "ODD");
    Choose(dialog, "cboDatabits", "7");
    Choose(dialog, "cboStopbit", "1.5");
    Choose(dialog, "cboFlowControl", "Hardware");
    dialog.findChild<QCheckBox*>("chkAutobaud")->setChecked(true);
    // The picture is taken while the dialog is still showing, before OK closes it; its result is
    // checked only after exec has returned.
    saved_picture = platform::windows::SaveWindowPng(dialog, png);
    picture.load(QString::fromStdString(png));
    Click(dialog, "cmdOK");
  });

  // ShowSerialSettings blocks here until the action presses OK, so the expectations below see the
  // line as the presenter wrote it back.
  EXPECT_EQ(ShowSerialSettings(config, nullptr), QDialog::Accepted);
  EXPECT_EQ(config.iComPort, 4);
  EXPECT_EQ(config.lBaudRate, 38400);
  EXPECT_EQ(config.strParity, "ODD");
  EXPECT_EQ(config.iDatabits, 7);
  EXPECT_EQ(config.dStopBit, 1.5);
  EXPECT_EQ(config.iFlowControl, 2);
  EXPECT_TRUE(config.bAutoBaud);

  ASSERT_TRUE(saved_picture);
  EXPECT_FALSE(platform::windows::IsBlankImage(picture));
}

TEST(SerialSettingsView, CancelLeavesTheProfileAsItWas) {
  SerialLineSettings config = ClientSideLine();
  WhenDialogShows([](QDialog& dialog) {
    Choose(dialog, "cboPort", "COM9");
    Choose(dialog, "cboParity", "MARK");
    dialog.findChild<QCheckBox*>("chkAutobaud")->setChecked(true);
    Click(dialog, "cmdCancel");
  });

  // Every field changed in the dialog, the port, the parity and autobaud, must still hold its
  // start value after Cancel.
  EXPECT_EQ(ShowSerialSettings(config, nullptr), QDialog::Rejected);
  EXPECT_EQ(config.iComPort, 2);
  EXPECT_EQ(config.strParity, "e");
  EXPECT_FALSE(config.bAutoBaud);
}

}  // namespace
}  // namespace common
