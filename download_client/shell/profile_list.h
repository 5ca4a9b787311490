// frmTravokeProfiles, the download client's profile list: the profiles of
// TravokeClient.ini in the configuration folder, with "&Add" and "&Modify"
// opening the profile form (frmTravokeConfig) modal and the list refreshed
// after a save. The list lstProfiles shows the names in file order.
#pragma once

#include <string>
#include <string_view>

#include "download_client/shell/profile_form.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke {

class frmTravokeProfiles final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmTravokeProfiles";
  static constexpr std::string_view kCaption = "Mervasco Travoke Profiles";
  static constexpr std::string_view kToDo = "to do";

  // `state`, `prompts` must outlive the form; the profile form it opens
  // gets `serial_dialog`.
  frmTravokeProfiles(TravokeClnt::ProcessObjects& state, std::string config_folder,
                     platform::windows::PromptService& prompts,
                     frmTravokeConfig::SerialDialog serial_dialog);

 protected:
  void Form_Load() override { Refresh(); }

 private:
  void Refresh();
  void OpenProfile(int32_t profile);

  TravokeClnt::ProcessObjects& state_;
  std::string config_folder_;
  platform::windows::PromptService& prompts_;
  frmTravokeConfig::SerialDialog serial_dialog_;
};

}  // namespace travoke
