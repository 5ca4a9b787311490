// travokeclient: the download client. Without arguments it shows its main
// window (a display is needed: DISPLAY or WAYLAND_DISPLAY, or
// QT_QPA_PLATFORM=offscreen) and ends with 0 when the window closes; its
// TravokeClient.ini is in EFT_TRAVOKECLIENT_FOLDER, else in the folder of
// the program file. With options it runs one stored profile's download
// session unattended and ends (see travoke_clnt.h); "-help" or "--help"
// prints the usage on standard output.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "download_client/shell/main_window.h"
#include "download_client/shell/travoke_clnt.h"
#include "download_client/shell/ui/download_client_views.h"
#include "platform/forms/dialog_service.h"
#include "platform/windows/prompt_service.h"
#include "platform/windows/qt_application.h"
#include "platform/windows/qt_dialog_service.h"
#include "platform/windows/qt_prompt_service.h"
#include "platform/windows/qt_pump.h"

namespace {

// A run without windows: a message box's text goes to standard output.
class StandardOutputPrompts final : public platform::windows::PromptService {
 public:
  platform::windows::PromptAnswer Ask(const platform::windows::Prompt& prompt) override {
    const std::string text = prompt.text + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    return platform::windows::EscapeAnswer(prompt.buttons);
  }
};

int ShowWindows(int argc, char** argv) {
  if (!platform::windows::HasDisplay()) {
    std::fputs(
        "travokeclient: no display: set DISPLAY or WAYLAND_DISPLAY, or "
        "QT_QPA_PLATFORM=offscreen, or give the options of an unattended run (-help)\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  platform::windows::ScopedQtPump pump;
  platform::windows::QtDialogService& dialogs = platform::windows::QtDialogs();
  travoke::RegisterDownloadClientViews(dialogs);
  platform::forms::SetDialogService(&dialogs);
  travoke::TravokeClnt::ProcessObjects& state = travoke::TravokeClnt::State();
  state.oConfig = std::make_unique<travoke::TTravokeClientConfig>();
  state.oProtocol = std::make_unique<travoke::TTravokeProtocol>();
  {
    travoke::frmTravokeClient window(state, travoke::TravokeClientFolder(),
                                     platform::windows::GetPromptService(),
                                     travoke::ShowProfileSerialSettings);
    platform::forms::ShowModal(window);
  }
  platform::forms::SetDialogService(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return ShowWindows(argc, argv);
  StandardOutputPrompts prompts;
  return travoke::TravokeClnt::Main(args, prompts);
}
