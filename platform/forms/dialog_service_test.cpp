/*
 * Tests the free dialog calls with no service and with a ScriptedDialogs: shows closed unanswered,
 * scripted and played shows, pointer restores, the question call with and without a question
 * dialog, and nested toolkit-free modal runs on a fake clock.
 */
#include "platform/forms/dialog_service.h"

#include <gtest/gtest.h>

#include "platform/event_pump.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/yes_no_form_testing.h"

namespace platform::forms {
namespace {

TEST(DialogService, WithoutAServiceAShowIsClosedAtOnce) {
  // The other tests here install their service only through a scope, so none should be left
  // installed.
  ASSERT_EQ(GetDialogService(), nullptr);
  bool answer = true;  // what an earlier show left
  YesNoForm dialog("frmAsk", answer);
  ShowModal(dialog);
  EXPECT_FALSE(answer) << "the negative answer";
  EXPECT_FALSE(dialog.Loaded());
  // No load at all: the fallback only called CloseUnanswered.
  EXPECT_EQ(dialog.loads, 0);
  EXPECT_FALSE(AskQuestion("Title", "Question?", "Yes", "No"));
}

TEST(DialogService, ScriptedShowsRunThePresenterOrPlayIt) {
  ScriptedDialogs dialogs;
  ScopedDialogService use(dialogs);
  bool answer = false;
  YesNoForm dialog("frmAsk", answer);

  dialogs.WhenShown("frmAsk", [](Form& f) { f["cmdYes"].Click(); });
  ShowModal(dialog);
  EXPECT_TRUE(answer) << "the real presenter answered the click";
  EXPECT_EQ(dialog.loads, 1);

  // The WhenShown entry was spent by the first show, so this show finds no script.
  ShowModal(dialog);
  EXPECT_FALSE(answer) << "a show beyond the script is closed unanswered";
  EXPECT_EQ(dialog.loads, 1) << "without loading";

  // Play stands in for the whole window: the presenter is not loaded, and only the callback sets
  // the answer.
  dialogs.Play("frmAsk", [&](Form&) { answer = true; });
  ShowModal(dialog);
  EXPECT_TRUE(answer) << "what the played dialog left";
  EXPECT_EQ(dialog.loads, 1) << "nothing of the presenter ran";

  // Unload here plays the user's close box, which leaves the negative answer.
  dialogs.WhenShown("frmAsk", [](Form& f) { f.Unload(); });
  ShowModal(dialog);
  EXPECT_FALSE(answer) << "the close box";
  EXPECT_EQ(dialogs.Shown(), (std::vector<std::string>{"frmAsk", "frmAsk", "frmAsk", "frmAsk"}));
  // Every scripted entry was consumed.
  EXPECT_EQ(dialogs.Unused(), 0u);
}

TEST(DialogService, TheNormalPointerIsRestoredThroughTheService) {
  RestoreNormalPointer();  // no service: nothing happens
  ScriptedDialogs dialogs;
  ScopedDialogService use(dialogs);
  RestoreNormalPointer();
  RestoreNormalPointer();
  EXPECT_EQ(dialogs.PointerRestores(), 2);
  EXPECT_TRUE(dialogs.Shown().empty());
}

TEST(DialogService, TheQuestionCall) {
  ScriptedDialogs dialogs;
  ScopedDialogService use(dialogs);
  dialogs.Answer(true);
  EXPECT_TRUE(AskQuestion("T", "Q?", "Y", "N")) << "a scripted answer";
  // The single scripted answer is spent, and no question dialog has been set yet.
  EXPECT_FALSE(AskQuestion("T2", "Q2?", "Y", "N")) << "no answer and no question dialog";
  EXPECT_EQ(dialogs.Asked(),
            (std::vector<Question>{{"T", "Q?", "Y", "N"}, {"T2", "Q2?", "Y", "N"}}));

  // A question dialog joins: it shows its window through the service.
  bool answer = false;
  YesNoForm question_box("frmQuestion", answer);
  Question seen;
  // The lambda captures this test's locals by reference, which is why it is removed before the
  // test ends.
  SetQuestionDialog([&](DialogService& service, const Question& q) {
    seen = q;
    service.ShowModal(question_box);
    return answer;
  });
  // The question call shows frmQuestion through the service, so this entry drives it.
  dialogs.WhenShown("frmQuestion", [](Form& f) { f["cmdYes"].Click(); });
  EXPECT_TRUE(AskQuestion("Title", "Receipt?", "Yes", "No"));
  EXPECT_EQ(seen, (Question{"Title", "Receipt?", "Yes", "No"}));
  dialogs.WhenShown("frmQuestion", [](Form& f) { f.Unload(); });
  EXPECT_FALSE(AskQuestion("Title", "Receipt?", "Yes", "No")) << "the close box answers No";
  // Clears the process-wide slot so no later call reaches the dead references.
  SetQuestionDialog(nullptr);
}

// The toolkit-free run on the fake clock: a timer of the outer dialog shows
// a second dialog that nobody closes; that run ends at its deadline, and
// the outer one goes on and closes by itself.
TEST(DialogService, ModalRunsNestAndEndAtTheirDeadline) {
  ScopedFakeClock clock;
  ScriptedDialogs dialogs;
  ScopedDialogService use(dialogs);
  bool outer_answer = false;
  bool inner_answer = true;
  YesNoForm outer("frmOuter", outer_answer);
  YesNoForm inner("frmInner", inner_answer);
  MonoClock::time_point inner_returned{};
  // Enabled from the start: its first tick, 100 ms after the show begins, opens the inner run.
  TimerControl& tmrOpen = outer.AddTimer("tmrOpen", Millis(100), true);
  tmrOpen.OnTick([&] {
    // Disabled first, so that no second inner run can start; the timer also refuses ticks during
    // its own tick.
    tmrOpen.SetEnabled(false);
    EXPECT_FALSE(RunModal(inner, Deadline::In(Millis(2000))));
    inner_returned = clock->Now();
    outer["cmdYes"].Click();
  });
  const auto start = clock->Now();
  // A null script shows the outer form with no user step, so only its timer acts on it.
  dialogs.WhenShown("frmOuter", nullptr);
  ShowModal(outer);

  EXPECT_TRUE(outer_answer) << "the outer dialog closed by its own click";
  EXPECT_FALSE(inner_answer) << "the inner one closed unanswered";
  EXPECT_FALSE(inner.Loaded());
  // 100 ms to the first tick plus the 2000 ms deadline gives at least 2100 ms; the upper bound
  // leaves room for the pump's steps.
  EXPECT_GE(inner_returned - start, Millis(2100));
  EXPECT_LE(inner_returned - start, Millis(2200));
}

TEST(DialogService, ARunClosedInFormLoadEndsAtOnce) {
  bool answer = false;
  class ClosesAtLoad final : public Form {
   public:
    ClosesAtLoad() : Form("frmGone") {}

   protected:
    void Form_Load() override { Unload(); }
  } dialog;
  // A zero deadline is enough: Form_Load has already closed the dialog, so the run reports that it
  // closed by itself.
  EXPECT_TRUE(RunModal(dialog, Deadline::In(Millis(0)), [&](Form&) { answer = true; }));
  EXPECT_FALSE(answer) << "no user acts on a closed dialog";
}

}  // namespace
}  // namespace platform::forms
