// Message boxes as a service. A window's logic asks its questions through a
// PromptService it was given, so a test can answer them without a display;
// the Qt implementation (qt_prompt_service.h) shows a real message box.
//
// This header is toolkit-free: presenters include it without linking Qt.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace platform::windows {

enum class PromptButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore };
enum class PromptIcon { kNone, kInformation, kQuestion, kWarning, kCritical };
enum class PromptAnswer { kOk, kCancel, kYes, kNo, kRetry, kAbort, kIgnore };

// One message box. Texts are Windows-1252 bytes like every text of the system.
struct Prompt {
  std::string text;
  std::string caption;
  PromptButtons buttons = PromptButtons::kOk;
  PromptIcon icon = PromptIcon::kNone;
};

class PromptService {
 public:
  virtual ~PromptService() = default;
  // Shows the prompt modally and returns the button chosen. Closing the box
  // without a button gives the escape answer (EscapeAnswer below).
  virtual PromptAnswer Ask(const Prompt& prompt) = 0;
};

// The answer of a box closed without choosing a button: Cancel where there is
// one, No for Yes/No, Abort for Abort/Retry/Ignore, OK for a lone OK.
inline PromptAnswer EscapeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return PromptAnswer::kOk;
    case PromptButtons::kYesNo:
      return PromptAnswer::kNo;
    case PromptButtons::kAbortRetryIgnore:
      return PromptAnswer::kAbort;
    case PromptButtons::kOkCancel:
    case PromptButtons::kYesNoCancel:
    case PromptButtons::kRetryCancel:
      break;
  }
  return PromptAnswer::kCancel;
}

// A prompt service for tests: records every prompt and answers from a script
// in order; a prompt beyond the script gets its escape answer.
class ScriptedPrompts final : public PromptService {
 public:
  ScriptedPrompts() = default;
  ScriptedPrompts(std::initializer_list<PromptAnswer> answers) : answers_(answers) {}

  void Answer(PromptAnswer answer) { answers_.push_back(answer); }

  PromptAnswer Ask(const Prompt& prompt) override {
    asked_.push_back(prompt);
    if (answers_.empty()) return EscapeAnswer(prompt.buttons);
    PromptAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  const std::vector<Prompt>& Asked() const { return asked_; }
  // Scripted answers that no prompt has used yet.
  size_t Unused() const { return answers_.size(); }

 private:
  std::deque<PromptAnswer> answers_;
  std::vector<Prompt> asked_;
};

// The prompt service of a program without a window: each prompt's text,
// after `prefix`, goes to standard error as one line, and the answer is the
// escape answer.
class StandardErrorPrompts final : public PromptService {
 public:
  explicit StandardErrorPrompts(std::string prefix = {}) : prefix_(std::move(prefix)) {}

  PromptAnswer Ask(const Prompt& prompt) override {
    const std::string line = prefix_ + prompt.text + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    return EscapeAnswer(prompt.buttons);
  }

 private:
  std::string prefix_;
};

}  // namespace platform::windows
