// frmTravokeClient, the download client's main window: the files downloaded
// since the program started (lstFiles, rows added by the status window) and
// the menu "&Action" with the profile list, a run (the run dialog, then the
// status window when a profile was chosen), clearing the list and quitting.
// The list fills the window below the menu.
#pragma once

#include <string>
#include <string_view>

#include "download_client/shell/profile_form.h"
#include "download_client/shell/status_window.h"
#include "download_client/shell/travoke_clnt.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke {

// The configuration folder of a run with windows: EFT_TRAVOKECLIENT_FOLDER
// when set, else the folder of the program file; with a trailing "/".
inline constexpr const char* kTravokeClientFolderVariable = "EFT_TRAVOKECLIENT_FOLDER";
std::string TravokeClientFolder();

class frmTravokeClient final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmTravokeClient";
  static constexpr std::string_view kCaptionStart = "Mervasco Travoke Client";

  // `state`, `prompts` must outlive the window; the profile form gets
  // `serial_dialog`, file rows are dated by `short_date`.
  frmTravokeClient(TravokeClnt::ProcessObjects& state, std::string config_folder,
                   platform::windows::PromptService& prompts,
                   frmTravokeConfig::SerialDialog serial_dialog,
                   ShortDate short_date = LocaleShortDate);

  // "Mervasco Travoke Client v" and the suite's version.
  static std::string CaptionText();

 protected:
  void Form_Load() override { SetCaption(CaptionText()); }
  // The file list fills the window.
  void Form_Resize() override;

 private:
  void mnuConfiguration_Click();
  void mnuRun_Click();

  TravokeClnt::ProcessObjects& state_;
  std::string config_folder_;
  platform::windows::PromptService& prompts_;
  frmTravokeConfig::SerialDialog serial_dialog_;
  ShortDate short_date_;
};

}  // namespace travoke
