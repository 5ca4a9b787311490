// mervascoconfig: the configurator's wizard. It takes no command line (its
// arguments are ignored) but "--help", which prints how to start it. It
// shows the wizard and ends with 0 when the window closes.
//
//   mervascoconfig             with a display (DISPLAY or WAYLAND_DISPLAY),
//                              or QT_QPA_PLATFORM=offscreen
//   mervascoconfig --help
#include <QApplication>
#include <cstdio>
#include <string_view>

#include "configurator/ui/configurator_views.h"
#include "configurator/wizard_form.h"
#include "platform/forms/dialog_service.h"
#include "platform/windows/qt_application.h"
#include "platform/windows/qt_dialog_service.h"
#include "platform/windows/qt_pump.h"

namespace {

constexpr const char* kUsage =
    "usage: mervascoconfig [--help]\n"
    "Shows the configurator's wizard, which writes the settings of the add-in, the payment\n"
    "client and the download client. Other arguments are ignored.\n"
    "It needs a display (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM=offscreen.\n"
    "Its list files (connectioninfo.ini, fuelinfo.ini) are read from its program folder:\n"
    "EFT_MERVASCOCONFIG_FOLDER, else the folder of the program file. Settings go to the\n"
    "registry store under EFT_REGISTRY_ROOT.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!platform::windows::HasDisplay()) {
    std::fputs(
        "mervascoconfig: no display: set DISPLAY or WAYLAND_DISPLAY, or "
        "QT_QPA_PLATFORM=offscreen\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  platform::windows::ScopedQtPump pump;
  platform::windows::QtDialogService& dialogs = platform::windows::QtDialogs();
  mervascoconfig::RegisterConfiguratorViews(dialogs);
  platform::forms::SetDialogService(&dialogs);
  mervascoconfig::frmMervascoConfig wizard(mervascoconfig::MervascoConfigFolder());
  platform::forms::ShowModal(wizard);
  platform::forms::SetDialogService(nullptr);
  return 0;
}
