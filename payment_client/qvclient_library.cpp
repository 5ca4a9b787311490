// libQvClient.so is made of the payment client's folder libraries; its
// exports are listed in qvclient.map. Besides the public classes it exports
// CreateAutomationObject, through which a caller creates them late bound, by
// ProgID.
#include <type_traits>

#include "payment_client/session/client_session.h"
#include "payment_client/session/qvclient_classes.h"
#include "platform/automation/class_registry.h"

extern "C" __attribute__((visibility("default"))) int CreateAutomationObject(
    const char* prog_id, platform::automation::Dispatch** object) {
  return platform::automation::ServeCreateObject(qvclient::QvClientClasses(), prog_id, object);
}

static_assert(
    std::is_same_v<decltype(&CreateAutomationObject), platform::automation::CreateObjectFunction>);
