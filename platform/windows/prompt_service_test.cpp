/*
 * Tests both prompt services: ScriptedPrompts answering from its script and swapped in through
 * ScopedPromptService, and QtPromptService showing a real QMessageBox that a callback clicks or
 * rejects from inside the box's modal loop, so no test waits for a person.
 */
#include "platform/windows/qt_prompt_service.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "platform/windows/text.h"
#include "tests/support/widgets.h"

namespace platform::windows {
namespace {

TEST(ScriptedPrompts, AnswersInOrderThenEscapes) {
  // Two scripted answers serve three prompts: the third is a Yes/No box, so it falls back to
  // EscapeAnswer and gives kNo, and the script ends empty.
  ScriptedPrompts prompts{PromptAnswer::kYes, PromptAnswer::kRetry};
  EXPECT_EQ(prompts.Ask({"first", "Cap", PromptButtons::kYesNo}), PromptAnswer::kYes);
  EXPECT_EQ(prompts.Ask({"second", "Cap", PromptButtons::kRetryCancel}), PromptAnswer::kRetry);
  EXPECT_EQ(prompts.Ask({"third", "Cap", PromptButtons::kYesNo}), PromptAnswer::kNo);
  ASSERT_EQ(prompts.Asked().size(), 3u);
  EXPECT_EQ(prompts.Asked()[2].text, "third");
  EXPECT_EQ(prompts.Unused(), 0u);
}

TEST(ScriptedPrompts, InstalledServiceIsWhatViewsGetUntilScopeEnds) {
  // Taken before the scope, so the check after it shows that the Qt service comes back rather than
  // the scripted one staying installed.
  PromptService* qt_service = &GetPromptService();
  {
    ScriptedPrompts prompts;
    ScopedPromptService scope(prompts);
    EXPECT_EQ(&GetPromptService(), &prompts);
  }
  EXPECT_EQ(&GetPromptService(), qt_service);
}

// Runs `act` on the message box once it is up, from inside its modal loop.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
  testsupport::WhenModalShows([act](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    // A failed ASSERT here only returns from this lambda; the test still records the failure.
    ASSERT_NE(box, nullptr);
    act(*box);
  });
}

TEST(QtPromptService, ClickedButtonGivesItsAnswer) {
  struct Case {
    PromptButtons buttons;
    QMessageBox::StandardButton click;
    PromptAnswer expected;
  } cases[] = {
      {PromptButtons::kOk, QMessageBox::Ok, PromptAnswer::kOk},
      {PromptButtons::kYesNoCancel, QMessageBox::No, PromptAnswer::kNo},
      {PromptButtons::kAbortRetryIgnore, QMessageBox::Ignore, PromptAnswer::kIgnore},
      {PromptButtons::kRetryCancel, QMessageBox::Retry, PromptAnswer::kRetry},
  };
  for (const auto& c : cases) {
    QString shown_text;
    QString shown_caption;
    // Set up before Ask because the callback runs inside the box's exec(); it fills these strings
    // by reference for the checks below.
    WhenBoxShows([&](QMessageBox& box) {
      shown_text = box.text();
      shown_caption = box.windowTitle();
      box.button(c.click)->click();
    });
    QtPromptService service;
    EXPECT_EQ(service.Ask({"Total \x80"
                           "5",
                           "Till", c.buttons, PromptIcon::kQuestion}),
              c.expected);
    EXPECT_EQ(FromQString(shown_text),
              "Total \x80"
              "5");
    EXPECT_EQ(FromQString(shown_caption), "Till");
  }
}

TEST(QtPromptService, ClosingWithoutAButtonGivesTheEscapeAnswer) {
  // reject() closes the box with no button clicked, so Ask falls back to the escape answer, which
  // for Yes/No/Cancel is kCancel.
  WhenBoxShows([](QMessageBox& box) { box.reject(); });
  QtPromptService service;
  EXPECT_EQ(service.Ask({"Save?", "Till", PromptButtons::kYesNoCancel}), PromptAnswer::kCancel);
}

}  // namespace
}  // namespace platform::windows
