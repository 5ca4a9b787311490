/*
 * Tests for Form and its controls, built around a fixture form whose constructor sets the design
 * state. Each test loads the form, acts on it and sometimes unloads it. The tests check that
 * events run only after Load and only on a real change, and that user input reaches a control only
 * when it and its container are enabled and visible. They also check that every Load starts again
 * from the design, that focus and Tab follow what can take focus, and how Unload works with
 * Form_Unload. The remaining tests cover the observer and the list, check, option, menu and list
 * view kinds.
 */
#include "platform/forms/form.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace platform::forms {
namespace {

// A window with a frame holding a box and a button array, a label and a
// button outside it.
class TestForm final : public Form {
 public:
  // Everything set here is a design value: the form is not loaded, so none of these calls raises
  // an event. The three cmdKey controls form an array keyed "cmdKey(0)" to "cmdKey(2)", all inside
  // fraPanel. The Tab order checked in FocusGoesOnlyWhereItCanBeTaken matches the order of these
  // Add calls.
  TestForm() : Form("frmTest") {
    SetCaption("Test");
    SetSize(4000, 3000);
    fraPanel = &Add("fraPanel", ControlKind::kFrame);
    txtAmount = &Add("txtAmount", ControlKind::kTextBox, fraPanel);
    txtAmount->Move(120, 240, 1500, 300);
    for (int i = 0; i < 3; ++i) Add("cmdKey", i, ControlKind::kButton, fraPanel);
    lblTitle = &Add("lblTitle", ControlKind::kLabel);
    lblTitle->SetText("Title");
    cmdOK = &Add("cmdOK", ControlKind::kButton);
    // Records the text after each change, so tests can compare the whole sequence in changes.
    txtAmount->OnChange([this] { changes.push_back(txtAmount->Text()); });
    // The returned key is what goes in, and 0 drops the key. 'a' becomes 'A'; digits, backspace
    // (8), 'A' and Enter (13) pass unchanged; anything else, such as 'x', gives 0.
    txtAmount->OnKeyPress([](int16_t key) -> int16_t {
      if (key == 'a') return 'A';
      return (key >= '0' && key <= '9') || key == 8 || key == 'A' || key == 13 ? key : 0;
    });
    cmdOK->OnClick([this] { ++clicks; });
  }

  // Set in the constructor; they point at the same controls that form["..."] returns.
  Control* fraPanel;
  Control* txtAmount;
  Control* lblTitle;
  Control* cmdOK;
  std::vector<std::string> changes;
  int clicks = 0;
  int resizes = 0;
  int unload_asked = 0;
  bool refuse_unload = false;
  bool answered_no = false;
  // Hooks a test sets to act from inside Form_Load or Form_Unload.
  std::function<void(TestForm&)> on_load;
  std::function<void(TestForm&)> on_unload;

 protected:
  void Form_Load() override {
    if (on_load) on_load(*this);
  }
  // The hook runs before Cancel is set, so a hook that calls Unload again does so while this
  // unload is still in progress.
  void Form_Unload(bool& Cancel) override {
    ++unload_asked;
    if (on_unload) on_unload(*this);
    Cancel = refuse_unload;
  }
  // Set only when the form leaves its negative answer, as CloseUnanswered does.
  void SetNegativeAnswer() override { answered_no = true; }
  void Form_Resize() override { ++resizes; }
};

TEST(Form, ControlsByNameAndIndex) {
  TestForm form;
  EXPECT_EQ(&form["txtAmount"], form.txtAmount);
  EXPECT_EQ(form("cmdKey", 2).Key(), "cmdKey(2)");
  EXPECT_EQ(form["txtAmount"].Key(), "txtAmount");
  EXPECT_EQ(form("cmdKey", 2).Container(), form.fraPanel);
  // A plain name finds only a control without an index; array members need FindKey with
  // "name(index)".
  EXPECT_EQ(form.Find("cmdKey"), nullptr) << "an array's controls all have an index";
  EXPECT_EQ(form.FindKey("cmdKey(2)"), &form("cmdKey", 2));
  EXPECT_EQ(form.FindKey("txtAmount"), form.txtAmount);
  EXPECT_EQ(form.FindKey("cmdKey"), nullptr);
  EXPECT_THROW(form["cmdNone"], std::out_of_range);
  EXPECT_THROW(form("cmdKey", 3), std::out_of_range);
  // A name and index already in use throw, as does a container from another form.
  EXPECT_THROW(form.Add("cmdKey", 1, ControlKind::kButton), std::invalid_argument);
  TestForm other;
  EXPECT_THROW(form.Add("txtOther", ControlKind::kTextBox, other.fraPanel), std::invalid_argument);
}

// Trace: "1" is set before Load and raises nothing. Form_Load's "12" raises a change, repeating
// "12" raises none, and "123" raises one, which leaves {"12", "123"}.
TEST(Form, TextSetFromCodeRunsChangeOnceLoaded) {
  TestForm form;
  form.txtAmount->SetText("1");
  EXPECT_TRUE(form.changes.empty()) << "design values raise no events";
  form.on_load = [](TestForm& f) { f.txtAmount->SetText("12"); };
  form.Load();
  form.txtAmount->SetText("12");  // the same text: no change
  form.txtAmount->SetText("123");
  EXPECT_EQ(form.changes, (std::vector<std::string>{"12", "123"}));
}

// What reaches a control's handlers when the user clicks and types, for
// each state of the control and the frame around it.
TEST(Form, UserInputReachesOnlyReachableControls) {
  // why labels the failure; set_up puts the loaded form in the state under test; reached says
  // whether the click and typing should arrive.
  struct Case {
    const char* why;
    std::function<void(TestForm&)> set_up;
    bool reached;
  } cases[] = {
      {"enabled and visible", [](TestForm&) {}, true},
      {"disabled",
       [](TestForm& f) {
         f.cmdOK->SetEnabled(false);
         f.txtAmount->SetEnabled(false);
       },
       false},
      {"hidden",
       [](TestForm& f) {
         f.cmdOK->SetVisible(false);
         f.txtAmount->SetVisible(false);
       },
       false},
      {"in a hidden frame",
       [](TestForm& f) {
         // txtAmount is inside the frame and hidden with it; cmdOK is outside it, so it must be
         // hidden on its own.
         f.fraPanel->SetVisible(false);
         f.cmdOK->SetVisible(false);
       },
       false},
      {"in a disabled frame",
       [](TestForm& f) {
         f.fraPanel->SetEnabled(false);
         f.cmdOK->SetEnabled(false);
       },
       false},
      {"on a form that is not loaded", [](TestForm& f) { f.Unload(); }, false},
  };
  // A fresh form for each case, so clicks and the text start from zero.
  for (const Case& c : cases) {
    TestForm form;
    form.Load();
    c.set_up(form);
    form.cmdOK->Click();
    EXPECT_EQ(form.clicks, c.reached ? 1 : 0) << c.why;
    // KeyPress returns the filtered key when reachable and 0 otherwise, without running the
    // handler's effect.
    EXPECT_EQ(form.txtAmount->KeyPress('5'), c.reached ? '5' : 0) << c.why;
    form.txtAmount->Type("7");
    EXPECT_EQ(form.txtAmount->Text(), c.reached ? "7" : "") << c.why;
  }
}

TEST(Form, TypingGoesThroughKeyPress) {
  TestForm form;
  form.Load();
  // Trace: "1", then 'x' is dropped, then "12", then 'a' becomes "12A". Two backspaces give "12"
  // and "1", "3" gives "13", and Enter passes the filter but adds no text and no change.
  form.txtAmount->Type("1x2a\b\b3\r");
  EXPECT_EQ(form.txtAmount->Text(), "13") << "x dropped, a turned to A, two backspaces, Enter";
  EXPECT_EQ(form.changes, (std::vector<std::string>{"1", "12", "12A", "12", "1", "13"}));
  // With no typing taken, KeyPress gives 0 for every key and Type changes nothing, backspace
  // included.
  form.txtAmount->SetTakesNoTyping(true);
  EXPECT_EQ(form.txtAmount->KeyPress('5'), 0);
  form.txtAmount->Type("5\b");
  EXPECT_EQ(form.txtAmount->Text(), "13");
  form.txtAmount->SetText("");
  form.txtAmount->SetTakesNoTyping(false);
  form.txtAmount->Type("\b");
  EXPECT_EQ(form.txtAmount->Text(), "") << "backspace in an empty box";
}

TEST(Form, EveryShowStartsFromTheDesign) {
  TestForm form;
  // The design timer waits 50 ms and is disabled; the later interval and enable must not survive
  // the reload.
  form.AddTimer("tmrWait", Millis(50), false);
  form.Load();
  form.SetCaption("Changed");
  form.txtAmount->SetText("99");
  form.txtAmount->Move(1, 2, 3, 4);
  SetControlEnabled(false, *form.txtAmount);
  form.txtAmount->SetPasswordChar("*");
  form.lblTitle->SetVisible(false);
  form.Timer("tmrWait").SetInterval(Millis(300));
  form.Timer("tmrWait").SetEnabled(true);
  form.cmdOK->SetFocus();
  ASSERT_TRUE(form.Unload());

  form.Load();
  EXPECT_EQ(form.Caption(), "Test");
  // The constructor's Move values 120, 240, 1500, 300 and the window background come back, while
  // the typed text, disabling and password character are gone.
  EXPECT_EQ(form.txtAmount->State(),
            (ControlState{
                "", true, true, 120, 240, 1500, 300, "", SystemColour::kWindowBackground, {}, -1}));
  EXPECT_TRUE(form.lblTitle->Visible());
  EXPECT_EQ(form.lblTitle->Text(), "Title");
  EXPECT_EQ(form.Timer("tmrWait").Interval(), Millis(50));
  EXPECT_FALSE(form.Timer("tmrWait").Enabled());
  // Focus set before the unload does not carry over.
  EXPECT_EQ(form.ActiveControl(), nullptr);
}

// Form_Resize runs for a real change of a loaded form's size only.
TEST(Form, ResizeRunsWhenALoadedFormChangesSize) {
  TestForm form;
  // Before Load this is a design value: it is stored without Form_Resize.
  form.SetSize(5000, 3000);
  EXPECT_EQ(form.resizes, 0) << "a design value";
  form.Load();
  form.SetSize(5000, 3000);
  EXPECT_EQ(form.resizes, 0) << "the same size";
  form.SetSize(6000, 3500);
  EXPECT_EQ(form.resizes, 1);
  EXPECT_EQ(form.Width(), 6000);
  ASSERT_TRUE(form.Unload());
  // The size may still change after unload, but no Form_Resize runs.
  form.SetSize(7000, 4000);
  EXPECT_EQ(form.resizes, 1) << "closed";
}

// Load's callback sees the design text restored ("Title", not "Changed") and runs before
// Form_Load.
TEST(Form, TheViewIsMadeBetweenTheDesignAndFormLoad) {
  TestForm form;
  form.Load();
  form.lblTitle->SetText("Changed");
  form.Unload();
  std::vector<std::string> steps;
  form.on_load = [&steps](TestForm&) { steps.push_back("Form_Load"); };
  form.Load([&] { steps.push_back("view over " + form.lblTitle->Text()); });
  EXPECT_EQ(steps, (std::vector<std::string>{"view over Title", "Form_Load"}));
}

// SetControlEnabled ties the background to the state: disabled paints the button face and enabled
// the window background. This works before Load.
TEST(Form, SetControlEnabledPaintsTheBackground) {
  TestForm form;
  SetControlEnabled(false, *form.txtAmount);
  EXPECT_FALSE(form.txtAmount->Enabled());
  EXPECT_EQ(form.txtAmount->BackColour(), SystemColour::kButtonFace);
  SetControlEnabled(true, *form.txtAmount);
  EXPECT_TRUE(form.txtAmount->Enabled());
  EXPECT_EQ(form.txtAmount->BackColour(), SystemColour::kWindowBackground);
}

TEST(Form, FocusGoesOnlyWhereItCanBeTaken) {
  TestForm form;
  form.Load();
  EXPECT_FALSE(form.lblTitle->SetFocus()) << "a label takes no focus";
  EXPECT_FALSE(form.fraPanel->SetFocus()) << "nor does a frame";
  form.cmdOK->SetEnabled(false);
  EXPECT_FALSE(form.cmdOK->SetFocus()) << "a disabled button";
  EXPECT_EQ(form.ActiveControl(), nullptr);
  ASSERT_TRUE(form.txtAmount->SetFocus());
  EXPECT_TRUE(form.txtAmount->HasFocus());

  // A Tab keystroke: on in tab order, over what cannot take it, round to the start.
  form("cmdKey", 1).SetVisible(false);
  std::vector<std::string> order;
  // Trace from txtAmount: cmdKey(0), cmdKey(2) (cmdKey(1) hidden), then past the label and the
  // disabled cmdOK, round past the frame to txtAmount, then cmdKey(0).
  for (int i = 0; i < 4; ++i) {
    form.MoveFocusOn();
    order.push_back(form.ActiveControl()->Key());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"cmdKey(0)", "cmdKey(2)", "txtAmount", "cmdKey(0)"}));
}

TEST(Form, GotFocusRunsWhenTheFocusArrives) {
  TestForm form;
  int got = 0;
  form.txtAmount->OnGotFocus([&] { ++got; });
  // SetFocus succeeds on an unloaded form but runs no GotFocus.
  ASSERT_TRUE(form.txtAmount->SetFocus());
  EXPECT_EQ(got, 0) << "not before the form is loaded";
  form.Load();
  form.cmdOK->SetFocus();
  form.txtAmount->SetFocus();
  form.txtAmount->SetFocus();
  EXPECT_EQ(got, 1) << "once when it arrives, not again while it stays";
  form.cmdOK->SetFocus();
  // The first Tab wraps from cmdOK to txtAmount and counts the second arrival. The next moves on
  // to cmdKey(0).
  form.MoveFocusOn();
  form.MoveFocusOn();
  EXPECT_EQ(got, 2) << "a Tab keystroke brings it too";
}

TEST(Form, UnloadAsksFormUnload) {
  TestForm form;
  // An unloaded form unloads at once without asking Form_Unload.
  EXPECT_TRUE(form.Unload()) << "a form that is not loaded is closed";
  EXPECT_EQ(form.unload_asked, 0);

  form.Load();
  form.refuse_unload = true;
  // A refusal leaves the form loaded; unload_asked is now 1.
  EXPECT_FALSE(form.Unload());
  EXPECT_TRUE(form.Loaded());

  // A close asked for while Form_Unload runs (a wait inside it) is refused.
  bool inner = true;
  form.refuse_unload = false;
  // The hook clears itself so it runs once, then asks for a close from inside Form_Unload. That
  // inner close returns false without calling Form_Unload again, so unload_asked reaches only 2.
  form.on_unload = [&inner](TestForm& f) {
    f.on_unload = nullptr;
    inner = f.Unload();
  };
  EXPECT_TRUE(form.Unload());
  EXPECT_FALSE(inner);
  EXPECT_FALSE(form.Loaded());
  EXPECT_EQ(form.unload_asked, 2) << "the inner close was refused before Form_Unload";
  // A normal unload through Form_Unload does not call SetNegativeAnswer.
  EXPECT_FALSE(form.answered_no) << "Form_Unload left the answer";
}

TEST(Form, CloseUnansweredLeavesTheNegativeAnswer) {
  TestForm form;
  // On a form that was never loaded, CloseUnanswered still leaves the negative answer. On a loaded
  // one it also unloads, skipping Form_Unload.
  form.CloseUnanswered();
  EXPECT_TRUE(form.answered_no) << "a show that could not happen";
  form.answered_no = false;
  form.Load();
  form.CloseUnanswered();
  EXPECT_FALSE(form.Loaded());
  EXPECT_TRUE(form.answered_no);
  EXPECT_EQ(form.unload_asked, 0) << "without Form_Unload";
}

TEST(Form, TheObserverHearsOfRealChanges) {
  TestForm form;
  std::vector<std::string> heard;
  // The observer receives the changed control, or null for a change of the form itself.
  form.SetObserver([&](const Control* c) { heard.push_back(c ? c->Key() : "form"); });
  form.Load();
  form.txtAmount->SetEnabled(true);  // already enabled
  form.txtAmount->SetEnabled(false);
  form.lblTitle->SetText("Title");  // the same
  form.lblTitle->SetText("Other");
  form.cmdOK->SetFocus();
  form.cmdOK->SetFocus();
  form.SetCaption("New");
  form.Unload();
  // Trace: enabling an enabled box, and setting the same text, report nothing. Disabling reports
  // txtAmount and new text reports lblTitle. The first focus, the caption and the unload each
  // report the form, while the second focus reports nothing.
  EXPECT_EQ(heard, (std::vector<std::string>{"txtAmount", "lblTitle", "form", "form", "form"}));
}

// A list to pick from: its text follows the choice, a changed choice runs
// Click once loaded, the user's pick obeys reachability, no typing goes in,
// and every show starts from the design's items.
TEST(Form, ADropDownListIsPickedFrom) {
  TestForm form;
  Control& list = form.Add("cboKind", ControlKind::kDropDownList, form.fraPanel);
  std::vector<std::string> clicked;
  list.OnClick([&] { clicked.push_back(list.Text()); });
  // A design item and choice: no Click before Load, and both come back on every Load.
  list.AddItem("design");
  list.SetListIndex(0);
  EXPECT_TRUE(clicked.empty()) << "design values raise no events";
  form.Load();
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"design"}));
  EXPECT_EQ(list.Text(), "design");
  // Clearing drops the choice to -1 and the text to empty.
  list.Clear();
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.Text(), "");
  for (const char* item : {"one", "two", "three"}) list.AddItem(item);
  EXPECT_EQ(list.ListCount(), 3);
  list.SetListIndex(0);
  // Choosing again the same index raises no Click; the clicks are "one" from SetListIndex and
  // "three" from Choose.
  list.SetListIndex(0);  // no change, no Click
  list.Choose(2);
  EXPECT_EQ(clicked, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(list.Text(), "three");
  // Indexes past the end or below -1 throw.
  EXPECT_THROW(list.SetListIndex(3), std::out_of_range);
  EXPECT_THROW(list.SetListIndex(-2), std::out_of_range);
  list.Type("x");
  EXPECT_EQ(list.Text(), "three") << "nothing is typed into a list";
  EXPECT_TRUE(list.SetFocus());
  form.fraPanel->SetEnabled(false);
  // Choose is the user's pick, so the disabled frame blocks it and index 2 stays.
  list.Choose(1);
  EXPECT_EQ(list.ListIndex(), 2) << "the user cannot reach it";
  form.Unload();
  form.Load();
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"design"}));
  EXPECT_EQ(list.ListIndex(), 0);
}

// A combo box takes typing and picks; a list box and a tab strip only pick.
TEST(Form, ACombosTypedTextChoosesTheItemItEquals) {
  TestForm form;
  Control& combo = form.Add("cboApp", ControlKind::kComboBox);
  Control& box = form.Add("lstNames", ControlKind::kListBox);
  Control& tabs = form.Add("tabPages", ControlKind::kTabStrip);
  int changes = 0;
  combo.OnChange([&] { ++changes; });
  // The empty item is a real item at index 0.
  for (const char* item : {"", "EFTAPP", "OTHER"}) combo.AddItem(item);
  form.Load();
  combo.SetListIndex(1);
  EXPECT_EQ(combo.Text(), "EFTAPP");
  // Typing appends to the text, and the choice follows the item the text equals exactly. "EFTAPPX"
  // matches none, giving -1, and backspace back to "EFTAPP" gives 1 again.
  combo.Type("X");
  EXPECT_EQ(combo.Text(), "EFTAPPX");
  EXPECT_EQ(combo.ListIndex(), -1) << "a text no item has chooses none";
  combo.Type("\b");
  EXPECT_EQ(combo.ListIndex(), 1);
  // The two typed edits raise Change; choosing by index raised none.
  EXPECT_EQ(changes, 2);
  // Neither a list box nor a tab strip takes typing; only Choose sets their text.
  for (Control* list : {&box, &tabs}) {
    list->AddItem("one");
    list->Type("x");
    EXPECT_EQ(list->Text(), "") << list->Key();
    list->Choose(0);
    EXPECT_EQ(list->Text(), "one") << list->Key();
    EXPECT_TRUE(list->SetFocus());
  }
}

// A list view keeps its rows in order until cleared; a menu command clicks
// only while its menu is enabled.
TEST(Form, ListViewRowsAndMenuCommands) {
  TestForm form;
  Control& files = form.Add("lstFiles", ControlKind::kListView);
  files.SetColumns({"Date", "Name"});
  Control& menu = form.Add("mnuAction", ControlKind::kMenu);
  Control& quit = form.Add("mnuQuit", ControlKind::kMenuItem, &menu);
  quit.SetShortcut("Ctrl+Q");
  int quits = 0;
  quit.OnClick([&] { ++quits; });
  form.Load();
  // The first value is the row's key and the rest fill the columns in order.
  files.AddRow("1K", {"01/02/2026 10:00:00", "a"});
  files.AddRow("2K", {"01/02/2026 10:00:01", "b"});
  ASSERT_EQ(files.RowCount(), 2);
  EXPECT_EQ(files.Rows()[1], (ListRow{"2K", {"01/02/2026 10:00:01", "b"}}));
  // Clearing rows keeps the columns.
  files.ClearRows();
  EXPECT_EQ(files.RowCount(), 0);
  EXPECT_EQ(files.Columns(), (std::vector<std::string>{"Date", "Name"}));
  quit.Click();
  // Disabling the menu blocks Click on the item inside it, so only the first click counts.
  menu.SetEnabled(false);
  quit.Click();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(quit.Shortcut(), "Ctrl+Q");
}

// Trace: the design tick raises nothing, and setting 1 again is no change. Setting 0 clicks
// "chkBold=0" and the user's tick clicks "chkBold=1". optOther=1 and optA=1 each click. Selecting
// B clicks "optB=1" and clears A silently. Clearing B raises nothing. Code sets A again through
// the disabled frame and clicks "optA=1", while the user's click on B does nothing.
TEST(Form, CheckBoxesAndOptionGroupsRaiseClickOnARealChange) {
  TestForm form;
  Control& check = form.Add("chkBold", ControlKind::kCheckBox);
  Control& optA = form.Add("optA", ControlKind::kOptionButton, form.fraPanel);
  Control& optB = form.Add("optB", ControlKind::kOptionButton, form.fraPanel);
  Control& optOther = form.Add("optOther", ControlKind::kOptionButton);
  std::vector<std::string> clicked;
  for (Control* c : {&check, &optA, &optB, &optOther})
    c->OnClick([&clicked, c] { clicked.push_back(c->Key() + "=" + std::to_string(c->Value())); });
  check.SetValue(1);
  EXPECT_TRUE(clicked.empty()) << "design values raise no events";
  form.Load();
  EXPECT_EQ(check.Value(), 1);
  check.SetValue(1);  // the state it has: nothing
  check.SetValue(0);
  check.Click();  // the user ticks it
  optOther.SetValue(1);
  optA.SetValue(1);
  optB.Click();      // the user selects B: A clears without an event
  optB.Click();      // already selected: nothing
  optB.SetValue(0);  // clearing raises nothing
  form.fraPanel->SetEnabled(false);
  optA.SetValue(1);  // code reaches a disabled option
  optB.Click();      // the user cannot
  EXPECT_EQ(clicked, (std::vector<std::string>{"chkBold=0", "chkBold=1", "optOther=1", "optA=1",
                                               "optB=1", "optA=1"}));
  EXPECT_EQ(optB.Value(), 0);
  EXPECT_EQ(optOther.Value(), 1) << "another container is another group";
}

TEST(Form, ABoxKeepsAtMostItsLongestText) {
  TestForm form;
  form.Load();
  form.txtAmount->SetText("123456");
  // A new maximum cuts the current text to "1234" without a Change event.
  form.txtAmount->SetMaxLength(4);
  EXPECT_EQ(form.txtAmount->Text(), "1234");
  // The set text is cut to "9876" and raises one change. Typing at the limit adds nothing and
  // raises none.
  form.txtAmount->SetText("98765");
  form.txtAmount->Type("1");
  EXPECT_EQ(form.txtAmount->Text(), "9876");
  EXPECT_EQ(form.changes, (std::vector<std::string>{"123456", "9876"}));
}

TEST(Form, AListIsSelectedByExactText) {
  TestForm form;
  Control& list = form.Add("cboKind", ControlKind::kDropDownList);
  int clicks = 0;
  list.OnClick([&] { ++clicks; });
  form.Load();
  for (const char* item : {"", "LIVE", "TEST"}) list.AddItem(item);
  // FindItem returns the index of the item whose text is exactly equal.
  EXPECT_EQ(list.FindItem("TEST"), 2);
  // The match is case-sensitive: "live" finds nothing and leaves the choice at -1.
  EXPECT_FALSE(list.SelectText("live"));
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_TRUE(list.SelectText("LIVE"));
  // The empty string selects the empty item at 0. Only the two real selections clicked.
  EXPECT_TRUE(list.SelectText(""));
  EXPECT_EQ(list.ListIndex(), 0);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace platform::forms
