// The prompt service of a running program: a modal QMessageBox over the
// active window. GetPromptService() is what views hand to their presenters;
// a widget test installs a ScriptedPrompts with ScopedPromptService.
#pragma once

#include "platform/windows/prompt_service.h"

namespace platform::windows {

class QtPromptService final : public PromptService {
 public:
  PromptAnswer Ask(const Prompt& prompt) override;
};

// The process-wide prompt service: a QtPromptService unless one was installed.
PromptService& GetPromptService();
// Installs `service` (not owned); nullptr restores the Qt message boxes.
void SetPromptService(PromptService* service);

class ScopedPromptService {
 public:
  explicit ScopedPromptService(PromptService& service);
  ~ScopedPromptService();
  ScopedPromptService(const ScopedPromptService&) = delete;
  ScopedPromptService& operator=(const ScopedPromptService&) = delete;

 private:
  PromptService* previous_;
};

}  // namespace platform::windows
