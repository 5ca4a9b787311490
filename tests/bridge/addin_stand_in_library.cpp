// libAddinStandIn.so: a library with the add-in's one export and no
// classes, which the library-placement tests copy where they need it; each
// copy is a file of its own, loaded (or not) on its own.
#include <type_traits>

#include "platform/automation/class_registry.h"

extern "C" __attribute__((visibility("default"))) int CreateAutomationObject(
    const char* /*prog_id*/, platform::automation::Dispatch** object) {
  if (object != nullptr) *object = nullptr;
  return platform::automation::kNotRegistered;
}

static_assert(
    std::is_same_v<decltype(&CreateAutomationObject), platform::automation::CreateObjectFunction>);
