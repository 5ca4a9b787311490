/*
 * Keeps a queue of scripted steps for each dialog name and a queue of yes or no answers. Each
 * ShowModal takes the next step for the dialog's name, and each Ask takes the next answer before
 * falling back to the base service.
 */
#include "platform/forms/scripted_dialogs.h"

namespace platform::forms {

void ScriptedDialogs::WhenShown(const std::string& name, Act user) {
  steps_[name].push_back(Step{false, std::move(user)});
}

void ScriptedDialogs::Play(const std::string& name, Act play) {
  steps_[name].push_back(Step{true, std::move(play)});
}

size_t ScriptedDialogs::Unused() const {
  size_t unused = answers_.size();
  for (const auto& [name, steps] : steps_) unused += steps.size();
  return unused;
}

void ScriptedDialogs::ShowModal(Form& dialog) {
  // An already loaded dialog is neither shown again nor recorded.
  if (dialog.Loaded()) return;
  shown_.push_back(dialog.Name());
  auto it = steps_.find(dialog.Name());
  if (it == steps_.end() || it->second.empty()) {
    dialog.CloseUnanswered();
    return;
  }
  // The step is taken off the queue before it acts, so a show of the same name nested inside it
  // gets the next step.
  const Step step = std::move(it->second.front());
  it->second.pop_front();
  if (step.played) {
    if (step.act) step.act(dialog);
    return;
  }
  RunModal(dialog, Deadline::In(deadline_), step.act);
}

bool ScriptedDialogs::Ask(const Question& question) {
  asked_.push_back(question);
  if (answers_.empty()) return DialogService::Ask(question);
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

}  // namespace platform::forms
