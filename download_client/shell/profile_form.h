// frmTravokeConfig, the download client's profile form: edits one download
// profile of TravokeClient.ini in the configuration folder (the profile
// number in the shell's lProfileId, -1 for a new one). "&Apply" copies the
// fields into the shell's oConfig and saves it; the link buttons open the
// Network Settings and serial settings dialogs over oConfig; every close
// reloads the profile into oConfig, dropping unsaved link settings.
//
// Choosing tab n of the tab strip TabStrip1 shows frame fraTravoke(n) alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "download_client/shell/travoke_clnt.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke {

class frmTravokeConfig final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmTravokeConfig";
  static constexpr std::string_view kCaption = "Mervasco Travoke Client Configuration";
  static constexpr std::string_view kSaved = "Application configuration successfully saved.";
  static constexpr std::string_view kSaveFailed = "Failed saving application configuration.";
  static constexpr std::string_view kLoadFailed =
      "Failed filling form fields from application configuration file.";
  static constexpr std::string_view kSaveChanges = "Save changes to Travoke Profile?";
  static constexpr std::string_view kUploadType = "Upload files from the device to the server";

  // Edits a serial line of oConfig modally (the side given by oConfig's
  // lOperatingMode: 2 the device side); true after OK.
  using SerialDialog = std::function<bool(TTravokeClientConfig& config)>;

  // `state` (with its oConfig), `prompts` must outlive the form;
  // `config_folder` holds TravokeClient.ini.
  frmTravokeConfig(TravokeClnt::ProcessObjects& state, std::string config_folder,
                   platform::windows::PromptService& prompts, SerialDialog serial_dialog);

 protected:
  void Form_Load() override;
  void Form_Unload(bool& Cancel) override;

 private:
  TTravokeClientConfig& Config();
  platform::forms::Control& C(std::string_view name) const { return (*this)[name]; }
  void ShowTab(int tab);
  void ModeRule();
  void PassThruRule();
  void UploadRule();
  void KeyFileRule();
  void PlatformRule();
  void NewFolderRule();
  bool UploadCase() const;
  void Changed() { SetControlEnabled(true, C("cmdApply")); }
  void FillFields();
  void cmdComms_Click();
  void cmdClientComms_Click();
  void BrowseFolder(std::string_view caption, std::string_view box);
  void cmdApply_Click();
  void cmdClose_Click();

  TravokeClnt::ProcessObjects& state_;
  std::string config_folder_;
  platform::windows::PromptService& prompts_;
  SerialDialog serial_dialog_;
};

}  // namespace travoke
