// The add-in's dialogs through the Qt dialog service, as the user sees and
// clicks them.
#include "addin/window/ui/addin_form_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>

#include "addin/core/addin_state.h"
#include "addin/window/keypad_form.h"
#include "addin/window/question_box_form.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/window_testing.h"
#include "platform/number_locale.h"
#include "platform/windows/filtered_line_edit.h"
#include "platform/windows/snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

using platform::windows::FilteredLineEdit;
using platform::windows::QtDialogs;

using fakes::Child;

// Clicks the named push button as a user would. A missing button fails the test through Child's
// throw.
void Click(QWidget& view, const char* name) {
  Child<QPushButton>(view, name).click();
}

// Each test runs with the add-in's views installed, always-on-top off, "." as the decimal
// separator and a fresh folder for pictures, all held by scoped members for the test's duration.
class AddinViewTest : public testing::Test {
 protected:
  // Saves a picture of `view` in the test's folder; it must show something.
  void ExpectPainted(QWidget& view, const char* name) {
    // The picture is saved to disk and read back, so the check covers what was written and its
    // size can be compared with the widget's.
    const std::string path = (std::filesystem::path(folder_.path()) / name).string();
    ASSERT_TRUE(platform::windows::SaveWindowPng(view, path)) << name;
    const QImage image(QString::fromStdString(path));
    EXPECT_FALSE(platform::windows::IsBlankImage(image)) << name;
    EXPECT_EQ(image.size(), view.size()) << name;
  }

  // Shows `dialog` modally and runs `act` on its view while it is open.
  void ShowAndAct(platform::forms::Form& dialog, std::function<void(QWidget&)> act) {
    bool acted = false;
    // The hook runs while the dialog is open, and act is expected to close it: after ShowModal
    // returns, the form must no longer be loaded.
    testsupport::WhenModalShows([&](QWidget& view) {
      acted = true;
      act(view);
    });
    platform::forms::ShowModal(dialog);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(dialog.Loaded());
  }

  fakes::ScopedAddinWindows windows_;
  fakes::ScopedAlwaysOnTop always_on_top_{false};
  platform::ScopedDecimalSeparator separator_{"."};
  testsupport::TempFolder folder_;
};

TEST_F(AddinViewTest, KeypadAmountByClicksThenTheAlphanumericPad) {
  // The keypad is numeric, up to ten characters, with a decimal point and two places. The four
  // digit clicks 1 2 3 4 therefore show as 12.34.
  AddinState& state = CreditCardCommon::State();
  state.bKeypadNumeric = true;
  state.lKeypadMaxLength = 10;
  state.bKeypadDecimalPoint = true;
  state.lKeypadDecimalPlaces = 2;
  frmKeypad& keypad = CreditCardCommon::Keypad();
  ShowAndAct(keypad, [&](QWidget& view) {
    EXPECT_EQ(view.windowTitle(), "Key Pad");
    EXPECT_TRUE(Child<QGroupBox>(view, "fraAlphaNumeric").isHidden());
    for (const char* key : {"cmdNumeric(6)", "cmdNumeric(7)", "cmdNumeric(8)", "cmdNumeric(3)"})
      Click(view, key);  // 1 2 3 4
    auto& entry = Child<FilteredLineEdit>(view, "txtEntry");
    EXPECT_EQ(entry.text(), "12.34");
    EXPECT_EQ(entry.cursorPosition(), 5) << "the caret is at the end";
    ExpectPainted(view, "keypad-numeric.png");
    Click(view, "cmdOK");
  });
  EXPECT_TRUE(state.bKeypadOk);
  EXPECT_EQ(state.strKeypadValue, "12.34");

  // The same keypad is shown again as alphanumeric, and its entry starts empty instead of keeping
  // 12.34.
  state.bKeypadNumeric = false;
  ShowAndAct(keypad, [&](QWidget& view) {
    EXPECT_TRUE(Child<QGroupBox>(view, "fraNumeric").isHidden());
    EXPECT_EQ(Child<FilteredLineEdit>(view, "txtEntry").text(), "") << "a new entry";
    for (const char* key : {"cmdAlpha(0)", "cmdAlpha(27)", "cmdAlpha(25)"}) Click(view, key);
    EXPECT_EQ(Child<FilteredLineEdit>(view, "txtEntry").text(), "Q1M");
    ExpectPainted(view, "keypad-alphanumeric.png");
    QTest::keyClick(&view, Qt::Key_Escape);
  });
  // Esc clears the OK flag but leaves the previous value in place, so a reader of strKeypadValue
  // has to check bKeypadOk first.
  EXPECT_FALSE(state.bKeypadOk) << "Esc";
  EXPECT_EQ(state.strKeypadValue, "12.34");
}

TEST_F(AddinViewTest, QuestionDialogAskedThroughTheQuestionCall) {
  struct Case {
    const char* button;  // null: Esc
    bool answer;
  };
  // Three cases are checked: cmdYes, cmdNo and Esc. Only cmdYes answers true; Esc counts as the
  // negative answer.
  for (const Case& c : {Case{"cmdYes", true}, Case{"cmdNo", false}, Case{nullptr, false}}) {
    bool shown = false;
    testsupport::WhenModalShows([&](QWidget& view) {
      shown = true;
      EXPECT_EQ(view.windowTitle(), "Credit Card Transaction");
      EXPECT_EQ(Child<QLabel>(view, "capTransactionState").text(), "TRANSACTION AUTHORISED");
      EXPECT_EQ(Child<QLabel>(view, "capQuestion").text(), "Does customer require a receipt?");
      EXPECT_EQ(Child<QPushButton>(view, "cmdYes").text(), "Yes");
      EXPECT_EQ(Child<QPushButton>(view, "cmdNo").text(), "No");
      if (c.button == nullptr) {
        // Only the Esc case saves a picture, so the question dialog is saved once.
        ExpectPainted(view, "question.png");
        QTest::keyClick(&view, Qt::Key_Escape);
      } else {
        Click(view, c.button);
      }
    });
    EXPECT_EQ(platform::forms::AskQuestion("TRANSACTION AUTHORISED",
                                           "Does customer require a receipt?", "Yes", "No"),
              c.answer)
        << (c.button != nullptr ? c.button : "Esc");
    EXPECT_TRUE(shown);
  }
}

// With bAlwaysOnTop on, the dialogs are on top from the moment they show.
TEST_F(AddinViewTest, AlwaysOnTopPutsTheDialogsOnTop) {
  // Each pass scopes its own setting over the fixture's false one. hint starts opposite to the
  // expected value, so a hook that never runs fails the check.
  for (bool on : {false, true}) {
    fakes::ScopedAlwaysOnTop always_on_top(on);
    bool hint = !on;
    testsupport::WhenModalShows([&](QWidget& view) {
      hint = view.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      EXPECT_TRUE(view.isVisible());
      Click(view, "cmdNo");
    });
    EXPECT_FALSE(platform::forms::AskQuestion("T", "Q?", "Yes", "No"));
    EXPECT_EQ(hint, on);
  }
}

// The key seam with the real filters: a numeric box and an upper-case box
// whose KeyPress is TextBoxFormat's, Enter moving the focus on, as the
// add-in's windows filter their boxes; and the keypad's entry, which takes
// nothing from the keyboard.
class FilterForm final : public AddinForm {
 public:
  // This form is registered only in this test, so the real filters can be driven through an
  // AddinFormView.
  FilterForm() : AddinForm("frmFilters") {
    SetSize(4800, 2400);
    auto& digits = Add("txtDigits", platform::forms::ControlKind::kTextBox);
    digits.Move(120, 120, 2400, 300);
    // Enter is handled before the filter: it moves the focus on and returns 0, so the key adds
    // nothing to the box.
    digits.OnKeyPress([this, &digits](int16_t key) -> int16_t {
      if (key == common::TextBoxFormat::kEnter) return Tab();
      // The current text length is passed so the filter can refuse a seventh digit. After 123456,
      // any further digits are dropped.
      return common::TextBoxFormat::NumericBox(key, 0, static_cast<int16_t>(digits.Text().size()),
                                               6);
    });
    auto& upper = Add("txtUpper", platform::forms::ControlKind::kTextBox);
    upper.Move(120, 600, 2400, 300);
    upper.OnKeyPress([this](int16_t key) -> int16_t {
      if (key == common::TextBoxFormat::kEnter) return Tab();
      return common::TextBoxFormat::UCAlphaNumericBox(key, 0, 0, 0);
    });
    upper.OnChange([this] { ++upper_changes; });
  }
  int upper_changes = 0;

 private:
  int16_t Tab() {
    MoveFocusOn();
    return 0;
  }
};

TEST_F(AddinViewTest, KeySeamWithTheTextBoxFilters) {
  FilterForm form;
  // The registered name must match the one the constructor gives AddinForm, or the service has no
  // view for the form.
  QtDialogs().Register<AddinFormView, FilterForm>("frmFilters");
  ShowAndAct(form, [&](QWidget& view) {
    auto& digits = Child<FilteredLineEdit>(view, "txtDigits");
    auto& upper = Child<FilteredLineEdit>(view, "txtUpper");
    QTest::keyClicks(&digits, "1a2");
    EXPECT_EQ(digits.text(), "12") << "NumericBox drops the letter";
    QTest::keyClick(&digits, Qt::Key_Backspace);
    EXPECT_EQ(digits.text(), "1") << "and keeps backspace";
    QTest::keyClicks(&digits, "234567");
    EXPECT_EQ(digits.text(), "123456") << "the length rule";

    // The text is cleared from the form side, so the paste starts from an empty box.
    form["txtDigits"].SetText("");
    QGuiApplication::clipboard()->setText("12ab34");
    // Ctrl+V goes through the same filter as typed keys, so 12ab34 pastes as 1234.
    QTest::keyClick(&digits, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(digits.text(), "1234") << "pasted text through the filter";

    QTest::keyClicks(&upper, "ab1-");
    EXPECT_EQ(upper.text(), "AB1") << "UCAlphaNumericBox";
    form["txtDigits"].SetFocus();
    QTest::keyClick(&digits, Qt::Key_Return);
    EXPECT_EQ(view.focusWidget(), &upper) << "Enter moves the focus on";

    const int changes = form.upper_changes;
    form["txtUpper"].SetText("XYZ");
    EXPECT_EQ(upper.text(), "XYZ");
    // Setting text from code runs the Change handler exactly once.
    EXPECT_EQ(form.upper_changes, changes + 1) << "text set from code runs Change";
    // Unloading from inside the hook closes the view, which lets ShowAndAct's check that the form
    // is no longer loaded pass.
    form.Unload();
  });

  AddinState& state = CreditCardCommon::State();
  state.bKeypadNumeric = true;
  state.lKeypadMaxLength = 10;
  state.bKeypadDecimalPoint = false;
  ShowAndAct(CreditCardCommon::Keypad(), [&](QWidget& view) {
    auto& entry = Child<FilteredLineEdit>(view, "txtEntry");
    // One button click sets the entry. Every keyboard edit after it, including typing over a
    // selection, cut and paste, leaves that value unchanged.
    Click(view, "cmdNumeric(0)");
    entry.setFocus();
    entry.selectAll();
    QTest::keyClicks(&entry, "12a");
    QTest::keyClick(&entry, Qt::Key_Backspace);
    QTest::keyClick(&entry, Qt::Key_Delete);
    QTest::keyClick(&entry, Qt::Key_X, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText("99");
    QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(entry.text(), "7") << "the keypad's entry takes nothing from the keyboard";
    Click(view, "cmdOK");
  });
  EXPECT_EQ(state.strKeypadValue, "7");
}

}  // namespace
}  // namespace ccaddin
