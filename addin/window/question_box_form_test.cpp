#include "addin/window/question_box_form.h"

#include <gtest/gtest.h>

#include <string>

#include "addin/core/addin_state.h"
#include "addin/core/receipt_question.h"
#include "addin/window/window_testing.h"
#include "platform/forms/scripted_dialogs.h"

namespace ccaddin {
namespace {

using platform::forms::Form;
using platform::forms::Question;
using platform::forms::ScriptedDialogs;

class QuestionBoxTest : public testing::Test {
 protected:
  QuestionBoxTest() : use_(dialogs_) { UseQuestionBox(); }
  ~QuestionBoxTest() override { platform::forms::SetQuestionDialog({}); }

  void Put(const Question& q) {
    AddinState& state = CreditCardCommon::State();
    state.strQuestionTitle = q.title;
    state.strQuestionText = q.text;
    state.strQuestionYesCaption = q.yes_caption;
    state.strQuestionNoCaption = q.no_caption;
  }

  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_;
  fakes::ScopedAlwaysOnTop always_on_top_{false};
  frmQuestionBox dialog_;
};

// The caller's four texts, and how the dialog is answered: the left button
// is Yes, the right one No, and the close box No, whatever the captions.
TEST_F(QuestionBoxTest, TextsAndAnswers) {
  const Question receipt{"TRANSACTION DECLINED", "Does customer require a receipt?", "Yes", "No"};
  const Question empty{"", "", "", ""};
  struct Case {
    Question question;
    const char* button;  // null: the close box
    bool answer;
  };
  for (const Case& c :
       {Case{receipt, "cmdYes", true}, Case{receipt, "cmdNo", false}, Case{receipt, nullptr, false},
        Case{empty, "cmdYes", true}, Case{empty, "cmdNo", false}}) {
    const std::string why = (c.button != nullptr ? c.button : "close box") + std::string(" on '") +
                            c.question.title + "'";
    Put(c.question);
    CreditCardCommon::State().bQuestionAnswer = true;
    dialogs_.WhenShown("frmQuestionBox", [&](Form& dialog) {
      EXPECT_FALSE(CreditCardCommon::State().bQuestionAnswer) << "False at load; " << why;
      EXPECT_EQ(dialog.Caption(), "Credit Card Transaction");
      EXPECT_EQ(dialog["capTransactionState"].Text(), c.question.title) << why;
      EXPECT_EQ(dialog["capQuestion"].Text(), c.question.text) << why;
      EXPECT_EQ(dialog["cmdYes"].Text(), c.question.yes_caption) << why;
      EXPECT_EQ(dialog["cmdNo"].Text(), c.question.no_caption) << why;
      if (c.button != nullptr) {
        dialog[c.button].Click();
      } else {
        EXPECT_TRUE(dialog.Unload());
      }
    });
    platform::forms::ShowModal(dialog_);
    EXPECT_EQ(CreditCardCommon::State().bQuestionAnswer, c.answer) << why;
  }
}

// The dialog service's question call is asked with frmQuestionBox.
TEST_F(QuestionBoxTest, TheQuestionCallIsAnsweredByTheDialog) {
  for (const char* button : {"cmdYes", "cmdNo"}) {
    dialogs_.WhenShown("frmQuestionBox", [button](Form& dialog) {
      EXPECT_EQ(dialog["capTransactionState"].Text(), "TRANSACTION AUTHORISED");
      EXPECT_EQ(dialog["capQuestion"].Text(), "Does customer require a receipt?");
      EXPECT_EQ(dialog["cmdYes"].Text(), "Sure");
      EXPECT_EQ(dialog["cmdNo"].Text(), "Nope");
      dialog[button].Click();
    });
    const bool yes = platform::forms::AskQuestion(
        "TRANSACTION AUTHORISED", "Does customer require a receipt?", "Sure", "Nope");
    EXPECT_EQ(yes, std::string(button) == "cmdYes");
  }
  EXPECT_EQ(dialogs_.Shown(), (std::vector<std::string>{"frmQuestionBox", "frmQuestionBox"}));
  EXPECT_EQ(CreditCardCommon::State().strQuestionYesCaption, "Sure");
}

// The receipt question of a tapped sale without verification goes to the
// question dialog, and the cardholder's click there decides the copy.
TEST_F(QuestionBoxTest, TheReceiptQuestionIsAnsweredByAClick) {
  CreditCardCommon::ResetAddinState();
  CreditCardCommon::Settings().lPrintReceiptsBitmap = 0;
  CreditCardCommon::Settings().bPromptTappedCustomerReceipt = true;
  qvclient::QVClientTransInfo tapped;
  tapped.lDataEntry = qvclient::QVTRANSINFO_DE_TAPPED;
  tapped.lCustomerVerification = qvclient::QVTRANSINFO_CV_NONE;
  tapped.lTransactionType = qvclient::QVTRANSINFO_TT_SALE;
  for (const char* button : {"cmdYes", "cmdNo"}) {
    dialogs_.WhenShown("frmQuestionBox", [button](Form& dialog) {
      EXPECT_EQ(dialog["capTransactionState"].Text(), "TRANSACTION AUTHORISED");
      EXPECT_EQ(dialog["capQuestion"].Text(), "Does customer require a receipt?");
      dialog[button].Click();
    });
    EXPECT_EQ(CreditCardCommon::AskCustomerReceiptRequired(
                  CreditCardCommon::kCustomerAuthorisedKind, tapped, true),
              std::string(button) == "cmdYes")
        << button;
  }
  EXPECT_EQ(dialogs_.Unused(), 0u);
  CreditCardCommon::ResetAddinState();
}

// Without a window to show it in, the question answers No.
TEST_F(QuestionBoxTest, AQuestionThatCannotBeShownIsNo) {
  CreditCardCommon::State().bQuestionAnswer = true;
  EXPECT_FALSE(platform::forms::AskQuestion("T", "Q?", "Yes", "No"));
  EXPECT_FALSE(CreditCardCommon::State().bQuestionAnswer);
}

// A question asked while the dialog is open (from a timer under it) is not
// asked and does not overwrite the open question's texts.
TEST_F(QuestionBoxTest, AQuestionWhileTheDialogIsOpenIsNo) {
  bool inner = true;
  dialogs_.WhenShown("frmQuestionBox", [&](Form& dialog) {
    inner = platform::forms::AskQuestion("OTHER", "Other?", "A", "B");
    EXPECT_EQ(CreditCardCommon::State().strQuestionTitle, "FIRST");
    EXPECT_EQ(dialog["capTransactionState"].Text(), "FIRST");
    dialog["cmdYes"].Click();
  });
  EXPECT_TRUE(platform::forms::AskQuestion("FIRST", "First?", "Yes", "No"));
  EXPECT_FALSE(inner);
}

}  // namespace
}  // namespace ccaddin
