/*
 * Drives FormView through real Qt widgets with GoogleTest and QTest. SeamForm is a small model
 * form with filtered text boxes, a box that takes no typing, a frame, a label, a button and a
 * drop-down list. ShowAndAct shows a form modally through the Qt dialog service, runs the test's
 * checks on the view while the dialog is open, and then unloads the form so that ShowModal
 * returns. Each test checks one direction of the mirroring: model changes reaching the widgets, or
 * user input reaching the model through its handlers.
 */
#include "platform/windows/form_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "platform/forms/dialog_service.h"
#include "platform/windows/filtered_line_edit.h"
#include "platform/windows/qt_dialog_service.h"
#include "tests/support/widgets.h"

namespace platform::windows {
namespace {

using forms::ControlKind;

// A window with a digits box and an upper-case box in a frame (Enter in
// either moves the focus on, as the windows' boxes do), a status line that
// takes no typing, a label and a button.
class SeamForm final : public forms::Form {
 public:
  // The sizes are in twips: 4800 by 3600 is 320 by 240 pixels at 96 DPI.
  SeamForm() : Form("frmSeam") {
    SetCaption("Seam");
    SetSize(4800, 3600);
    auto& frame = Add("fraBoxes", ControlKind::kFrame);
    frame.SetText("Boxes");
    frame.Move(120, 120, 4320, 2400);
    auto& digits = Add("txtDigits", ControlKind::kTextBox, &frame);
    digits.Move(240, 360, 1440, 300);
    // Enter (13) moves the focus on and is dropped, because Tab returns 0. Digits and backspace
    // (8) pass, and every other key becomes 0, which drops it.
    digits.OnKeyPress([this](int16_t key) -> int16_t {
      if (key == 13) return Tab();
      return (key >= '0' && key <= '9') || key == 8 ? key : 0;
    });
    auto& upper = Add("txtUpper", ControlKind::kTextBox, &frame);
    upper.Move(240, 840, 1440, 300);
    upper.OnKeyPress([this](int16_t key) -> int16_t {
      if (key == 13) return Tab();
      // A lower-case letter becomes upper case: 'a' (97) minus 32 gives 'A' (65). Every other key
      // passes as it is.
      return key >= 'a' && key <= 'z' ? static_cast<int16_t>(key - 32) : key;
    });
    upper.OnChange([this] { ++upper_changes; });
    auto& status = Add("txtStatus", ControlKind::kTextBox);
    status.Move(120, 2640, 4320, 300);
    status.SetText("READY");
    status.SetTakesNoTyping(true);
    Add("lblTitle", ControlKind::kLabel).SetText("Title");
    Add("cmdOK", ControlKind::kButton).SetText("&OK");
    auto& kinds = Add("cboKind", ControlKind::kDropDownList, &frame);
    kinds.Move(240, 1320, 1440, 315);
    // The list's text is read when Click runs, so each pick records the item that was chosen.
    kinds.OnClick([this] { picks.push_back(form_kind()); });
  }

  std::string form_kind() { return (*this)["cboKind"].Text(); }
  std::vector<std::string> picks;

  int upper_changes = 0;
  bool refuse_close = false;
  std::function<void()> on_load;

 protected:
  void Form_Load() override {
    if (on_load) on_load();
  }
  // Setting Cancel keeps the form loaded, and the close tests depend on this.
  void Form_Unload(bool& Cancel) override { Cancel = refuse_close; }

 private:
  int16_t Tab() {
    MoveFocusOn();
    return 0;
  }
};

// Shows `form` modally through the Qt dialog service and runs `act` on its
// view; the form is closed after it.
void ShowAndAct(forms::Form& form, std::function<void(FormView&)> act) {
  // The form's name is registered with the Qt dialog service, so ShowModal builds a FormView for
  // this form.
  QtDialogs().Register(form.Name());
  forms::ScopedDialogService use(QtDialogs());
  bool acted = false;
  // The callback runs while the modal dialog is open. The Unload at its end is what makes
  // ShowModal return; without it the test would wait for the window forever.
  testsupport::WhenModalShows([&](QWidget& modal) {
    auto* view = dynamic_cast<FormView*>(&modal);
    ASSERT_NE(view, nullptr);
    act(*view);
    acted = true;
    form.Unload();
  });
  forms::ShowModal(form);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(form.Loaded());
}

template <typename Widget = FilteredLineEdit>
Widget& Child(FormView& view, const char* name) {
  auto* widget = view.findChild<Widget*>(name);
  // Throwing makes a missing widget fail the test, rather than letting a null pointer be
  // dereferenced.
  if (widget == nullptr) throw std::runtime_error(std::string("no widget ") + name);
  return *widget;
}

TEST(FormView, TwipsArePixelsAtTheLogicalDpi) {
  EXPECT_EQ(PixelsFromTwips(1440, 96), 96);
  EXPECT_EQ(PixelsFromTwips(15, 96), 1);
  EXPECT_EQ(PixelsFromTwips(1440, 144), 144);
  // 22 * 96 / 1440 is 1.47, which rounds down to 1.
  EXPECT_EQ(PixelsFromTwips(22, 96), 1) << "rounded to the nearest pixel";
  EXPECT_EQ(TwipsFromPixels(96, 96), 1440);
  EXPECT_EQ(TwipsFromPixels(1, 120), 12);
}

// The key seam: what the user types reaches the box only through its KeyPress.
TEST(FormView, TypingGoesThroughTheBoxesKeyPress) {
  SeamForm form;
  ShowAndAct(form, [&](FormView& view) {
    auto& digits = Child(view, "txtDigits");
    auto& upper = Child(view, "txtUpper");
    auto& status = Child(view, "txtStatus");

    // The 'a' reaches the filter and comes back as 0, so nothing is inserted for it.
    QTest::keyClicks(&digits, "1a2");
    EXPECT_EQ(digits.text(), "12") << "the letter was dropped";
    QTest::keyClick(&digits, Qt::Key_Backspace);
    EXPECT_EQ(digits.text(), "1");
    EXPECT_EQ(form["txtDigits"].Text(), "1") << "the model holds what the box holds";

    QTest::keyClicks(&upper, "ab1");
    EXPECT_EQ(upper.text(), "AB1") << "the filter's code goes in";

    // The model is cleared first, so the paste goes into an empty box and the whole result is
    // exactly "1234".
    form["txtDigits"].SetText("");
    QGuiApplication::clipboard()->setText("12ab34");
    QTest::keyClick(&digits, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(digits.text(), "1234") << "pasted text, character by character";

    // The model's focus is set so that the Enter below starts from the digits box.
    form["txtDigits"].SetFocus();
    QTest::keyClick(&digits, Qt::Key_Return);
    EXPECT_EQ(form.ActiveControl(), &form["txtUpper"]);
    EXPECT_EQ(view.focusWidget(), &upper) << "Enter moved the focus on";

    // The selection makes Delete and cut have text they could remove, so an unchanged "READY"
    // shows that both were refused.
    status.selectAll();
    QTest::keyClick(&status, Qt::Key_Delete);
    QTest::keyClick(&status, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&status, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(&status, "9");
    QTest::keyClick(&status, Qt::Key_Backspace);
    EXPECT_EQ(status.text(), "READY") << "a box that takes no typing";

    const int changes = form.upper_changes;
    form["txtUpper"].SetText("XYZ");
    EXPECT_EQ(upper.text(), "XYZ");
    // Change runs exactly once for text set from code, even though the box then shows the same
    // text.
    EXPECT_EQ(form.upper_changes, changes + 1) << "text set from code runs Change";
  });
}

TEST(FormView, MirrorsTheModel) {
  SeamForm form;
  ShowAndAct(form, [&](FormView& view) {
    const double dpi = view.logicalDpiX();
    const auto px = [dpi](forms::Twips t) { return PixelsFromTwips(t, dpi); };
    EXPECT_EQ(view.windowTitle(), "Seam");
    // The window's size in pixels is compared at the view's own DPI, so the test holds at any
    // display scaling.
    EXPECT_EQ(view.size(), QSize(px(4800), px(3600)));
    auto& frame = Child<QGroupBox>(view, "fraBoxes");
    EXPECT_EQ(frame.geometry(), QRect(px(120), px(120), px(4320), px(2400)));
    EXPECT_EQ(frame.title(), "Boxes");
    auto& digits = Child(view, "txtDigits");
    EXPECT_EQ(digits.parentWidget(), &frame);
    // The frame's child is placed from the frame's corner, not from the window's.
    EXPECT_EQ(digits.geometry(), QRect(px(240), px(360), px(1440), px(300)))
        << "placed in its frame";
    EXPECT_EQ(Child<QLabel>(view, "lblTitle").text(), "Title");
    EXPECT_EQ(Child<QPushButton>(view, "cmdOK").text(), "&OK");

    // Changes of the model show at once.
    forms::SetControlEnabled(false, form["txtDigits"]);
    EXPECT_FALSE(digits.isEnabled());
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Base);
    // A disabled box paints its base in the button face colour, and enabling it brings back the
    // window colour.
    EXPECT_EQ(digits.palette().color(QPalette::Base), face);
    forms::SetControlEnabled(true, form["txtDigits"]);
    EXPECT_EQ(digits.palette().color(QPalette::Base), window);
    form["txtDigits"].SetPasswordChar("*");
    EXPECT_EQ(digits.echoMode(), QLineEdit::Password);
    form["cmdOK"].SetVisible(false);
    EXPECT_TRUE(Child<QPushButton>(view, "cmdOK").isHidden());
    form["fraBoxes"].Move(0, 0, 1440, 1440);
    EXPECT_EQ(frame.geometry(), QRect(0, 0, px(1440), px(1440)));
    form.SetCaption("Other");
    EXPECT_EQ(view.windowTitle(), "Other");
    // A click on a hidden button is dropped.
    int clicks = 0;
    // The widget's click reaches the control's Click, and the model must drop it while the control
    // is hidden.
    form["cmdOK"].OnClick([&] { ++clicks; });
    Child<QPushButton>(view, "cmdOK").click();
    EXPECT_EQ(clicks, 0);
  });
}

// A drop-down list: the model's items and choice show, the user's pick
// reaches the model (and its Click), and a pick the model refuses does not
// stay on the screen.
TEST(FormView, ADropDownListMirrorsAndPicks) {
  SeamForm form;
  form.on_load = [&] {
    for (const char* item : {"one", "two", "three"}) form["cboKind"].AddItem(item);
    // This choice during Form_Load runs Click, which is where the first "one" in `picks` comes
    // from.
    form["cboKind"].SetListIndex(0);
  };
  ShowAndAct(form, [&](FormView& view) {
    auto& list = Child<QComboBox>(view, "cboKind");
    EXPECT_FALSE(list.isEditable());
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.itemText(2), "three");
    EXPECT_EQ(list.currentText(), "one");
    // A change made in code still emits the index signal, so this acts like a user pick.
    list.setCurrentIndex(2);
    EXPECT_EQ(form["cboKind"].ListIndex(), 2);
    EXPECT_EQ(form.picks, (std::vector<std::string>{"one", "three"}));
    form["cboKind"].SetListIndex(1);
    EXPECT_EQ(list.currentText(), "two");
    form["fraBoxes"].SetEnabled(false);
    // The disabled frame makes the control refuse the pick, and Sync puts "two" back on the
    // screen.
    list.setCurrentIndex(0);
    EXPECT_EQ(form["cboKind"].ListIndex(), 1) << "the user cannot reach it";
    EXPECT_EQ(list.currentText(), "two");
    form["cboKind"].Clear();
    EXPECT_EQ(list.count(), 0);
  });
}

// A list box, an editable combo box and a tab strip mirror the model and
// hand back the user's picks and typing; a list view shows its rows; a
// menu bar holds the menus, the controls' twips counting from below it.
TEST(FormView, ListsTabsRowsAndMenus) {
  forms::Form form("frmLists");
  form.SetSize(4800, 3600);
  auto& box = form.Add("lstNames", ControlKind::kListBox);
  box.Move(120, 120, 2000, 1000);
  auto& combo = form.Add("cboApp", ControlKind::kComboBox);
  combo.Move(120, 1200, 2000, 315);
  auto& tabs = form.Add("tabPages", ControlKind::kTabStrip);
  tabs.Move(2200, 120, 2400, 375);
  auto& rows = form.Add("lstRows", ControlKind::kListView);
  rows.Move(120, 1600, 4500, 1800);
  rows.SetColumns({"Key", "Name"});
  auto& menu = form.Add("mnuAction", ControlKind::kMenu);
  menu.SetText("&Action");
  auto& quit = form.Add("mnuQuit", ControlKind::kMenuItem, &menu);
  quit.SetText("&Quit");
  quit.SetShortcut("Ctrl+Q");
  quit.OnClick([&] { form.Unload(); });
  for (auto* list : {&box, &combo, &tabs}) {
    list->AddItem("one");
    list->AddItem("two");
  }
  QtDialogs().Register(form.Name());
  forms::ScopedDialogService use(QtDialogs());
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    auto& view = dynamic_cast<FormView&>(modal);
    auto* names = view.findChild<QListWidget*>("lstNames");
    auto* apps = view.findChild<QComboBox*>("cboApp");
    auto* pages = view.findChild<QTabBar*>("tabPages");
    auto* table = view.findChild<QTreeWidget*>("lstRows");
    ASSERT_TRUE(names && apps && pages && table);
    // The list box is a top-level control, so its 120 twips count from below the menu bar.
    EXPECT_EQ(names->y(), view.MenuBarHeight() + PixelsFromTwips(120, view.logicalDpiY()));
    names->setCurrentRow(1);
    EXPECT_EQ(box.Text(), "two");
    pages->setCurrentIndex(1);
    EXPECT_EQ(tabs.ListIndex(), 1);
    apps->setCurrentIndex(1);
    EXPECT_EQ(combo.Text(), "two");
    // The typed text is added to the item's text, and the list index goes to -1.
    QTest::keyClicks(apps, "x");
    EXPECT_EQ(combo.Text(), "twox");
    EXPECT_EQ(combo.ListIndex(), -1);
    rows.AddRow("1K", {"1K", "a"});
    rows.AddRow("2K", {"2K", "b"});
    ASSERT_EQ(table->topLevelItemCount(), 2);
    EXPECT_EQ(table->headerItem()->text(1), "Name");
    EXPECT_EQ(table->topLevelItem(1)->text(1), "b");
    rows.SetColumns({"Key", "Label"});
    // A renamed column shows, even though the number of columns stays the same.
    EXPECT_EQ(table->headerItem()->text(1), "Label") << "a renamed column shows";
    rows.ClearRows();
    EXPECT_EQ(table->topLevelItemCount(), 0);
    QAction* action = view.ActionOf(quit);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+Q"));
    acted = true;
    // The Quit command's handler unloads the form, and that ends the modal and lets ShowModal
    // return.
    action->trigger();
  });
  forms::ShowModal(form);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(form.Loaded());
}

// Form_Load runs with its view built (it may ask it what only a window
// knows), and what it changes shows.
TEST(FormView, FormLoadFindsItsViewBuilt) {
  SeamForm form;
  bool view_built = false;
  form.on_load = [&] {
    // The view takes the form's name as its object name, so finding it here proves the view was
    // built before Form_Load ran.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == "frmSeam") view_built = true;
    }
    form["txtUpper"].SetText("LOADED");
    form["txtUpper"].SetFocus();
  };
  ShowAndAct(form, [&](FormView& view) {
    EXPECT_TRUE(view_built);
    EXPECT_EQ(Child(view, "txtUpper").text(), "LOADED");
    EXPECT_EQ(view.focusWidget(), &Child(view, "txtUpper"));
  });
}

TEST(FormView, TheCloseBoxAsksTheForm) {
  SeamForm form;
  form.refuse_close = true;
  ShowAndAct(form, [&](FormView& view) {
    // close() goes through the view's reject, which asks the form to unload; with `refuse_close`
    // set, Form_Unload cancels and the window stays.
    view.close();
    EXPECT_TRUE(form.Loaded()) << "Form_Unload refused";
    EXPECT_TRUE(view.isVisible());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible()) << "Esc as well";
    form.refuse_close = false;
    view.close();
    // ShowAndAct's own Unload later finds this form already unloaded.
    EXPECT_FALSE(form.Loaded());
  });
}

}  // namespace
}  // namespace platform::windows
