#include "common/serial/ui/serial_settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <functional>

#include "platform/windows/snapshot.h"
#include "platform/windows/widget_test_main.h"

namespace common {
namespace {

using travoke::TTravokeClientConfig;

// Runs `act` on the dialog once its modal loop is running.
void WhenDialogShows(std::function<void(QDialog&)> act) {
  platform::windows::WhenModalShows([act](QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

void Choose(QDialog& dialog, const char* list, const char* item) {
  auto* box = dialog.findChild<QComboBox*>(list);
  ASSERT_NE(box, nullptr) << list;
  const int index = box->findText(item);
  ASSERT_GE(index, 0) << item;
  box->setCurrentIndex(index);
}

void Click(QDialog& dialog, const char* button) {
  auto* b = dialog.findChild<QPushButton*>(button);
  ASSERT_NE(b, nullptr) << button;
  b->click();
}

TTravokeClientConfig ClientSideProfile() {
  TTravokeClientConfig config;
  config.lOperatingMode = 2;
  config.iClientComPort = 2;
  config.lClientBaudRate = 9600;
  config.strClientParity =
      std::string("e");  // GCC 12 warns falsely (-Wrestrict) on a one-letter literal here
  config.iClientDatabits = 8;
  config.dClientStopBit = 1;
  config.iClientFlowControl = 0;
  return config;
}

TEST(SerialSettingsView, ChoicesAndOkReachTheProfile) {
  TTravokeClientConfig config = ClientSideProfile();
  bool saved_picture = false;
  QImage picture;
  WhenDialogShows([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Serial Settings");
    EXPECT_EQ(dialog.findChild<QComboBox*>("cboParity")->currentText(), "EVEN");
    Choose(dialog, "cboPort", "COM4");
    Choose(dialog, "cboBaudRate", "38400");
    Choose(dialog, "cboParity", "ODD");
    Choose(dialog, "cboDatabits", "7");
    Choose(dialog, "cboStopbit", "1.5");
    Choose(dialog, "cboFlowControl", "Hardware");
    dialog.findChild<QCheckBox*>("chkAutobaud")->setChecked(true);
    saved_picture = platform::windows::SaveWindowPng(dialog, "serial_settings_dialog.png");
    picture.load("serial_settings_dialog.png");
    Click(dialog, "cmdOK");
  });

  EXPECT_EQ(ShowSerialSettings(config, nullptr), QDialog::Accepted);
  EXPECT_EQ(config.iClientComPort, 4);
  EXPECT_EQ(config.lClientBaudRate, 38400);
  EXPECT_EQ(config.strClientParity, "ODD");
  EXPECT_EQ(config.iClientDatabits, 7);
  EXPECT_EQ(config.dClientStopBit, 1.5);
  EXPECT_EQ(config.iClientFlowControl, 2);
  EXPECT_TRUE(config.bAutoBaud);

  ASSERT_TRUE(saved_picture);
  EXPECT_FALSE(platform::windows::IsBlankImage(picture));
}

TEST(SerialSettingsView, CancelLeavesTheProfileAsItWas) {
  TTravokeClientConfig config = ClientSideProfile();
  WhenDialogShows([](QDialog& dialog) {
    Choose(dialog, "cboPort", "COM9");
    Choose(dialog, "cboParity", "MARK");
    dialog.findChild<QCheckBox*>("chkAutobaud")->setChecked(true);
    Click(dialog, "cmdCancel");
  });

  EXPECT_EQ(ShowSerialSettings(config, nullptr), QDialog::Rejected);
  EXPECT_EQ(config.iClientComPort, 2);
  EXPECT_EQ(config.strClientParity, "e");
  EXPECT_FALSE(config.bAutoBaud);
}

}  // namespace
}  // namespace common
