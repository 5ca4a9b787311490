#include "download_client/shell/ui/download_client_views.h"

#include <string>

#include "download_client/shell/network_config_dialog.h"
#include "download_client/shell/select_folder_dialog.h"

namespace travoke {

void RegisterDownloadClientViews(platform::windows::QtDialogService& service) {
  service.Register(std::string(frmPTNetworkConfig::kFormName));
  service.Register(std::string(frmSelDir::kFormName));
}

}  // namespace travoke
