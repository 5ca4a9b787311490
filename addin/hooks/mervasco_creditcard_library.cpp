// libMervascoCreditcard.so, the till add-in, is made of the add-in's folder
// libraries; it exports CreateAutomationObject alone (mervasco_creditcard.map),
// through which a caller creates the add-in's classes late bound, by ProgID.
// When it loads, the add-in's windows are shown through Qt.
#include <type_traits>

#include "addin/hooks/addin_classes.h"
#include "addin/window/ui/addin_form_view.h"
#include "platform/automation/class_registry.h"

extern "C" __attribute__((visibility("default"))) int CreateAutomationObject(
    const char* prog_id, platform::automation::Dispatch** object) {
  return platform::automation::ServeCreateObject(ccaddin::AddinClasses(), prog_id, object);
}

static_assert(
    std::is_same_v<decltype(&CreateAutomationObject), platform::automation::CreateObjectFunction>);

namespace {

__attribute__((constructor)) void InstallWindowsOnLoad() {
  ccaddin::InstallAddinWindows();
}

}  // namespace
