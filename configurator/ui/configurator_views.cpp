#include "configurator/ui/configurator_views.h"

#include <string>

#include "configurator/tms_call_dialog.h"

namespace mervascoconfig {

void RegisterConfiguratorViews(platform::windows::QtDialogService& service) {
  service.Register(std::string(frmTms::kFormName));
}

}  // namespace mervascoconfig
