/*
 * Keeps the process-wide dialog service and question dialog, and routes the free show, question
 * and pointer calls to the installed service, giving the negative answer when none is installed.
 * The service pointer is atomic. The question dialog sits behind a mutex, and Ask copies it out so
 * that it runs without the lock held and may show windows or replace the slot.
 */
#include "platform/forms/dialog_service.h"

#include <atomic>
#include <mutex>

#include "platform/event_pump.h"

namespace platform::forms {
namespace {

std::atomic<DialogService*> g_service{nullptr};

std::mutex g_question_mutex;
QuestionDialog& QuestionDialogSlot() {
  // Allocated once and never deleted, so the slot can still be reached during static destruction.
  static auto* dialog = new QuestionDialog();
  return *dialog;
}

}  // namespace

bool DialogService::Ask(const Question& question) {
  QuestionDialog dialog;
  {
    std::lock_guard lock(g_question_mutex);
    dialog = QuestionDialogSlot();
  }
  // Runs the copy taken under the lock; an empty one answers false.
  return dialog ? dialog(*this, question) : false;
}

DialogService* GetDialogService() {
  return g_service.load(std::memory_order_acquire);
}

DialogService* SetDialogService(DialogService* service) {
  return g_service.exchange(service, std::memory_order_acq_rel);
}

// Installs on construction and puts back whatever was installed before on destruction, so scopes
// nest.
ScopedDialogService::ScopedDialogService(DialogService& service)
    : previous_(SetDialogService(&service)) {}

ScopedDialogService::~ScopedDialogService() {
  SetDialogService(previous_);
}

void ShowModal(Form& dialog) {
  if (DialogService* service = GetDialogService()) {
    service->ShowModal(dialog);
  } else if (!dialog.Loaded()) {
    dialog.CloseUnanswered();
  }
}

bool AskQuestion(std::string_view title, std::string_view question, std::string_view yes_caption,
                 std::string_view no_caption) {
  DialogService* service = GetDialogService();
  if (service == nullptr) return false;
  return service->Ask(Question{std::string(title), std::string(question), std::string(yes_caption),
                               std::string(no_caption)});
}

void RestoreNormalPointer() {
  if (DialogService* service = GetDialogService()) service->RestoreNormalPointer();
}

void SetQuestionDialog(QuestionDialog dialog) {
  std::lock_guard lock(g_question_mutex);
  QuestionDialogSlot() = std::move(dialog);
}

bool RunModal(Form& dialog, const Deadline& deadline, const std::function<void(Form&)>& user) {
  // A dialog already loaded is not run a second time, and false says it did not close by itself.
  if (dialog.Loaded()) return false;
  dialog.Load();
  // Form_Load may already have closed the dialog; then the user step is skipped.
  if (dialog.Loaded() && user) user(dialog);
  if (PumpUntil([&] { return !dialog.Loaded(); }, deadline)) return true;
  dialog.CloseUnanswered();
  return false;
}

}  // namespace platform::forms
