/*
 * Tests frmTms through scripted dialogs, which run a script on the form when it is shown, or none
 * when no script is set. The tests cover the layout and tab order, the value the caller finds
 * after each way of closing, the description shown for each entry, and that a second show resets
 * both the value and the choice.
 */
#include "configurator/tms_call_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"

namespace mervascoconfig {
namespace {

using platform::forms::Form;

TEST(frmTms, LaysOutTheDialog) {
  int32_t selected = 0;
  frmTms dialog(selected);
  EXPECT_EQ(dialog.Name(), "frmTms");
  EXPECT_EQ(dialog.Caption(), "TMS Call");
  EXPECT_EQ(dialog.Width(), 5895);
  EXPECT_EQ(dialog.Height(), 2730);
  std::vector<std::string> tab_order;
  for (const auto& control : dialog.Controls()) tab_order.push_back(control->Key());
  EXPECT_EQ(tab_order, (std::vector<std::string>{"fraTmsType", "cmdTms", "cmdCancel", "cboTmsType",
                                                 "lblDesc"}));
  EXPECT_EQ(dialog["fraTmsType"].Text(), "Select TMS Type");
  EXPECT_EQ(dialog["cmdTms"].Text(), "&Run TMS Call");
  EXPECT_EQ(dialog["cmdCancel"].Text(), "&Cancel");
  // The list and the label sit inside the frame because the constructor adds them with the frame
  // as their container.
  EXPECT_EQ(dialog["cboTmsType"].Container(), dialog.Find("fraTmsType"));
  EXPECT_EQ(dialog["lblDesc"].Container(), dialog.Find("fraTmsType"));
  // A drop-down list, so the value can only be one of the three entries and never typed text.
  EXPECT_TRUE(dialog["cboTmsType"].TakesNoTyping());
}

// Each show: the user's acts, what the caller finds after it.
TEST(frmTms, LeavesTheChosenTypeOrNone) {
  using Act = std::function<void(Form&)>;
  const Act run = [](Form& d) { d["cmdTms"].Click(); };
  struct Case {
    const char* why;
    Act user;  // none: the show is not scripted, as with no window
    int32_t selected;
  } cases[] = {
      {"Run at once: the standard call is chosen", run, 0},
      {"the log upload chosen and run",
       [&](Form& d) {
         d["cboTmsType"].Choose(2);
         run(d);
       },
       2},
      {"a full download chosen, then Cancel",
       [](Form& d) {
         d["cboTmsType"].Choose(1);
         d["cmdCancel"].Click();
       },
       -1},
      {"the close box after a choice",
       [](Form& d) {
         d["cboTmsType"].Choose(1);
         d.Unload();
       },
       -1},
      {"no window to show", nullptr, -1},
  };
  for (const Case& c : cases) {
    platform::forms::ScriptedDialogs dialogs;
    platform::forms::ScopedDialogService use(dialogs);
    // Without a script the show is not seen, so the form's SetNegativeAnswer leaves -1.
    if (c.user) dialogs.WhenShown("frmTms", c.user);
    // Starts at 7, which no case produces, so every case proves that the dialog wrote the value.
    int32_t selected = 7;
    frmTms dialog(selected);
    platform::forms::ShowModal(dialog);
    // Every way out, including the unscripted show, ends with the form unloaded.
    EXPECT_FALSE(dialog.Loaded()) << c.why;
    EXPECT_EQ(selected, c.selected) << c.why;
  }
}

TEST(frmTms, ShowsTheDescriptionOfTheChosenEntry) {
  platform::forms::ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use(dialogs);
  int32_t selected = 0;
  frmTms dialog(selected);
  std::vector<std::string> entries, descriptions;
  dialogs.WhenShown("frmTms", [&](Form& d) {
    entries = d["cboTmsType"].Items();
    // Taken before any Choose, so this checks the description that Form_Load puts up.
    descriptions.push_back(d["lblDesc"].Text());
    // Chooses out of order (2, then 1), so descriptions[1] must be the log upload text and
    // descriptions[2] the full download text.
    for (int i : {2, 1}) {
      d["cboTmsType"].Choose(i);
      descriptions.push_back(d["lblDesc"].Text());
    }
    d.Unload();
  });
  platform::forms::ShowModal(dialog);
  EXPECT_EQ(entries, (std::vector<std::string>{"Standard TMS call", "Force full download to ped",
                                               "Upload log files from ped"}));
  ASSERT_EQ(descriptions.size(), 3u);
  EXPECT_EQ(descriptions[0],
            "If ped already has an application on board, a check will be made with Halcyra server "
            "to check if there are any updates for the ped. If ped has no application on board "
            "then a full application download to the ped will be performed.");
  EXPECT_EQ(descriptions[1],
            "If there is an application on board the ped and if the application is at a minimum "
            "version then this option will force the ped to upload it's log files to Halcyra "
            "server.");
  EXPECT_EQ(descriptions[2],
            "If there is an application on board the ped and if the application is at a minimum "
            "version then this option will force a full application download to the ped.");
}

// A second showing after a run starts afresh: nothing chosen for the caller
// until this showing's Run, the standard call preselected.
TEST(frmTms, EveryShowLoadsAfresh) {
  platform::forms::ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use(dialogs);
  int32_t selected = 0;
  frmTms dialog(selected);
  dialogs.WhenShown("frmTms", [](Form& d) {
    d["cboTmsType"].Choose(2);
    d["cmdTms"].Click();
  });
  platform::forms::ShowModal(dialog);
  ASSERT_EQ(selected, 2);
  int32_t seen_at_load = 0;
  int seen_index = -1;
  dialogs.WhenShown("frmTms", [&](Form& d) {
    // Read inside the script, after Form_Load has run, so it shows the reset to -1 before any
    // click.
    seen_at_load = selected;
    seen_index = d["cboTmsType"].ListIndex();
    d.Unload();
  });
  platform::forms::ShowModal(dialog);
  EXPECT_EQ(seen_at_load, -1);
  EXPECT_EQ(seen_index, 0);
  // The close box after the reset leaves -1, not the 2 from the first show.
  EXPECT_EQ(selected, -1);
}

}  // namespace
}  // namespace mervascoconfig
