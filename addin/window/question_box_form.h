// The question dialog frmQuestionBox: a modal Yes/No question whose title,
// question and button captions all come from the caller through the
// question fields of the shared state (strQuestionTitle, strQuestionText,
// strQuestionYesCaption, strQuestionNoCaption). bQuestionAnswer is True
// when the answer was the left button; the load sets it False, so the close
// box and Esc answer No.
//
// It serves the question call of the dialog service (AskQuestion): once
// UseQuestionBox() has run, every question of the process is asked with
// this dialog.
#pragma once

#include "addin/window/addin_form.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

class frmQuestionBox final : public AddinForm {
 public:
  static constexpr const char* kCaption = "Credit Card Transaction";
  // The question's design text; the load always replaces it.
  static constexpr const char* kDesignQuestion = "Do you want to print a customer receipt?";

  frmQuestionBox();

 protected:
  void Form_Load() override;
  void SetNegativeAnswer() override;

 private:
  void Answer(bool yes);
};

namespace CreditCardCommon {

// The process's one question dialog, made on first use.
frmQuestionBox& QuestionBox();

}  // namespace CreditCardCommon

// The question call: the four texts into the question fields, the dialog
// shown modally with `service`, its answer. A question asked while the
// dialog is already open is not asked (False) and leaves the fields alone.
bool AskWithQuestionBox(platform::forms::DialogService& service,
                        const platform::forms::Question& question);

// Makes frmQuestionBox answer the dialog service's question call.
void UseQuestionBox();

}  // namespace ccaddin
