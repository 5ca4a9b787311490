/*
 * Shows prompts as QMessageBox dialogs and keeps the process-wide prompt service, which is the
 * installed one if any, else a static QtPromptService. ButtonsOf and IconOf turn a Prompt into Qt
 * buttons and an icon, and Ask maps the clicked button back to an answer.
 */
#include "platform/windows/qt_prompt_service.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>
#include <vector>

#include "platform/windows/text.h"

namespace platform::windows {
namespace {

// Not owned; written by SetPromptService and ScopedPromptService, read by GetPromptService.
PromptService* g_installed = nullptr;

using Button = QMessageBox::StandardButton;

// The buttons of each kind with the answer each gives, first the default.
std::vector<std::pair<Button, PromptAnswer>> ButtonsOf(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return {{QMessageBox::Ok, PromptAnswer::kOk}};
    case PromptButtons::kOkCancel:
      return {{QMessageBox::Ok, PromptAnswer::kOk}, {QMessageBox::Cancel, PromptAnswer::kCancel}};
    case PromptButtons::kYesNo:
      return {{QMessageBox::Yes, PromptAnswer::kYes}, {QMessageBox::No, PromptAnswer::kNo}};
    case PromptButtons::kYesNoCancel:
      return {{QMessageBox::Yes, PromptAnswer::kYes},
              {QMessageBox::No, PromptAnswer::kNo},
              {QMessageBox::Cancel, PromptAnswer::kCancel}};
    case PromptButtons::kRetryCancel:
      return {{QMessageBox::Retry, PromptAnswer::kRetry},
              {QMessageBox::Cancel, PromptAnswer::kCancel}};
    case PromptButtons::kAbortRetryIgnore:
      return {{QMessageBox::Abort, PromptAnswer::kAbort},
              {QMessageBox::Retry, PromptAnswer::kRetry},
              {QMessageBox::Ignore, PromptAnswer::kIgnore}};
  }
  // Reached only for a value outside the enum's named kinds.
  return {{QMessageBox::Ok, PromptAnswer::kOk}};
}

QMessageBox::Icon IconOf(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kInformation:
      return QMessageBox::Information;
    case PromptIcon::kQuestion:
      return QMessageBox::Question;
    case PromptIcon::kWarning:
      return QMessageBox::Warning;
    case PromptIcon::kCritical:
      return QMessageBox::Critical;
    case PromptIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

PromptAnswer QtPromptService::Ask(const Prompt& prompt) {
  const auto buttons = ButtonsOf(prompt.buttons);
  QMessageBox box(IconOf(prompt.icon), ToQString(prompt.caption), ToQString(prompt.text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  // Buttons are added in ButtonsOf order, so the first one is also the default, e.g. Yes for
  // kYesNoCancel.
  for (const auto& [button, answer] : buttons) box.addButton(button);
  box.setDefaultButton(buttons.front().first);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, answer] : buttons) {
    // clickedButton() is null when the box closed without a button; then no pair matches and the
    // escape answer is returned, e.g. kCancel for kYesNoCancel.
    if (clicked != nullptr && clicked == box.button(button)) return answer;
  }
  return EscapeAnswer(prompt.buttons);
}

PromptService& GetPromptService() {
  static QtPromptService qt_service;
  // Null means nothing was installed or SetPromptService(nullptr) reset it.
  return g_installed != nullptr ? *g_installed : qt_service;
}

void SetPromptService(PromptService* service) {
  g_installed = service;
}

ScopedPromptService::ScopedPromptService(PromptService& service) : previous_(g_installed) {
  // Keeps the service before it, so nested scopes must end in reverse order for each to put back
  // the right one.
  g_installed = &service;
}

ScopedPromptService::~ScopedPromptService() {
  g_installed = previous_;
}

}  // namespace platform::windows
