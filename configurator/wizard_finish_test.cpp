// Finish: the wizard's choices run through the configuration in a program
// folder and registry of the test's own, the message boxes and the TMS call
// dialog answered by script.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "addin/settings/tms_call_testing.h"
#include "configurator/jobs_testing.h"
#include "configurator/tallomax_helpers_testing.h"
#include "configurator/wizard_form.h"
#include "configurator/wizard_lists.h"
#include "platform/event_pump.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/timer_service.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

namespace fs = std::filesystem;
using platform::forms::Form;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;
using testing::LogTexts;
using namespace wizard_text;

// The list file the wizard reads its connections from; "Live One" is chosen below, and each line
// carries three addresses and three ports.
constexpr const char* kConnections =
    "[GENERAL]\r\nCount=2\r\n"
    "1=0,Live One,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n"
    "2=1,Test One,10.0.1.1,10.0.1.2,10.0.1.3,4000,4001,4002\r\n";

// A prepared program folder (the list files, both key files, the payment
// client's and the download client's files, the TMS call's script) and an
// empty registry; the test answers the boxes and the dialogs.
class FinishTest : public ::testing::Test {
 protected:
  // Every file the run reads is in place before Load, so a test fails only where it removes or
  // changes one on purpose.
  FinishTest() {
    Write("connectioninfo.ini", kConnections);
    Write("fuelinfo.ini", "[GENERAL]\r\nCount=1\r\n1=FuelCo,FC\r\n");
    Write("qvkeyfile_test.txt", "[KEY]\r\nKey=TEST\r\n");
    Write("qvkeyfile_live.txt", "[KEY]\r\nKey=LIVE\r\n");
    // The payment client's file starts with Mode=0 and a client id, so the run edits a file that
    // already exists.
    Write("QvClientConfig.ini", "[CLIENT INFO]\r\nClientID=0042\r\n[OPERATING MODE]\r\nMode=0\r\n");
    Write("TravokeClient.ini", "[GENERAL]\r\nProfilecount=1\r\n[PROFILE_1]\r\nProfileName=one\r\n");
    ccaddin::fakes::InstallTmsScript(app_.path());
  }

  frmMervascoConfig& Load() {
    // Created and loaded afresh in each test with this folder and version; boxes go to the
    // scripted prompts, which record them instead of showing them.
    form_ = std::make_unique<frmMervascoConfig>(Folder(), ProgramVersion{1, 3, 2});
    form_->SetPrompts(prompts_);
    form_->Load();
    return *form_;
  }
  // The choices that let Finish run, fully integrated.
  static void Choose(frmMervascoConfig& f) {
    // Each selection must succeed, so an entry missing from the lists stops the test here.
    ASSERT_TRUE(f["cboAcquirer"].SelectText("AIB"));
    ASSERT_TRUE(f["cboCurrency"].SelectText("EUR"));
    ASSERT_TRUE(f["cboDevice"].SelectText("VeriFone VX820"));
    ASSERT_TRUE(f["cboPort"].SelectText("COM3"));
    ASSERT_TRUE(f["cboMervascoId"].SelectText("Live One"));
    ASSERT_TRUE(f["cboFuel"].SelectText("FuelCo"));
    f["txtQvMerchant"].SetText("M1234");
    f["txtQvClient"].SetText("C42");
  }
  // The state a finished run must return to: first page, install frame visible, Close enabled,
  // Finish disabled until a control event, and neither busy nor running.
  static void ExpectIdle(const frmMervascoConfig& f, const std::string& where) {
    EXPECT_EQ(f.lCurrentPage, 0) << where;
    EXPECT_TRUE(f("fraInstall", 0).Visible()) << where;
    EXPECT_TRUE(f["cmdClose"].Enabled()) << where;
    EXPECT_FALSE(f["cmdfInish"].Enabled()) << where;
    EXPECT_FALSE(f.Busy()) << where;
    EXPECT_FALSE(f.Running()) << where;
  }

  // The trailing slash is part of the folder the form receives.
  std::string Folder() const { return app_.path() + "/"; }
  std::string Read(std::string_view name) const { return testsupport::ReadText(app_ / name); }
  void Write(std::string_view name, std::string_view text) const {
    testsupport::WriteText(app_ / name, text);
  }
  std::vector<std::string> LogLines() const { return LogTexts(app_ / "MervascoConfig.log"); }
  // How many log lines equal `line` exactly, to tell whether a run repeated or left out a line.
  size_t Count(const std::string& line) const {
    const std::vector<std::string> lines = LogLines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  ccaddin::fakes::ScopedSettingsStore store_;
  testsupport::TempFolder app_{"mervascoconfig"};
  // Records each message box with its text, caption, icon and buttons.
  platform::windows::ScriptedPrompts prompts_;
  platform::forms::ScriptedDialogs dialogs_;
  // The scoped services route dialogs and timers to the fakes for the fixture's lifetime; declared
  // after the fakes, they are destroyed before them.
  platform::forms::ScopedDialogService use_dialogs_{dialogs_};
  platform::forms::ManualTimers timers_;
  platform::forms::ScopedTimerService use_timers_{timers_};
  // Declared last so the form is destroyed before the services it uses.
  std::unique_ptr<frmMervascoConfig> form_;
};

// Semi-integrated: one information box and no TMS dialog, and the settings are read again from the
// registry afterwards.
TEST_F(FinishTest, SemiIntegratedSuccessShowsTheBoxAndNoTmsCall) {
  frmMervascoConfig& f = Load();
  Choose(f);
  ASSERT_TRUE(f["cboConfigMode"].SelectText(kSemiIntegrated));
  ASSERT_TRUE(f["cmdfInish"].Enabled());
  f["cmdfInish"].Click();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, "Configuration and installation successful.");
  EXPECT_EQ(prompts_.Asked()[0].caption, "MervascoConfig");
  EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kInformation);
  EXPECT_EQ(prompts_.Asked()[0].buttons, PromptButtons::kOk);
  EXPECT_TRUE(dialogs_.Shown().empty());
  ExpectIdle(f, "first run");
  EXPECT_EQ(f.oCurrentSettings.lOperatingMode, 1) << "read again after the run";
  EXPECT_EQ(f.oCurrentSettings.strQuorvaneMerchantId, "M1234");
  // The timer keeps running at 100 ms.
  EXPECT_EQ(timers_.StateOf("tmrStatus"),
            (platform::forms::ManualTimers::State{platform::Millis(100), true}));
  // The first run made real changes, so the "no changes" line must not be there yet.
  EXPECT_EQ(Count("No changes made to the registry"), 0u);

  // A control event brings Finish back; unchanged choices write nothing.
  ASSERT_TRUE(f["cboAcquirer"].SelectText("HSBC"));
  ASSERT_TRUE(f["cboAcquirer"].SelectText("AIB"));
  ASSERT_TRUE(f["cmdfInish"].Enabled());
  f["cmdfInish"].Click();
  EXPECT_EQ(prompts_.Asked().size(), 2u);
  EXPECT_EQ(Count("No changes made to the registry"), 1u);
  ExpectIdle(f, "second run");
}

// No mode is chosen here, and the default mode is the one that rewrites the script and shows the
// TMS dialog.
TEST_F(FinishTest, FullyIntegratedSuccessRewritesTheScriptAndOffersTheCall) {
  const std::string before = Read("tmscall.vbs");
  frmMervascoConfig& f = Load();
  Choose(f);
  // The scripted answer picks index 2 and confirms; the chosen index is kept in lSelectedTmsType.
  dialogs_.WhenShown("frmTms", [](Form& d) {
    d["cboTmsType"].Choose(2);  // "Upload log files from ped"
    d["cmdTms"].Click();
  });
  f["cmdfInish"].Click();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{"frmTms"});
  EXPECT_EQ(f.lSelectedTmsType, 2);
  ExpectIdle(f, "fully integrated");
  const std::string after = Read("tmscall.vbs");
  EXPECT_NE(after, before);
  // The rewritten constants end in CRLF while the script's first line keeps its LF.
  EXPECT_NE(after.find("Const QVMERCHANTID=\"M1234\"\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Const QVCLIENTID=\"C42\"\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.rfind("#!/bin/sh\n", 0), 0u) << "the first line still ends in LF";
  // The call runs in the background; events are pumped for up to ten seconds until its marker file
  // appears, and the log is printed if it never does.
  ASSERT_TRUE(platform::PumpUntil([&] { return fs::exists(app_ / ccaddin::fakes::kTmsCallMarker); },
                                  platform::Deadline::In(platform::Millis(10000))))
      << ::testing::PrintToString(LogLines());
  // The marker holds the chosen TMS type, 2.
  EXPECT_EQ(Read(ccaddin::fakes::kTmsCallMarker), "2\n");
}

TEST_F(FinishTest, ACancelledTmsCallRunsNothing) {
  frmMervascoConfig& f = Load();
  Choose(f);
  dialogs_.WhenShown("frmTms", [](Form& d) { d["cmdCancel"].Click(); });
  f["cmdfInish"].Click();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{"frmTms"});
  // -1 is what is left when the dialog is cancelled.
  EXPECT_EQ(f.lSelectedTmsType, -1);
  ExpectIdle(f, "cancelled");
  EXPECT_FALSE(fs::exists(app_ / ccaddin::fakes::kTmsCallMarker));
  // No log line mentions the TMS script when the call is cancelled.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("TMS SCRIPT"), std::string::npos);
}

TEST_F(FinishTest, ARefusedScriptValueOffersNoCall) {
  const std::string before = Read("tmscall.vbs");
  frmMervascoConfig& f = Load();
  Choose(f);
  // A double quote in the merchant id is refused for the script: one warning, an unchanged script,
  // one ERROR line in the log and no dialog.
  f["txtQvMerchant"].SetText("M\"1");
  f["cmdfInish"].Click();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, "TMS call script not updated - invalid merchant id");
  EXPECT_EQ(prompts_.Asked()[0].caption, "MervascoConfig");
  EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kWarning);
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_EQ(Read("tmscall.vbs"), before);
  EXPECT_EQ(Count("ERROR  : TMS SCRIPT NOT UPDATED - invalid merchant id"), 1u);
  ExpectIdle(f, "refused");
}

TEST_F(FinishTest, AFailedRunKeepsTheChoicesAndTheReadSettings) {
  // Without the live key file the key-file job fails, after the registry job has already written.
  fs::remove(app_ / "qvkeyfile_live.txt");
  frmMervascoConfig& f = Load();
  Choose(f);
  f["cmdfInish"].Click();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  const std::string text = prompts_.Asked()[0].text;
  EXPECT_EQ(text.rfind("Configuration and installation failed.\r\n"
                       "TConfigureMervasco.SetQvKeyFile() Failed - CopyFile() Failed - ",
                       0),
            0u)
      << text;
  EXPECT_EQ(prompts_.Asked()[0].icon, PromptIcon::kWarning);
  EXPECT_EQ(prompts_.Asked()[0].caption, "MervascoConfig");
  EXPECT_TRUE(dialogs_.Shown().empty());
  ExpectIdle(f, "failed");
  EXPECT_EQ(f["txtQvMerchant"].Text(), "M1234");
  EXPECT_EQ(f["cboAcquirer"].Text(), "AIB");
  // The registry job wrote before the key file failed; the settings read at
  // start-up stay.
  EXPECT_EQ(f.oCurrentSettings.strAcquirer, "");
  ccaddin::TCcAddinRegistry stored(ccaddin::TCcAddinRegistry::Edition::Configurator);
  stored.ReadRegistry();
  EXPECT_EQ(stored.strAcquirer, "AIB");
}

TEST_F(FinishTest, StatusTicksShowTheRunAndThePointerIsBusyMeanwhile) {
  testing::FakeHelperFolder helpers;
  testing::HelperClock clock;
  // Both the stored settings and the chosen device name the TCP device, so the run shows the
  // database step checked below.
  store_.Put("ChipDeviceName", "VeriFone SC5000");
  store_.Put("ComPort", "COM1");
  frmMervascoConfig& f = Load();
  Choose(f);
  ASSERT_TRUE(f["cboDevice"].SelectText("VeriFone SC5000"));
  std::vector<std::string> busy_changes;
  f.OnBusyChanged([&](bool busy) { busy_changes.push_back(busy ? "on" : "off"); });
  std::vector<std::tuple<std::string, int, bool>> ticks;
  // Each pump step ticks the status timer by hand and, when it fires, records the status text,
  // progress value and busy flag; the previous hook is put back after the click.
  platform::PumpHook previous = platform::SetPumpHook([&] {
    if (timers_.Tick("tmrStatus"))
      ticks.emplace_back(f["capstatus"].Text(), f["ProgressBar1"].Value(), f.Busy());
  });
  // Closing the dialog without a choice is enough to let the run finish.
  dialogs_.WhenShown("frmTms", [](Form& d) { d.Unload(); });
  f["cmdfInish"].Click();
  platform::SetPumpHook(std::move(previous));
  // At least one tick shows the database step at 25 while busy.
  EXPECT_NE(std::find(ticks.begin(), ticks.end(),
                      std::make_tuple(std::string("Configuring Tallomax database"), 25, true)),
            ticks.end());
  // The busy pointer is set once and cleared once.
  EXPECT_EQ(busy_changes, (std::vector<std::string>{"on", "off"}));
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Asked()[0].text;
  ExpectIdle(f, "SC5000");
}

TEST_F(FinishTest, AnErrorInsideTheHandlerLeavesTheWindowUsable) {
  frmMervascoConfig& f = Load();
  Choose(f);
  // An exception from the dialog must not reach the test: no box is shown, and the form ends idle.
  dialogs_.WhenShown("frmTms", [](Form&) { throw std::runtime_error("the dialog failed"); });
  f["cmdfInish"].Click();
  EXPECT_TRUE(prompts_.Asked().empty());
  ExpectIdle(f, "error in the handler");
}

TEST_F(FinishTest, TheWindowRefusesToCloseWhileARunIsUnderWay) {
  frmMervascoConfig& f = Load();
  Choose(f);
  bool closed_during_run = true;
  // Tries to close the form at every pump step while the run is under way; every attempt must be
  // refused.
  platform::PumpHook previous = platform::SetPumpHook([&] {
    if (f.Running()) closed_during_run = f.Unload();
  });
  dialogs_.WhenShown("frmTms", [](Form& d) { d.Unload(); });
  f["cmdfInish"].Click();
  platform::SetPumpHook(std::move(previous));
  EXPECT_FALSE(closed_during_run);
  // The form is still loaded after the run and closes normally once it is over.
  EXPECT_TRUE(f.Loaded());
  EXPECT_TRUE(f.Unload());
}

}  // namespace
}  // namespace mervascoconfig
