/*
 * Registers the Qt views of the download client's presenters with the dialog service, and links
 * the profile form's serial button to the common serial dialog. The main window alone gets its own
 * view class; the other forms are registered by name only. ShowProfileSerialSettings reads one
 * side of a profile, runs the dialog modally, and writes back only when it is accepted.
 */
#include "download_client/shell/ui/download_client_views.h"

#include <QApplication>
#include <QDialog>
#include <string>

#include "common/serial/ui/serial_settings_view.h"
#include "download_client/profile/travoke_serial_line.h"

#include "download_client/shell/main_window.h"
#include "download_client/shell/network_config_dialog.h"
#include "download_client/shell/profile_form.h"
#include "download_client/shell/profile_list.h"
#include "download_client/shell/run_dialog.h"
#include "download_client/shell/select_folder_dialog.h"
#include "download_client/shell/status_window.h"

namespace travoke {

namespace {

// The main window: sized by the user (the form lays the list out).
class MainWindowView final : public platform::windows::FormView {
 public:
  // SetSizeable lets the user resize the main window; the tests expect its minimum and maximum
  // sizes to differ, while the fixed dialogs' sizes are equal.
  MainWindowView(frmTravokeClient& window, QWidget* owner) : FormView(window, owner) {
    SetSizeable();
  }
};

}  // namespace

void RegisterDownloadClientViews(platform::windows::QtDialogService& service) {
  service.Register(std::string(frmPTNetworkConfig::kFormName));
  service.Register(std::string(frmSelDir::kFormName));
  service.Register(std::string(frmTravokeConfig::kFormName));
  service.Register(std::string(frmTravokeProfiles::kFormName));
  service.Register(std::string(frmSelectProfile::kFormName));
  service.Register(std::string(frmTravokeStatus::kFormName));
  // The templated Register pairs this name with MainWindowView instead of the plain view given to
  // the names above.
  service.Register<MainWindowView, frmTravokeClient>(std::string(frmTravokeClient::kFormName));
}

bool ShowProfileSerialSettings(TTravokeClientConfig& config) {
  common::SerialLineSettings line = SerialLineOf(config);
  // The dialog is parented to the active modal window, such as the profile form. When the dialog
  // is not accepted, false is returned and `config` is unchanged, since only the local `line` was
  // edited.
  if (common::ShowSerialSettings(line, QApplication::activeModalWidget()) != QDialog::Accepted)
    return false;
  // The values go back to the side that SerialLineOf read, as recorded in `line`.
  StoreSerialLine(line, config);
  return true;
}

}  // namespace travoke
