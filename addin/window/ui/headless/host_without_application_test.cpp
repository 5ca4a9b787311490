// The add-in's windows in a host that made no QApplication. Each test runs
// in a process of its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "addin/core/addin_state.h"
#include "addin/window/keypad_form.h"
#include "addin/window/question_box_form.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "platform/event_pump.h"
#include "platform/forms/dialog_service.h"
#include "platform/windows/qt_application.h"
#include "platform/windows/qt_dialog_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using platform::windows::QtDialogs;

class HostWithoutApplication : public testing::Test {
 protected:
  HostWithoutApplication() {
    AddinState& state = CreditCardCommon::State();
    state.bKeypadNumeric = true;
    state.lKeypadMaxLength = 10;
    state.bKeypadDecimalPoint = false;
    state.bKeypadOk = true;
    state.strKeypadValue = "before";
  }
  testsupport::ScopedEnv display_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  fakes::ScopedAddinWindows windows_;
};

// Qt would end the process without a display: no application is made and
// the windows read as closed with their negative answers.
TEST_F(HostWithoutApplication, NoDisplayAnswersNoAndCancel) {
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  EXPECT_EQ(platform::forms::GetDialogService(), &QtDialogs()) << "installed as the library does";
  platform::forms::ShowModal(CreditCardCommon::Keypad());
  EXPECT_FALSE(CreditCardCommon::State().bKeypadOk);
  EXPECT_EQ(CreditCardCommon::State().strKeypadValue, "before");
  CreditCardCommon::State().bQuestionAnswer = true;
  EXPECT_FALSE(platform::forms::AskQuestion("T", "Q?", "Yes", "No"));
  EXPECT_FALSE(CreditCardCommon::State().bQuestionAnswer);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// With a display, the first window makes the application and the next one
// uses it; a due platform timer runs inside the dialogs' loops, and the
// host's pump hook is back after each show.
TEST_F(HostWithoutApplication, TheFirstWindowMakesTheApplicationOnce) {
  testsupport::TempFolder runtime("runtime");
  testsupport::ScopedEnv runtime_variable("XDG_RUNTIME_DIR", runtime.path());
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  int host_pumps = 0;
  platform::PumpHook before = platform::SetPumpHook([&host_pumps] { ++host_pumps; });
  platform::ScopedFakeClock clock;

  frmKeypad& keypad = CreditCardCommon::Keypad();
  platform::Timer press(
      [&keypad] {
        keypad("cmdNumeric", 6).Click();
        keypad["cmdOK"].Click();
      },
      platform::Millis(10));
  press.SetEnabled(true);
  clock->Advance(platform::Millis(10));
  platform::forms::ShowModal(keypad);
  press.SetEnabled(false);
  EXPECT_TRUE(CreditCardCommon::State().bKeypadOk);
  EXPECT_EQ(CreditCardCommon::State().strKeypadValue, "1");
  QCoreApplication* made = QCoreApplication::instance();
  ASSERT_NE(made, nullptr);

  frmQuestionBox& question = CreditCardCommon::QuestionBox();
  platform::Timer answer([&question] { question["cmdYes"].Click(); }, platform::Millis(10));
  answer.SetEnabled(true);
  clock->Advance(platform::Millis(10));
  EXPECT_TRUE(platform::forms::AskQuestion("T", "Q?", "Yes", "No"));
  EXPECT_EQ(QCoreApplication::instance(), made) << "one application";

  platform::DoEvents();
  EXPECT_EQ(host_pumps, 1) << "the host's hook is back";
  platform::SetPumpHook(before);
  delete made;
}

}  // namespace
}  // namespace ccaddin
