// The bridge's Qt window on Qt's offscreen platform: it shows the model,
// passes the operator's edits and buttons on, and asks for the close; the
// close on a signal cancels the add-in's modal window.
#include "till_bridge/ui/halcyra_view.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "platform/forms/dialog_service.h"
#include "platform/forms/yes_no_form_testing.h"
#include "platform/windows/qt_dialog_service.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace halcyra {
namespace {

// The services are built with callbacks that discard their text, and the add-in library path does
// not exist.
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
  // The view is attached before Start, so the model's first showing reaches the window.
  dialog.SetView(&view);
  dialog.Start(LocalNow());
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle(), "CastruneEFTApp");

  // The first edit box holds the merchant name, taken from the config.
  auto* merchant = view.findChild<QLineEdit*>("edit1001");
  ASSERT_NE(merchant, nullptr);
  EXPECT_EQ(merchant->text(), "Corner Shop");
  merchant->setText("Edited");
  EXPECT_EQ(dialog.Texts().merchant_name, "Edited");
  // Button names follow the enum values 1000 and 1006 to 1010.
  for (int id : {1000, 1006, 1007, 1008, 1009, 1010})
    EXPECT_NE(view.findChild<QPushButton*>(QString("button%1").arg(id)), nullptr) << id;

  testsupport::TempFolder folder{"halcyra_view"};
  EXPECT_TRUE(testsupport::SavedPicture(view, folder / "halcyra_view.png"));

  // This button hides both the model and the window; a tray double-click then shows them again.
  view.findChild<QPushButton*>("button1007")->click();
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(view.isVisible());
  dialog.OnTrayDoubleClick();
  EXPECT_TRUE(view.isVisible());
  // Closing goes through closeEvent, which calls the callback once and keeps the window.
  view.close();
  EXPECT_EQ(closes, 1) << "the window asks the program to close";
  // The view is destroyed before the dialog, so the dialog must drop its pointer first.
  dialog.SetView(nullptr);
}

// A window with the add-in's Cancel button, which closes it.
class CancelForm final : public platform::forms::Form {
 public:
  // A test window whose "cmdCancel" button counts its clicks and unloads the window.
  CancelForm() : Form("frmCancelTest") {
    SetSize(3000, 1200);
    Add(kAddinCancelButton, platform::forms::ControlKind::kButton).OnClick([this] {
      ++cancels;
      Unload();
    });
  }
  int cancels = 0;
};

TEST(CancelModalWindowTest, ClicksAnEnabledCancelWaitsForADisabledOneAndRejectsADialogWithout) {
  platform::windows::QtDialogs().Register("frmCancelTest");
  platform::windows::QtDialogs().Register("frmQuestionTest");
  platform::forms::ScopedDialogService use(platform::windows::QtDialogs());
  CancelModalWindow();  // no modal window: nothing

  CancelForm window;
  bool still_open = false;
  // Runs while the window is modal: a disabled Cancel must leave it open, then an enabled one must
  // close it.
  testsupport::WhenModalShows([&](QWidget&) {
    window[kAddinCancelButton].SetEnabled(false);
    CancelModalWindow();
    still_open = window.Loaded() && window.cancels == 0;
    window[kAddinCancelButton].SetEnabled(true);
    CancelModalWindow();
  });
  // Returns once the window has unloaded.
  platform::forms::ShowModal(window);
  EXPECT_TRUE(still_open) << "a disabled Cancel is not clicked";
  EXPECT_EQ(window.cancels, 1);
  EXPECT_FALSE(window.Loaded());

  bool answer = true;
  // YesNoForm has no "cmdCancel", so CancelModalWindow must reject it and leave answer false.
  platform::forms::YesNoForm question("frmQuestionTest", answer);
  testsupport::WhenModalShows([](QWidget&) { CancelModalWindow(); });
  platform::forms::ShowModal(question);
  EXPECT_FALSE(answer) << "closed as Esc would, with its negative answer";
  EXPECT_FALSE(question.Loaded());
}

}  // namespace
}  // namespace halcyra
