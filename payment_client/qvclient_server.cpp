// The export of libQvClient.so through which a caller creates its classes
// late bound, by ProgID.
#include <type_traits>

#include "payment_client/qvclient_classes.h"
#include "platform/automation/class_registry.h"

extern "C" __attribute__((visibility("default"))) int CreateAutomationObject(
    const char* prog_id, platform::automation::Dispatch** object) {
  return platform::automation::ServeCreateObject(qvclient::QvClientClasses(), prog_id, object);
}

static_assert(
    std::is_same_v<decltype(&CreateAutomationObject), platform::automation::CreateObjectFunction>);
