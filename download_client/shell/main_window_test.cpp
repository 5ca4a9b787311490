/*
 * Tests the main window against scripted dialogs and prompts in a temporary folder. The fixture
 * installs the scripted dialog service before loading the window, so every modal dialog the menus
 * open is recorded by name and driven by a script instead of a user. The tests check the caption,
 * the columns, the menu layout, the resize rule, the run sequence, clearing and quitting, and how
 * the configuration folder is chosen.
 */
#include "download_client/shell/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_client/shell/profile_list.h"
#include "download_client/shell/run_dialog.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/path.h"
#include "platform/version.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

class MainWindowTest : public ::testing::Test {
 protected:
  // The empty braces pass an empty serial dialog. The service is set before Load, so any dialog
  // the window opens is scripted from the start.
  MainWindowTest() : window_(state_, folder_.path(), prompts_, {}) {
    platform::forms::SetDialogService(&dialogs_);
    window_.Load();
  }
  // The hook is reset so later tests never reach this fixture's dialog object after it is
  // destroyed.
  ~MainWindowTest() override { platform::forms::SetDialogService(nullptr); }

  // These members are declared before window_, so they are constructed first; the window keeps
  // references to the state and the prompts.
  testsupport::TempFolder folder_;
  TravokeClnt::ProcessObjects state_;
  platform::windows::ScriptedPrompts prompts_;
  ScriptedDialogs dialogs_;
  frmTravokeClient window_;
};

TEST_F(MainWindowTest, CaptionListAndMenu) {
  EXPECT_EQ(window_.Caption(), "Mervasco Travoke Client v" +
                                   std::to_string(platform::kVersionMajor) + "." +
                                   std::to_string(platform::kVersionMinor) + "." +
                                   std::to_string(platform::kVersionRevision));
  EXPECT_EQ(window_["lstFiles"].Columns(),
            (std::vector<std::string>{"Date", "Download Folder", "File Name"}));
  // Resizing runs Form_Resize, which is what moves the list.
  window_.SetSize(12000, 6000);
  const platform::forms::ControlState& files = window_["lstFiles"].State();
  EXPECT_EQ(std::vector<int>({files.left, files.top, files.width, files.height}),
            std::vector<int>({0, 0, 12000, 6000}))
      << "the list fills the sized window";
  EXPECT_EQ(window_["mnuAction"].Text(), "&Action");
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"&Configuration", "Ctrl+C"},
      {"&Run Travoke Profile", "Ctrl+D"},
      {"Clear Items in &List", "Ctrl+L"},
      {"&Quit", "Ctrl+Q"}};
  const char* names[] = {"mnuConfiguration", "mnuRun", "mnuClear", "mnuQuit"};
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(window_[names[i]].Text(), commands[i].first);
    EXPECT_EQ(window_[names[i]].Shortcut(), commands[i].second);
    // Each command must sit inside the Action menu, not directly on the window.
    EXPECT_EQ(window_[names[i]].Container(), &window_["mnuAction"]);
  }
}

// A run opens the status window only when the run dialog chose a profile.
TEST_F(MainWindowTest, RunOpensTheStatusWindowOnlyForAChosenProfile) {
  dialogs_.WhenShown(std::string(frmSelectProfile::kFormName),
                     [](Form& f) { f["cmdCancel"].Click(); });
  // Starting at 3 shows that a run resets the id to -1 before the dialog opens, and that Cancel
  // leaves it there.
  state_.lProfileId = 3;
  window_["mnuRun"].Click();
  EXPECT_EQ(state_.lProfileId, -1);
  EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{"frmSelectProfile"});

  dialogs_.WhenShown(std::string(frmSelectProfile::kFormName),
                     [](Form& f) { f["cmdSelect"].Click(); });
  dialogs_.Play(std::string(frmTravokeStatus::kFormName), [](Form&) {});
  window_["mnuRun"].Click();
  // Selecting from an empty list leaves profile 0, which passes the non-negative test and opens
  // the status window.
  EXPECT_EQ(state_.lProfileId, 0) << "an empty list runs profile 0";
  EXPECT_EQ(dialogs_.Shown(),
            (std::vector<std::string>{"frmSelectProfile", "frmSelectProfile", "frmTravokeStatus"}));
}

TEST_F(MainWindowTest, ConfigurationClearAndQuit) {
  dialogs_.Play(std::string(frmTravokeProfiles::kFormName), [](Form&) {});
  window_["mnuConfiguration"].Click();
  EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{"frmTravokeProfiles"});
  window_["lstFiles"].AddRow("1K", {"01/02/2026 10:00:00", "/w/", "a"});
  window_["mnuClear"].Click();
  EXPECT_EQ(window_["lstFiles"].RowCount(), 0);
  window_["mnuQuit"].Click();
  // Quit unloads the window.
  EXPECT_FALSE(window_.Loaded());
}

TEST(TravokeClientFolderTest, TheVariableOrTheProgramsFolder) {
  {
    testsupport::ScopedEnv folder(kTravokeClientFolderVariable, "/srv/travoke");
    // The variable's folder comes back with a trailing slash.
    EXPECT_EQ(TravokeClientFolder(), "/srv/travoke/");
  }
  // An empty variable counts as unset, so the program's own folder is used.
  testsupport::ScopedEnv folder(kTravokeClientFolderVariable, "");
  EXPECT_EQ(TravokeClientFolder(), platform::ProgramFolder().value());
}

}  // namespace
}  // namespace travoke
