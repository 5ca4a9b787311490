// The Qt views of the configurator's dialogs, registered with a Qt dialog
// service by their presenters' names; the presenters hold all the logic.
#pragma once

#include "platform/windows/qt_dialog_service.h"

namespace mervascoconfig {

// "TMS Call" (frmTms) and "Printer Settings" (frmPTSerialConfig): the
// forms' own views, fixed dialogs centred on their owner; the wizard
// (frmMervascoConfig): WizardView.
void RegisterConfiguratorViews(platform::windows::QtDialogService& service);

}  // namespace mervascoconfig
