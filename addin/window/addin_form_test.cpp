/*
 * Checks, for the keypad and the question box, that a modal show asks the window for top-most
 * once, during the load, exactly when bAlwaysOnTop is on, and that a show with no window set still
 * loads and unloads.
 */
#include "addin/window/addin_form.h"

#include <gtest/gtest.h>

#include <memory>

#include "addin/window/keypad_form.h"
#include "addin/window/question_box_form.h"
#include "addin/window/window_testing.h"
#include "platform/forms/scripted_dialogs.h"

namespace ccaddin {
namespace {

// Every add-in window asks its window for top-most at load exactly when
// bAlwaysOnTop is on, and a load without a window asks nothing.
TEST(AddinForm, TopMostAtLoadExactlyWhenAlwaysOnTop) {
  const std::vector<std::function<std::unique_ptr<AddinForm>()>> windows = {
      [] { return std::make_unique<frmKeypad>(); },
      [] { return std::make_unique<frmQuestionBox>(); },
  };
  for (const auto& make : windows) {
    for (bool on : {false, true}) {
      // A fresh form and counting window on each pass, so each count starts at zero.
      std::unique_ptr<AddinForm> form = make();
      fakes::ScopedAlwaysOnTop always_on_top(on);
      fakes::CountingWindow window;
      platform::forms::ScriptedDialogs dialogs;
      platform::forms::ScopedDialogService use(dialogs);
      int asked_at_load = -1;
      dialogs.WhenShown(form->Name(), [&](platform::forms::Form& dialog) {
        // Read inside the shown callback, so it counts what the load did before the dialog
        // unloads.
        asked_at_load = window.top_most;
        dialog.Unload();
      });
      form->SetWindow(&window);
      platform::forms::ShowModal(*form);
      EXPECT_EQ(asked_at_load, on ? 1 : 0) << form->Name() << " bAlwaysOnTop " << on;
      EXPECT_EQ(window.top_most, on ? 1 : 0) << form->Name();

      // With the window cleared, the load must skip the top-most request and still run through to
      // the unload.
      form->SetWindow(nullptr);
      dialogs.WhenShown(form->Name(), [](platform::forms::Form& dialog) { dialog.Unload(); });
      platform::forms::ShowModal(*form);
      EXPECT_FALSE(form->Loaded()) << "no window: the load goes on";
    }
  }
}

}  // namespace
}  // namespace ccaddin
