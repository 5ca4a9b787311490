/*
 * Drives the profile form frmTravokeConfig through scripted dialogs and prompts against a
 * temporary TravokeClient.ini. It checks which controls each operating mode enables, what Apply
 * writes, how closing with unsaved changes and failed loads or saves are reported, and which
 * dialogs the link buttons open. Each test calls Open, which registers an act for the form's name,
 * installs the scripted dialog service for its scope and shows the form modally, so the act runs
 * while the form is up. Stored and ProfileCount reread the file through a fresh
 * TTravokeClientConfig, so they see only what was written to disk.
 */
#include "download_client/shell/profile_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;
using platform::windows::PromptAnswer;
using platform::windows::PromptIcon;
using platform::windows::ScriptedPrompts;

class ProfileFormTest : public ::testing::Test {
 protected:
  // Seeds every test with an ini holding a zero profile count and two platform lines of name,
  // colon-separated EPROMs and colon-separated applications; ModeRules expects them back as VX520
  // with E1 and E2 and APP1 first, and VX820 with E3 and APP3.
  ProfileFormTest() {
    testsupport::WriteText(
        folder_ / "TravokeClient.ini",
        "[GENERAL]\r\nProfilecount=0\r\n[PLATFORMS]\r\n1=VX520,E1:E2,APP1:APP2\r\n"
        "2=VX820,E3,APP3\r\n");
  }

  // Opens the form for `profile` and lets `user` act on it; then closes it
  // with the close box when it is still open.
  void Open(int32_t profile, ScriptedDialogs::Act user) {
    // The form takes the profile to open from the shared state; these tests pass -1 to open a new
    // profile.
    state_.lProfileId = profile;
    // After the user script the act unloads the form if it is still loaded, so a script that
    // leaves it open still ends the modal show.
    dialogs_.WhenShown(std::string(frmTravokeConfig::kFormName), [&](Form& f) {
      user(f);
      if (f.Loaded()) f.Unload();
    });
    // The scripted service must be in force before ShowModal, or the act registered above would
    // not run for this form.
    platform::forms::ScopedDialogService use(dialogs_);
    // The serial dialog callback records the lOperatingMode of each config it receives and reports
    // success, which is how LinkButtons tells which side was opened.
    frmTravokeConfig form(state_, folder_.path(), prompts_, [this](TTravokeClientConfig& c) {
      serial_sides_.push_back(c.lOperatingMode);
      return true;
    });
    platform::forms::ShowModal(form);
  }

  // Counts profiles as stored on disk; count starts at -1, so a call that never sets it shows up,
  // and a non-zero return fails the test.
  int32_t ProfileCount() {
    TTravokeClientConfig c;
    std::vector<std::string> names;
    int32_t count = -1;
    EXPECT_EQ(c.GetProfileNamesAndCount(folder_.path(), names, count), 0);
    return count;
  }

  // Reads profile `profile` back from the file into a fresh config, independent of the form's
  // in-memory state.
  TTravokeClientConfig Stored(int32_t profile) {
    TTravokeClientConfig c;
    EXPECT_EQ(c.GetConfiguration(folder_.path(), profile), 0);
    return c;
  }

  testsupport::TempFolder folder_;
  TravokeClnt::ProcessObjects state_;
  ScriptedPrompts prompts_;
  ScriptedDialogs dialogs_;
  // lOperatingMode of each config handed to the serial dialog, in call order; tests clear it
  // before each click.
  std::vector<int32_t> serial_sides_;
};

TEST_F(ProfileFormTest, ModeRules) {
  struct Case {
    int mode;
    bool client_comms, client_frame, pass_thru, inject;
    const char* description_start;
  };
  // One row per mode: whether cmdClientComms, the second fraTravoke frame, the pass-thru type and
  // the inject box are enabled, and how the description starts. Modes 0 and 1 differ only in the
  // description, while mode 3 disables the client frame and the pass-thru type.
  const Case cases[] = {
      {0, false, true, false, true, "Travoke client connects to Quorvane"},
      {1, false, true, false, true, "Travoke client connects to verifone Device"},
      {2, true, true, true, true, "Travoke client acts as a pass-thru"},
      {3, true, false, false, true, "Travoke Client acts as a pass-thru"},
  };
  Open(-1, [&](Form& f) {
    EXPECT_EQ(f.Caption(), "Mervasco Travoke Client Configuration");
    EXPECT_TRUE(f("fraTravoke", 0).Visible());
    EXPECT_FALSE(f("fraTravoke", 2).Visible());
    EXPECT_FALSE(f["cmdApply"].Enabled()) << "a new profile opens unchanged";
    EXPECT_EQ(f["cboPlatForm"].Text(), "VX520");
    EXPECT_EQ(f["cboEprom"].Items(), (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(f["cboApp"].Text(), "APP1");
    EXPECT_EQ(f["chkLogging"].Value(), 1);
    // Tab 2 shows the second fraTravoke frame and hides the first; the visibility checks before
    // and after this line pin down that swap.
    f["TabStrip1"].Choose(2);
    EXPECT_TRUE(f("fraTravoke", 2).Visible());
    EXPECT_FALSE(f("fraTravoke", 0).Visible());
    // Picking the second platform replaces the EPROM list and the application, and counts as a
    // change, so Apply becomes enabled.
    f["cboPlatForm"].Choose(1);
    EXPECT_EQ(f["cboEprom"].Items(), std::vector<std::string>{"E3"});
    EXPECT_EQ(f["cboApp"].Text(), "APP3");
    EXPECT_TRUE(f["cmdApply"].Enabled());
    f["TabStrip1"].Choose(0);
    for (const Case& c : cases) {
      f["cboOperatingMode"].Choose(c.mode);
      EXPECT_TRUE(f["cmdComms"].Enabled()) << c.mode;
      EXPECT_EQ(f["cmdClientComms"].Enabled(), c.client_comms) << c.mode;
      EXPECT_EQ(f("fraTravoke", 2).Enabled(), c.client_frame) << c.mode;
      EXPECT_EQ(f["cboPassThruType"].Enabled(), c.pass_thru) << c.mode;
      EXPECT_EQ(f["chkInjectPublicKey"].Enabled(), c.inject) << c.mode;
      EXPECT_FALSE(f["chkUploadAllFiles"].Enabled()) << c.mode;
      // rfind with start position 0 only matches at the front, so this is a starts-with check.
      EXPECT_EQ(f["capDescription"].Text().rfind(c.description_start, 0), 0u) << c.mode;
    }
    // Mode 2 uploading: "all files" rules the two others.
    f["cboOperatingMode"].Choose(2);
    // Pass-thru type 1 in mode 2 is expected to enable the upload boxes and to disable key
    // injection.
    f["cboPassThruType"].Choose(1);
    EXPECT_TRUE(f["chkUploadAllFiles"].Enabled());
    EXPECT_TRUE(f["chkUploadLogFiles"].Enabled());
    EXPECT_FALSE(f["chkInjectPublicKey"].Enabled());
    f["chkUploadAllFiles"].Click();
    EXPECT_FALSE(f["chkUploadLogFiles"].Enabled());
    EXPECT_FALSE(f["chkUploadTransactionFile"].Enabled());
    // Back to mode 0: every upload box off, the key file on.
    f["cboOperatingMode"].Choose(0);
    EXPECT_FALSE(f["chkUploadAllFiles"].Enabled());
    EXPECT_FALSE(f["chkUploadLogFiles"].Enabled());
    EXPECT_FALSE(f["cboPassThruType"].Enabled());
    EXPECT_TRUE(f["chkInjectPublicKey"].Enabled());
    // The key-file box follows "Inject Public Keyfile".
    f["TabStrip1"].Choose(2);
    EXPECT_FALSE(f["txtKeyFileLoc"].Enabled());
    f["chkInjectPublicKey"].Click();
    EXPECT_TRUE(f["txtKeyFileLoc"].Enabled());
    EXPECT_TRUE(f["cmdKeyFileLoc"].Enabled());
    // Unchecking the new-folder box unchecks and disables the delete box.
    f["chkNewFolder"].Click();
    // Checking the delete box first makes its reset observable when new-folder is clicked again.
    f["chkDeleteFolder"].Click();
    f["chkNewFolder"].Click();
    EXPECT_EQ(f["chkDeleteFolder"].Value(), 0);
    EXPECT_FALSE(f["chkDeleteFolder"].Enabled());
  });
}

TEST_F(ProfileFormTest, ApplyStoresTheUploadSelectionAndTheModesLinkKinds) {
  struct Case {
    int mode, pass_thru;
    bool all, logs, transactions;
    int32_t upload, server_mode, client_mode;
  };
  // Expected stored values: upload is 0 for all files or for nothing, 1 for logs, and 3 for logs
  // with transactions; server mode is 0 in modes 0 and 2 and 1 in modes 1 and 3; client mode is 1
  // in every row.
  const Case cases[] = {
      {2, 1, true, false, false, 0, 0, 1},  {2, 1, false, true, false, 1, 0, 1},
      {2, 1, false, true, true, 3, 0, 1},   {2, 1, false, false, false, 0, 0, 1},
      {0, 0, false, false, false, 0, 0, 1}, {1, 0, false, false, false, 0, 1, 1},
      {3, 0, false, false, false, 0, 1, 1},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // Round 0 creates a new profile, and later rounds reopen profile 1, which round 0 created, so
    // all seven rounds edit one profile.
    Open(round == 0 ? -1 : 1, [&](Form& f) {
      f["txtProfileName"].SetText("Profile " + std::to_string(round));
      f["cboOperatingMode"].Choose(c.mode);
      f["cboPassThruType"].Choose(c.pass_thru);
      // A click toggles, and the previous round's saved state carries over, so each box is clicked
      // only when it differs from the wanted state.
      if (c.all != (f["chkUploadAllFiles"].Value() != 0)) f["chkUploadAllFiles"].Click();
      if (c.logs != (f["chkUploadLogFiles"].Value() != 0)) f["chkUploadLogFiles"].Click();
      if (c.transactions != (f["chkUploadTransactionFile"].Value() != 0))
        f["chkUploadTransactionFile"].Click();
      f["TabStrip1"].Choose(1);
      // Clearing and then typing "7x" must end as 7, so the non-digit is not kept.
      f("txtComms", 3).SetText("");
      f("txtComms", 3).Type("7x");
      f["cmdApply"].Click();
      // A successful Apply disables itself until the next change.
      EXPECT_FALSE(f["cmdApply"].Enabled());
    });
    ++round;
    // Saving a new profile leaves its assigned number, 1, in the shared state.
    ASSERT_EQ(state_.lProfileId, 1);
    const TTravokeClientConfig stored = Stored(1);
    EXPECT_EQ(stored.strProfileName, "Profile " + std::to_string(round - 1));
    EXPECT_EQ(stored.lOperatingMode, c.mode);
    EXPECT_EQ(stored.lUploadFileType, c.upload);
    EXPECT_EQ(stored.lServerMode, c.server_mode);
    EXPECT_EQ(stored.lClientMode, c.client_mode);
    EXPECT_EQ(stored.lSendPacketAttempts, 7) << "the box labelled Send Packet Attempts";
    EXPECT_TRUE(state_.bProfileSaved);
  }
  // Seven saves still leave one profile, because reopening and resaving does not append another.
  EXPECT_EQ(ProfileCount(), 1);
  EXPECT_EQ(prompts_.Asked().back().text, "Application configuration successfully saved.");
}

// A second Apply in the same new-profile session must rewrite profile 1 rather than add profile 2.
TEST_F(ProfileFormTest, ANewProfileSavedTwiceIsOneProfile) {
  Open(-1, [&](Form& f) {
    f["txtProfileName"].SetText("first");
    f["cmdApply"].Click();
    f["txtProfileName"].SetText("second");
    f["cmdApply"].Click();
  });
  EXPECT_EQ(ProfileCount(), 1);
  EXPECT_EQ(Stored(1).strProfileName, "second");
}

TEST_F(ProfileFormTest, CloseWithChangesAnsweredNoWritesNothingAndReloads) {
  Open(-1, [&](Form& f) {
    f["txtProfileName"].SetText("kept");
    f["cmdApply"].Click();
  });
  // The file's write time is taken here so the test can show that answering No writes nothing.
  const auto before = std::filesystem::last_write_time(folder_ / "TravokeClient.ini");
  // Answers No to the save question asked on close.
  prompts_ = ScriptedPrompts{PromptAnswer::kNo};
  Open(1, [&](Form& f) {
    EXPECT_EQ(f["txtProfileName"].Text(), "kept");
    EXPECT_FALSE(f["cmdApply"].Enabled());
    f["txtProfileName"].SetText("changed");
    // Dirties the shared config directly; answering No must reload it from the file and drop this
    // value.
    state_.oConfig->strServerIPAddress1 = "unsaved";
    f["cmdClose"].Click();
    EXPECT_FALSE(f.Loaded());
  });
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, "Save changes to Travoke Profile?");
  EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kQuestion);
  EXPECT_EQ(std::filesystem::last_write_time(folder_ / "TravokeClient.ini"), before);
  EXPECT_EQ(state_.oConfig->strProfileName, "kept");
  EXPECT_EQ(state_.oConfig->strServerIPAddress1, "") << "reloaded from the file";
}

// Turning the ini into a folder makes the save fail after the form has loaded. A later file with
// ServerComPort=40000 makes the load fail, with a message expected to end in Overflow.
TEST_F(ProfileFormTest, LoadAndSaveFailuresGiveTheirBoxes) {
  Open(-1, [&](Form& f) {
    std::filesystem::remove(folder_ / "TravokeClient.ini");
    std::filesystem::create_directory(folder_ / "TravokeClient.ini");
    f["txtProfileName"].SetText("x");
    f["cmdApply"].Click();
    EXPECT_TRUE(f["cmdApply"].Enabled());
  });
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text.rfind("Failed saving application configuration.\r\n", 0), 0u);
  // A failed save of a new profile leaves the id at -1.
  EXPECT_EQ(state_.lProfileId, -1);

  prompts_ = ScriptedPrompts();
  std::filesystem::remove(folder_ / "TravokeClient.ini");
  testsupport::WriteText(folder_ / "TravokeClient.ini", "[PROFILE_1]\r\nServerComPort=40000\r\n");
  bool shown = false;
  // When the load fails the form is already unloaded by the time the act runs.
  Open(1, [&](Form& f) { shown = f.Loaded(); });
  EXPECT_FALSE(shown) << "a load failure closes the form";
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text.rfind(
                "Failed filling form fields from application configuration file.\r\n", 0),
            0u);
  EXPECT_EQ(prompts_.Asked()[0].text.substr(prompts_.Asked()[0].text.size() - 8), "Overflow");
}

TEST_F(ProfileFormTest, LinkButtonsOpenTheDialogOfTheirSide) {
  // Two network dialogs are scripted, one for each mode (0 and 2) in which cmdComms opens one.
  dialogs_.Play("frmPTNetworkConfig", [](Form&) {});
  dialogs_.Play("frmPTNetworkConfig", [](Form&) {});
  Open(-1, [&](Form& f) {
    // Per mode: the first value is the lOperatingMode the shared config holds after cmdComms,
    // where 1 means the serial callback ran; the second is 2 when cmdClientComms should reach the
    // serial callback and -1 when it should not.
    const int expected_sides[4][2] = {{0, -1}, {1, -1}, {0, 2}, {1, 2}};
    for (int mode = 0; mode < 4; ++mode) {
      f["TabStrip1"].Choose(0);
      f["cboOperatingMode"].Choose(mode);
      f["TabStrip1"].Choose(1);
      serial_sides_.clear();
      f["cmdComms"].Click();
      if (expected_sides[mode][0] == 1) {
        EXPECT_EQ(serial_sides_, std::vector<int32_t>{1}) << mode;
      } else {
        EXPECT_TRUE(serial_sides_.empty()) << mode;
      }
      EXPECT_EQ(state_.oConfig->lOperatingMode, expected_sides[mode][0]) << mode;
      serial_sides_.clear();
      f["cmdClientComms"].Click();
      EXPECT_EQ(serial_sides_.size(), expected_sides[mode][1] == 2 ? 1u : 0u) << mode;
    }
  });
  // Shown may list other forms too, so only network dialog names are compared.
  const std::vector<std::string> networks(2, "frmPTNetworkConfig");
  std::vector<std::string> shown;
  for (const std::string& s : dialogs_.Shown())
    if (s == "frmPTNetworkConfig") shown.push_back(s);
  EXPECT_EQ(shown, networks) << "modes 0 and 2";
}

}  // namespace
}  // namespace travoke
