// Modal dialogs as a service. A presenter shows another window modally
// through the service installed for the process and, once it has closed,
// reads the answer from the fields the window left (its caller's exchange
// fields); the window sets them to its negative answer first thing, so a
// close with no answer reads as No, Cancel or not complete.
//
// A program installs the Qt service of platform/windows/, which builds the
// view registered for the dialog's name over its presenter. Tests install a
// ScriptedDialogs (scripted_dialogs.h). With no service installed, or none
// that can show the dialog, a show ends at once with the negative answer
// and the question call answers False.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/forms/form.h"

namespace platform::forms {

// A Yes/No question with every text given by the caller.
struct Question {
  std::string title;
  std::string text;
  std::string yes_caption;
  std::string no_caption;
  bool operator==(const Question&) const = default;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows `dialog` modally (Load, the user, until it has closed) and returns
  // once it has closed; one that cannot be shown closes at once unanswered
  // (Form::CloseUnanswered). A dialog already showing is left as it is.
  virtual void ShowModal(Form& dialog) = 0;
  // The question call: through the question dialog (SetQuestionDialog),
  // shown with this service; False when there is none.
  virtual bool Ask(const Question& question);
  // Sets the screen's mouse pointer back to the normal pointer, whatever
  // busy pointer was set before. Does nothing where there is no screen.
  virtual void RestoreNormalPointer() {}
};

// The installed service; null when none is.
DialogService* GetDialogService();
// Installs `service` (not owned; null removes it). Returns the one before.
DialogService* SetDialogService(DialogService* service);

class ScopedDialogService {
 public:
  explicit ScopedDialogService(DialogService& service);
  ~ScopedDialogService();
  ScopedDialogService(const ScopedDialogService&) = delete;
  ScopedDialogService& operator=(const ScopedDialogService&) = delete;

 private:
  DialogService* previous_;
};

// Shows `dialog` modally through the installed service.
void ShowModal(Form& dialog);
// Asks the question through the installed service: true for Yes.
bool AskQuestion(std::string_view title, std::string_view question, std::string_view yes_caption,
                 std::string_view no_caption);
// Restores the normal mouse pointer through the installed service.
void RestoreNormalPointer();

// What answers the question call: set by the library whose question dialog
// serves it. It shows that dialog with the service it is given and returns
// its answer. Empty: no question dialog.
using QuestionDialog = std::function<bool(DialogService& service, const Question& question)>;
void SetQuestionDialog(QuestionDialog dialog);

// The toolkit-free modal run: Load, then `user` (what a test's user does;
// may be empty), then platform::PumpUntil until the dialog has closed or
// the deadline has passed. A run that reaches its deadline closes the
// dialog unanswered. Runs nest. Whether the dialog closed by itself.
bool RunModal(Form& dialog, const Deadline& deadline, const std::function<void(Form&)>& user = {});

}  // namespace platform::forms
