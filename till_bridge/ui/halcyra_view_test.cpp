// The bridge's Qt window on Qt's offscreen platform: it shows the model,
// passes the operator's edits and buttons on, and asks for the close.
#include "till_bridge/ui/halcyra_view.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace halcyra {
namespace {

TEST(HalcyraViewTest, ShowsTheModelAndPassesEditsButtonsAndTheCloseOn) {
  platform::MessageLoop loop;
  PrintSender sender{"bridge", [](const std::string&) {}};
  AddinFactory factory{"/nonexistent/libMervascoCreditcard.so", [](const std::string&) {}};
  CReceiptPrinting printing{sender, {}};
  ReportWatch watch{loop, sender, "", [](const std::string&) {}};
  BridgeConfig config;
  config.show_buttons = true;
  config.merchant_name = "Corner Shop";
  CHalcyraTestDlg dialog(
      config, DialogServices{
                  loop, sender, factory, printing, watch, {}, nullptr, [](const std::string&) {}});
  int closes = 0;
  HalcyraView view(dialog, [&closes] { ++closes; });
  dialog.SetView(&view);
  dialog.Start(LocalNow());
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle(), "CastruneEFTApp");

  auto* merchant = view.findChild<QLineEdit*>("edit1001");
  ASSERT_NE(merchant, nullptr);
  EXPECT_EQ(merchant->text(), "Corner Shop");
  merchant->setText("Edited");
  EXPECT_EQ(dialog.Texts().merchant_name, "Edited");
  for (int id : {1000, 1006, 1007, 1008, 1009, 1010})
    EXPECT_NE(view.findChild<QPushButton*>(QString("button%1").arg(id)), nullptr) << id;

  testsupport::TempFolder folder{"halcyra_view"};
  EXPECT_TRUE(testsupport::SavedPicture(view, folder / "halcyra_view.png"));

  view.findChild<QPushButton*>("button1007")->click();
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(view.isVisible());
  dialog.OnTrayDoubleClick();
  EXPECT_TRUE(view.isVisible());
  view.close();
  EXPECT_EQ(closes, 1) << "the window asks the program to close";
  dialog.SetView(nullptr);
}

}  // namespace
}  // namespace halcyra
