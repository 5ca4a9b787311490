/*
 * Drives the frmSelDir folder picker through scripted user actions and checks what it leaves in
 * the folder string it was given. Each test sets strFolder_, and Show hooks the dialog's form name
 * in a ScriptedDialogs, builds the dialog over strFolder_ and prompts_, and shows it modally. The
 * hook runs the test's actions on the loaded form, then presses Esc if the form is still open. The
 * fixture makes base/alpha and base/beta in a temporary folder, so listings have known entries.
 * prompts_ answers the dialog's questions in the order they were queued and records each one
 * asked.
 */
#include "download_client/shell/select_folder_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

namespace fs = std::filesystem;
using platform::forms::Form;
using platform::forms::ScriptedDialogs;
using platform::windows::PromptAnswer;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;
using platform::windows::ScriptedPrompts;

constexpr std::string_view kCaption = "Select Download Folder";

class SelectFolderTest : public ::testing::Test {
 protected:
  // Both subfolders exist before every test, so base always has entries to list under it.
  SelectFolderTest() {
    fs::create_directories(folder_ / "base/alpha");
    fs::create_directories(folder_ / "base/beta");
  }

  // Shows the dialog over `strFolder_` with `user` acting on the loaded
  // window; false when the dialog is still open when `user` returns.
  bool Show(ScriptedDialogs::Act user) {
    ScriptedDialogs dialogs;
    bool still_open = false;
    // The hook fires once the form named kFormName is loaded. still_open records whether the
    // user's actions left it open, and an open form is unloaded so that ShowModal can return.
    dialogs.WhenShown(std::string(frmSelDir::kFormName), [&](Form& d) {
      user(d);
      still_open = d.Loaded();
      if (still_open) d.Unload();  // Esc
    });
    // `dialogs` serves dialog shows for as long as `use` lives, which is what lets the hook above
    // fire.
    platform::forms::ScopedDialogService use(dialogs);
    // The dialog writes its result back into strFolder_, which the tests read after ShowModal
    // returns.
    frmSelDir dialog(strFolder_, kCaption, prompts_);
    platform::forms::ShowModal(dialog);
    // True means the actions closed the dialog themselves: OK, Cancel, or Esc typed in the path
    // box.
    return !still_open;
  }

  testsupport::TempFolder folder_;
  std::string strFolder_;
  ScriptedPrompts prompts_;
};

TEST_F(SelectFolderTest, OpensAtTheFolderGivenAndPicksFromTheList) {
  const std::string base = folder_ / "base";
  strFolder_ = base;
  EXPECT_TRUE(Show([&](Form& d) {
    EXPECT_EQ(d.Caption(), kCaption);
    EXPECT_EQ(d["fraPath"].Text(), "Path");
    EXPECT_EQ(d["fraDirectory"].Text(), "Directory");
    EXPECT_EQ(d["fraDrive"].Text(), "Drive");
    EXPECT_EQ(d["Drive1"].Items(), std::vector<std::string>{"/"});
    EXPECT_EQ(d["txtPath"].Text(), base);
    const auto& items = d["Dir1"].Items();
    // Dir1 lists from / down to the open folder, then that folder's subfolders. At least three
    // entries are needed for the tail checks below.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front(), "/");
    EXPECT_EQ(items[items.size() - 3], base) << "the open folder, then its subfolders";
    EXPECT_EQ(items[items.size() - 2], base + "/alpha");
    EXPECT_EQ(items.back(), base + "/beta");
    EXPECT_EQ(d["Dir1"].Text(), base);
    // Choosing an entry fills txtPath and relists Dir1 at that folder, as the next two checks
    // show.
    d["Dir1"].Choose(d["Dir1"].FindItem(base + "/beta"));
    EXPECT_EQ(d["txtPath"].Text(), base + "/beta");
    EXPECT_EQ(d["Dir1"].Items().back(), base + "/beta") << "beta has no subfolders";
    d["btOK"].Click();
  }));
  EXPECT_EQ(strFolder_, base + "/beta");
  // Picking a folder that exists asks no question.
  EXPECT_TRUE(prompts_.Asked().empty());
}

// Esc throws away both the list choice and the typed path, so strFolder_ keeps the value it came
// with.
TEST_F(SelectFolderTest, EscAfterChangingFoldersLeavesTheFolderAsItCame) {
  strFolder_ = folder_ / "base";
  EXPECT_TRUE(Show([&](Form& d) {
    d["Dir1"].Choose(d["Dir1"].FindItem(folder_ / "base/alpha"));
    d["txtPath"].SetText("/elsewhere");
    d["txtPath"].Type("\x1b");
    EXPECT_FALSE(d.Loaded()) << "Esc in the path box closes";
  }));
  EXPECT_EQ(strFolder_, folder_ / "base");
}

TEST_F(SelectFolderTest, CancelReturnsEmpty) {
  strFolder_ = folder_ / "base";
  // Cancel empties strFolder_, unlike Esc, which leaves it as it came.
  EXPECT_TRUE(Show([](Form& d) { d["btCancel"].Click(); }));
  EXPECT_EQ(strFolder_, "");
}

TEST_F(SelectFolderTest, ThreeNewLevelsAreCreatedOnYesAndReturned) {
  const std::string typed = folder_ / "base/one/two/three";
  // Answers are used in order: No for the first question, Yes for the second.
  prompts_.Answer(PromptAnswer::kNo);
  prompts_.Answer(PromptAnswer::kYes);
  EXPECT_TRUE(Show([&](Form& d) {
    d["txtPath"].SetText(typed);
    d["btOK"].Click();
    // After No, nothing is created and the dialog stays open, so the path can be confirmed again.
    EXPECT_TRUE(d.Loaded()) << "No keeps the dialog open";
    EXPECT_FALSE(fs::exists(folder_ / "base/one"));
    d["txtPath"].Type("\r");  // Enter in the path box is OK
  }));
  // A single Yes creates all three missing levels, one, two and three.
  EXPECT_TRUE(fs::is_directory(typed));
  EXPECT_EQ(strFolder_, typed);
  // One question per confirmation. The first is checked for its wording, caption, buttons and
  // icon.
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  const auto& question = prompts_.Asked()[0];
  EXPECT_EQ(question.text, typed + " does not exist.\r\nWould you like to create it?");
  EXPECT_EQ(question.caption, kCaption);
  EXPECT_EQ(question.buttons, PromptButtons::kYesNo);
  EXPECT_EQ(question.icon, PromptIcon::kInformation);
}

TEST_F(SelectFolderTest, AFailedCreationWarnsEmptiesTheFolderAndStaysOpen) {
  // base/file is a plain file, so after Yes, creating base/file/new must fail.
  testsupport::WriteText(folder_ / "base/file", "not a folder");
  strFolder_ = folder_ / "base";
  prompts_.Answer(PromptAnswer::kYes);
  // False because the dialog stays open after the warning and Show's Esc closes it. The empty
  // strFolder_ comes from the failed creation, not from Esc.
  EXPECT_FALSE(Show([&](Form& d) {
    d["txtPath"].SetText(folder_ / "base/file/new");
    d["btOK"].Click();
    EXPECT_TRUE(d.Loaded());
  }));
  EXPECT_EQ(strFolder_, "");
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  EXPECT_EQ(prompts_.Asked()[1].text, "Unable to create directory");
  EXPECT_EQ(prompts_.Asked()[1].icon, PromptIcon::kWarning);
}

TEST_F(SelectFolderTest, AFolderThatCannotBeReadIsDeviceUnavailable) {
  testsupport::WriteText(folder_ / "base/file", "not a folder");
  // A starting folder that is missing, or that is a file, makes the dialog fall back to the
  // process's current folder in txtPath and report Device unavailable.
  for (const std::string& given : {folder_ / "missing", folder_ / "base/file"}) {
    strFolder_ = given;
    // Prompts are reset on each pass, so the single-question count applies to each starting
    // folder.
    prompts_ = ScriptedPrompts();
    EXPECT_FALSE(Show([&](Form& d) {
      EXPECT_EQ(d["txtPath"].Text(), fs::current_path().generic_string()) << given;
    }));
    ASSERT_EQ(prompts_.Asked().size(), 1u) << given;
    EXPECT_EQ(prompts_.Asked()[0].text, "Device unavailable");
    EXPECT_EQ(prompts_.Asked()[0].caption, kCaption);
    EXPECT_EQ(strFolder_, given) << "closed with Esc";
  }
}

}  // namespace
}  // namespace travoke
