// The Qt views of the download client's windows, registered with a Qt dialog
// service by their presenters' names; the presenters hold all the logic.
#pragma once

#include "download_client/profile/travoke_client_config.h"
#include "platform/windows/qt_dialog_service.h"

namespace travoke {

// "Network Settings" (frmPTNetworkConfig), the folder dialog (frmSelDir),
// the profile form (frmTravokeConfig), the profile list
// (frmTravokeProfiles), the run dialog (frmSelectProfile) and "Download
// Status" (frmTravokeStatus): the forms' own views, fixed dialogs centred
// on their owner; the main window (frmTravokeClient): a window the user
// sizes, its file list filling it below the menu.
void RegisterDownloadClientViews(platform::windows::QtDialogService& service);

// The profile form's serial settings dialog: the "Serial Settings" dialog
// over the side of `config` that its lOperatingMode names, modal over the
// active window; stored back after OK. True after OK.
bool ShowProfileSerialSettings(TTravokeClientConfig& config);

}  // namespace travoke
