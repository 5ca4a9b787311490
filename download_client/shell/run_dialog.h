// frmSelectProfile, the download client's run dialog "Select Travoke
// Profile": picks the profile to run (lstProfile), and optionally an
// application (cboAppName) and a terminal id (txtTid) written into that
// profile first. "&Run Profile" leaves the profile number in the shell's
// lProfileId and the profile in its oConfig; "&Cancel" and the close box
// leave -1, so no run follows.
#pragma once

#include <string>
#include <string_view>

#include "download_client/shell/travoke_clnt.h"
#include "platform/forms/form.h"

namespace travoke {

class frmSelectProfile final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmSelectProfile";
  static constexpr std::string_view kCaption = "Select Travoke Profile";

  // `state` must outlive the dialog; `config_folder` holds TravokeClient.ini.
  frmSelectProfile(TravokeClnt::ProcessObjects& state, std::string config_folder);

 protected:
  void Form_Load() override;

 private:
  void cmdSelect_Click();

  TravokeClnt::ProcessObjects& state_;
  std::string config_folder_;
};

}  // namespace travoke
