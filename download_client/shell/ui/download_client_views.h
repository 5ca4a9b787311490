// The Qt views of the download client's windows, registered with a Qt dialog
// service by their presenters' names; the presenters hold all the logic.
#pragma once

#include "platform/windows/qt_dialog_service.h"

namespace travoke {

// "Network Settings" (frmPTNetworkConfig) and the folder dialog
// (frmSelDir): the forms' own views, fixed dialogs centred on their owner.
void RegisterDownloadClientViews(platform::windows::QtDialogService& service);

}  // namespace travoke
