/*
 * Registers the three configurator dialogs with the Qt service by form name; only the wizard gets
 * a custom view, WizardView over frmMervascoConfig.
 */
#include "configurator/ui/configurator_views.h"

#include <string>

#include "configurator/printer_port_dialog.h"
#include "configurator/tms_call_dialog.h"
#include "configurator/ui/wizard_view.h"
#include "configurator/wizard_form.h"

namespace mervascoconfig {

void RegisterConfiguratorViews(platform::windows::QtDialogService& service) {
  service.Register(std::string(frmTms::kFormName));
  service.Register(std::string(frmPTSerialConfig::kFormName));
  service.Register<WizardView, frmMervascoConfig>(std::string(frmMervascoConfig::kFormName));
}

}  // namespace mervascoconfig
