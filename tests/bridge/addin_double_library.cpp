// libMervascoCreditcardDouble.so: the add-in double's one export, which
// creates its classes by ProgID as the add-in's library does.
#include <type_traits>

#include "platform/automation/class_registry.h"
#include "tests/bridge/addin_double.h"

extern "C" __attribute__((visibility("default"))) int CreateAutomationObject(
    const char* prog_id, platform::automation::Dispatch** object) {
  return platform::automation::ServeCreateObject(addin_double::DoubleClasses(), prog_id, object);
}

static_assert(
    std::is_same_v<decltype(&CreateAutomationObject), platform::automation::CreateObjectFunction>);
