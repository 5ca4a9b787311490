// The window model on the fake clock: the 2 s hide, "Hide", the tray
// double-click, the About box, and the endpoint name's give-up.
#include "till_bridge/halcyra_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/prompt_service.h"
#include "tests/support/local_time.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_program.h"

namespace halcyra {
namespace {

using platform::Deadline;
using platform::Millis;

// Keeps every SetVisible argument in call order and counts Raise calls, so a test can check the
// whole history and not only the final state.
class RecordingView final : public DialogView {
 public:
  void SetVisible(bool visible) override { shown.push_back(visible); }
  void Raise() override { ++raised; }
  std::vector<bool> shown;
  int raised = 0;
};

// A window without an add-in (its library is missing) on its own loop.
class DialogModelTest : public ::testing::Test {
 protected:
  // Every dialog shares the fixture's services; the braces leave one service at its default, and
  // the last one collects the dialog's diagnostic lines in lines_.
  std::unique_ptr<CHalcyraTestDlg> Dialog(bool show_buttons) {
    BridgeConfig config;
    config.show_buttons = show_buttons;
    auto dialog = std::make_unique<CHalcyraTestDlg>(
        config, DialogServices{loop_,
                               sender_,
                               factory_,
                               printing_,
                               watch_,
                               {},
                               &prompts_,
                               [this](const std::string& line) { lines_.push_back(line); }});
    // The view is set before Start, so whatever Start tells the view is recorded in view_.
    dialog->SetView(&view_);
    dialog->Start(LocalNow());
    return dialog;
  }
  // Runs the loop for `d` of fake time.
  void RunFor(Millis d) {
    // The predicate never holds, so the loop returns only at the deadline, `d` of fake time later.
    loop_.RunUntil([] { return false; }, Deadline::In(d));
  }

  // Declared first, so it is built before and destroyed after every other member.
  platform::ScopedFakeClock clock_;
  std::vector<std::string> lines_;
  platform::windows::ScriptedPrompts prompts_;
  RecordingView view_;
  platform::MessageLoop loop_;
  PrintSender sender_{"bridge", [](const std::string&) {}};
  AddinFactory factory_{"/nonexistent/libMervascoCreditcard.so", [](const std::string&) {}};
  CReceiptPrinting printing_{sender_, {}};
  ReportWatch watch_{loop_, sender_, "", [](const std::string&) {}};
};

TEST_F(DialogModelTest, WithoutShowButtonsTheWindowHidesAfter2SecondsForGood) {
  auto dialog = Dialog(false);
  EXPECT_TRUE(dialog->Visible());
  // 1900 ms is just short of the 2 s hide, and 1900 + 200 = 2100 ms is past it.
  RunFor(Millis(1900));
  EXPECT_TRUE(dialog->Visible());
  RunFor(Millis(200));
  EXPECT_FALSE(dialog->Visible());
  dialog->OnTrayDoubleClick();
  EXPECT_FALSE(dialog->Visible()) << "the double-click needs SHOWBUTTONS";
  // Another 5000 ms adds no entry, so the hide is not repeated.
  RunFor(Millis(5000));
  EXPECT_EQ(view_.shown, (std::vector<bool>{false, true, false}));  // set, shown, hidden
}

TEST_F(DialogModelTest, WithShowButtonsTheWindowStaysUntilHideAndComesBackOnADoubleClick) {
  auto dialog = Dialog(true);
  RunFor(Millis(5000));
  EXPECT_TRUE(dialog->Visible());
  dialog->OnButton(DialogButton::kHide);
  EXPECT_FALSE(dialog->Visible());
  dialog->OnTrayDoubleClick();
  EXPECT_TRUE(dialog->Visible());
}

TEST_F(DialogModelTest, AboutShowsItsBoxThroughThePromptService) {
  auto dialog = Dialog(true);
  dialog->OnAbout();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, "About Halcyra Test");
  EXPECT_EQ(prompts_.Asked()[0].text, "Halcyra Test, Version 1.0");
  EXPECT_EQ(prompts_.Asked()[0].buttons, platform::windows::PromptButtons::kOk);
}

TEST_F(DialogModelTest, ATestButtonBeforeAnyRequestAnswersNowhere) {
  auto dialog = Dialog(true);
  dialog->OnButton(DialogButton::kTestSale);
  dialog->OnButton(DialogButton::kTestReprint);
  RunFor(Millis(3000));
  // Each of the two buttons raised the view once.
  EXPECT_EQ(view_.raised, 2) << "a sale and a reprint bring the bridge forward";
  // No request has named a till yet, so the sender has nowhere to answer.
  EXPECT_EQ(sender_.TillEndpoint(), "");
}

TEST(DialogScheduleTest, TheMinuteTimerRunsADueTaskThroughTheAddin) {
  // With a fixed 14:07:09, tms_call_time 1409 falls due on the second minute tick.
  testsupport::FixedLocalTime fixed(testsupport::kLogTime);  // 14:07:09 local time
  std::vector<std::string> addin_lines;
  platform::MessageLoop loop;
  PrintSender sender{"bridge", [](const std::string&) {}};
  AddinFactory factory{"/nonexistent/libMervascoCreditcard.so",
                       [&addin_lines](const std::string& line) { addin_lines.push_back(line); }};
  CReceiptPrinting printing{sender, {}};
  ReportWatch watch{loop, sender, "", [](const std::string&) {}};
  BridgeConfig config;
  config.show_buttons = true;
  config.tms_call_time = 1409;
  CHalcyraTestDlg dialog(
      config, DialogServices{
                  loop, sender, factory, printing, watch, {}, nullptr, [](const std::string&) {}});
  dialog.Start(LocalNow());
  loop.RunUntil([] { return false; }, Deadline::In(Millis(60000)));  // 14:08:09
  EXPECT_TRUE(addin_lines.empty()) << "nothing due yet";
  loop.RunUntil([] { return false; }, Deadline::In(Millis(60000)));  // 14:09:09
  ASSERT_EQ(addin_lines.size(), 1u) << "the TMS call asked the add-in for its hook";
  // The add-in library is missing, so the add-in's one line reports it not loaded.
  EXPECT_NE(addin_lines[0].find("not loaded"), std::string::npos) << addin_lines[0];
}

TEST(BridgeProgramTest, ANameHeldByALiveProgramIsRetriedFor10SecondsThenExit1) {
  platform::ScopedFakeClock clock;
  testsupport::TempFolder folder{"bridge"};
  testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", folder.path()};
  // Another endpoint already holds kBridgeCaption, so the program cannot take the name.
  testsupport::RecordingEndpoint other{kBridgeCaption};
  ASSERT_TRUE(other.status().ok());
  std::vector<std::string> lines;
  BridgeProgramOptions options;
  options.config_file = folder / "config.xml";
  options.program_folder = folder.path() + "/";
  options.self_replace = false;
  options.update_check = false;
  options.close_on_signals = false;
  options.config_prompts = nullptr;
  options.diagnostic = [&lines](const std::string& line) { lines.push_back(line); };
  testsupport::WriteText(folder / "config.xml", "<C/>");
  BridgeProgram program(std::move(options));
  const auto before = clock->Now();
  EXPECT_EQ(program.Start(), 1);
  // On the fake clock the retries span at least 10 s and end within the next second.
  EXPECT_GE(clock->Now() - before, Millis(10000));
  EXPECT_LT(clock->Now() - before, Millis(11000));
  ASSERT_FALSE(lines.empty());
  // The last diagnostic says why the program gave up.
  EXPECT_EQ(lines.back(), "CastruneEFTApp is served by another program");
}

}  // namespace
}  // namespace halcyra
