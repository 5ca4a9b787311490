/*
 * Tests the profile list with scripted dialogs. An empty file gives an empty list with only Add
 * enabled, a profile added through the form appears selected, and Modify opens the selected
 * profile while Delete only prompts. Open scripts the list's own act and closes the list with
 * cmdClose; any profile form it opens needs its WhenShown registered first.
 */
#include "download_client/shell/profile_list.h"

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
using platform::windows::ScriptedPrompts;

class ProfileListTest : public ::testing::Test {
 protected:
  void Open(ScriptedDialogs::Act user) {
    dialogs_.WhenShown(std::string(frmTravokeProfiles::kFormName), [&](Form& f) {
      user(f);
      // Closing through cmdClose unloads the list the same way the user would.
      if (f.Loaded()) f["cmdClose"].Click();
    });
    platform::forms::ScopedDialogService use(dialogs_);
    // An empty serial dialog is enough, since no test here opens a link dialog.
    frmTravokeProfiles list(state_, folder_.path(), prompts_, {});
    platform::forms::ShowModal(list);
  }

  testsupport::TempFolder folder_;
  TravokeClnt::ProcessObjects state_;
  ScriptedPrompts prompts_;
  ScriptedDialogs dialogs_;
};

TEST_F(ProfileListTest, EmptyListThenAProfileAddedAppearsAtTheEnd) {
  // The profile form script names, saves and closes the profile, so bProfileSaved is set and the
  // list refreshes.
  dialogs_.WhenShown(std::string(frmTravokeConfig::kFormName), [](Form& f) {
    f["txtProfileName"].SetText("Added");
    f["cmdApply"].Click();
    f["cmdClose"].Click();
  });
  Open([&](Form& f) {
    EXPECT_EQ(f.Caption(), "Mervasco Travoke Profiles");
    EXPECT_EQ(f["lstProfiles"].ListCount(), 0);
    EXPECT_TRUE(f["cmdAdd"].Enabled());
    EXPECT_FALSE(f["cmdModify"].Enabled());
    EXPECT_FALSE(f["cmdDelete"].Enabled());
    f["cmdAdd"].Click();
    EXPECT_EQ(f["lstProfiles"].Items(), std::vector<std::string>{"Added"});
    EXPECT_EQ(f["lstProfiles"].ListIndex(), 0);
    EXPECT_TRUE(f["cmdModify"].Enabled());
    EXPECT_TRUE(f["cmdDelete"].Enabled());
  });
  // The added profile is the first, so the last id handed to the form is 1.
  EXPECT_EQ(state_.lProfileId, 1);
}

TEST_F(ProfileListTest, ModifyOpensTheSelectedProfileAndDeleteOnlySaysToDo) {
  testsupport::WriteText(folder_ / "TravokeClient.ini",
                         "[GENERAL]\r\nProfilecount=2\r\n[PROFILE_1]\r\nProfileName=One\r\n"
                         "[PROFILE_2]\r\nProfileName=Two\r\n");
  std::string opened;
  dialogs_.WhenShown(std::string(frmTravokeConfig::kFormName), [&](Form& f) {
    opened = f["txtProfileName"].Text();
    f["cmdClose"].Click();
  });
  Open([&](Form& f) {
    EXPECT_EQ(f["lstProfiles"].Items(), (std::vector<std::string>{"One", "Two"}));
    // Selecting index 1 means Modify should open profile 2, named Two.
    f["lstProfiles"].Choose(1);
    f["cmdDelete"].Click();
    // Delete leaves both entries in the list.
    EXPECT_EQ(f["lstProfiles"].ListCount(), 2);
    f["cmdModify"].Click();
  });
  EXPECT_EQ(opened, "Two");
  EXPECT_EQ(state_.lProfileId, 2);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, "to do");
}

}  // namespace
}  // namespace travoke
