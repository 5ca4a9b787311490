// The dialog service of tests. For each dialog name the test says what the
// next show does, in order:
// - WhenShown: the real presenter runs with no view. Load, then the test's
//   user acts on its controls (clicks, typing), then the toolkit-free modal
//   run until the dialog closes or the run's deadline passes.
// - Play: nothing of the presenter runs; the test writes what the window
//   would leave for its caller.
// A show that the script does not cover closes at once unanswered, as with
// no view. A restore of the normal pointer is counted. The question call takes the scripted answers
// first, then goes through the question dialog like any service.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/dialog_service.h"

namespace platform::forms {

class ScriptedDialogs final : public DialogService {
 public:
  using Act = std::function<void(Form& dialog)>;

  void WhenShown(const std::string& name, Act user);
  void Play(const std::string& name, Act play);
  // The answer to the next question call.
  void Answer(bool yes) { answers_.push_back(yes); }
  // How long each run may take (its time on the injectable clock).
  void SetDeadline(Millis deadline) { deadline_ = deadline; }

  // The names of the dialogs shown, in order, and the questions asked.
  const std::vector<std::string>& Shown() const { return shown_; }
  const std::vector<Question>& Asked() const { return asked_; }
  // How often the normal pointer was restored.
  int PointerRestores() const { return pointer_restores_; }
  // Steps of the script that no show has used yet.
  size_t Unused() const;

  void ShowModal(Form& dialog) override;
  bool Ask(const Question& question) override;
  void RestoreNormalPointer() override { ++pointer_restores_; }

 private:
  struct Step {
    bool played;
    Act act;
  };
  std::map<std::string, std::deque<Step>, std::less<>> steps_;
  std::deque<bool> answers_;
  Millis deadline_{60000};
  std::vector<std::string> shown_;
  std::vector<Question> asked_;
  int pointer_restores_ = 0;
};

}  // namespace platform::forms
