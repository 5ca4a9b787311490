/*
 * Shows a modal Yes/No question whose four texts travel through the shared add-in state, and
 * installs it as the process's question call. AskWithQuestionBox writes the caller's texts into
 * the state and shows the single dialog. Form_Load copies them onto the controls and presets No. A
 * button click stores its answer and unloads, and the caller then reads bQuestionAnswer.
 */
#include "addin/window/question_box_form.h"

#include "addin/core/addin_state.h"

namespace ccaddin {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Twips;

namespace {

// Layout, in twips.
constexpr Twips kMargin = 120;
constexpr Twips kFrameWidth = 5400;
constexpr Twips kInside = 240;
constexpr Twips kTitleTop = 300;
constexpr Twips kTitleHeight = 300;
// The rows stack with a margin between them: question at 300 + 300 + 120 = 720, buttons at 720 +
// 600 + 120 = 1440, frame 1440 + 495 + 240 = 2175 high, so the form is 5640 by 2415.
constexpr Twips kQuestionTop = kTitleTop + kTitleHeight + kMargin;
constexpr Twips kQuestionHeight = 600;
constexpr Twips kButtonsTop = kQuestionTop + kQuestionHeight + kMargin;
constexpr Twips kButtonWidth = 1500;
constexpr Twips kButtonHeight = 495;
constexpr Twips kFrameHeight = kButtonsTop + kButtonHeight + kInside;

}  // namespace

frmQuestionBox::frmQuestionBox() : AddinForm("frmQuestionBox") {
  SetCaption(kCaption);
  SetSize(kMargin + kFrameWidth + kMargin, kMargin + kFrameHeight + kMargin);
  Control& frame = Add("fraQuestion", ControlKind::kFrame);
  frame.Move(kMargin, kMargin, kFrameWidth, kFrameHeight);
  Add("capTransactionState", ControlKind::kLabel, &frame)
      .Move(kInside, kTitleTop, kFrameWidth - 2 * kInside, kTitleHeight);
  Control& capQuestion = Add("capQuestion", ControlKind::kLabel, &frame);
  capQuestion.Move(kInside, kQuestionTop, kFrameWidth - 2 * kInside, kQuestionHeight);
  capQuestion.SetText(kDesignQuestion);
  Control& cmdYes = Add("cmdYes", ControlKind::kButton, &frame);
  cmdYes.Move(kInside, kButtonsTop, kButtonWidth, kButtonHeight);
  cmdYes.OnClick([this] { Answer(true); });
  Control& cmdNo = Add("cmdNo", ControlKind::kButton, &frame);
  // The No button is right-aligned: 5400 - 240 - 1500 = 3660.
  cmdNo.Move(kFrameWidth - kInside - kButtonWidth, kButtonsTop, kButtonWidth, kButtonHeight);
  cmdNo.OnClick([this] { Answer(false); });
}

void frmQuestionBox::Form_Load() {
  MakeTopMostWhenAlwaysOnTop();
  AddinState& state = CreditCardCommon::State();
  (*this)["capTransactionState"].SetText(state.strQuestionTitle);
  (*this)["capQuestion"].SetText(state.strQuestionText);
  (*this)["cmdYes"].SetText(state.strQuestionYesCaption);
  (*this)["cmdNo"].SetText(state.strQuestionNoCaption);
  // Preset so that closing the dialog without a button, as with the close box, leaves the answer
  // No.
  state.bQuestionAnswer = false;
}

void frmQuestionBox::SetNegativeAnswer() {
  CreditCardCommon::State().bQuestionAnswer = false;
}

void frmQuestionBox::Answer(bool yes) {
  CreditCardCommon::State().bQuestionAnswer = yes;
  Unload();
}

namespace CreditCardCommon {

frmQuestionBox& QuestionBox() {
  // Built on the first call and kept for the rest of the process; every question reuses it.
  static auto* dialog = new frmQuestionBox();
  return *dialog;
}

}  // namespace CreditCardCommon

bool AskWithQuestionBox(platform::forms::DialogService& service,
                        const platform::forms::Question& question) {
  frmQuestionBox& dialog = CreditCardCommon::QuestionBox();
  // A question raised while the dialog is still open returns No at once and leaves the open
  // question's texts in the state untouched.
  if (dialog.Loaded()) return false;
  AddinState& state = CreditCardCommon::State();
  state.strQuestionTitle = question.title;
  state.strQuestionText = question.text;
  state.strQuestionYesCaption = question.yes_caption;
  state.strQuestionNoCaption = question.no_caption;
  service.ShowModal(dialog);
  return state.bQuestionAnswer;
}

void UseQuestionBox() {
  platform::forms::SetQuestionDialog(AskWithQuestionBox);
}

}  // namespace ccaddin
