/*
 * Tests the run dialog. Running with no profiles still sets profile 0 and creates a config.
 * Choosing an application rewrites only that entry, and the stored terminal id survives. Cancel
 * and the close box both leave -1 whatever was set before. Open registers the act for the dialog
 * and shows it modally under a local scripted service.
 */
#include "download_client/shell/run_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

class RunDialogTest : public ::testing::Test {
 protected:
  void Open(ScriptedDialogs::Act user) {
    ScriptedDialogs dialogs;
    dialogs.WhenShown(std::string(frmSelectProfile::kFormName), std::move(user));
    platform::forms::ScopedDialogService use(dialogs);
    frmSelectProfile dialog(state_, folder_.path());
    platform::forms::ShowModal(dialog);
  }

  testsupport::TempFolder folder_;
  TravokeClnt::ProcessObjects state_;
};

TEST_F(RunDialogTest, AnEmptyListStillRunsProfileZero) {
  Open([](Form& f) {
    EXPECT_EQ(f.Caption(), "Select Travoke Profile");
    EXPECT_EQ(f["lstProfile"].ListCount(), 0);
    EXPECT_EQ(f["cboAppName"].Items(), std::vector<std::string>{""});
    f["cmdSelect"].Click();
  });
  EXPECT_EQ(state_.lProfileId, 0);
  ASSERT_NE(state_.oConfig, nullptr);
}

TEST_F(RunDialogTest, AnApplicationWithAnEmptyTerminalIdRewritesOnlyTheApplication) {
  testsupport::WriteText(
      folder_ / "TravokeClient.ini",
      "[GENERAL]\r\nProfilecount=2\r\n[APPLICATION]\r\n1=EFT\r\n2=LOYALTY\r\n"
      "[PROFILE_1]\r\nProfileName=One\r\n"
      "[PROFILE_2]\r\nProfileName=Two\r\nTerminalID=T1\r\nApplicationID=EFT\r\n");
  Open([](Form& f) {
    EXPECT_EQ(f["lstProfile"].Items(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(f["cboAppName"].Items(), (std::vector<std::string>{"", "EFT", "LOYALTY"}));
    EXPECT_EQ(f["cboAppName"].ListIndex(), 0);
    // Profile Two stores TerminalID T1 and application EFT; choosing LOYALTY with an empty id box
    // must change only the application.
    f["lstProfile"].Choose(1);
    f["cboAppName"].Choose(2);
    f["cmdSelect"].Click();
  });
  EXPECT_EQ(state_.lProfileId, 2);
  EXPECT_EQ(state_.oConfig->strApplicationID, "LOYALTY");
  EXPECT_EQ(state_.oConfig->strTerminalId, "T1");
}

TEST_F(RunDialogTest, CancelAndTheCloseBoxLeaveNoProfile) {
  for (bool close_box : {false, true}) {
    // Starts at 5, so a -1 afterwards can only come from the dialog.
    state_.lProfileId = 5;
    Open([close_box](Form& f) {
      f["txtTid"].SetText("T9");
      if (close_box)
        f.Unload();
      else
        f["cmdCancel"].Click();
    });
    EXPECT_EQ(state_.lProfileId, -1) << close_box;
  }
}

}  // namespace
}  // namespace travoke
