/*
 * Builds the profile list window and wires its four buttons. Add and Modify open the profile form
 * modally for a new or the selected profile, Delete only shows a to-do box, and Close unloads the
 * window. Refresh fills the list from the ini through the shared config, creating that config on
 * first use. Refresh runs on load, and again only when the profile form sets bProfileSaved.
 */
#include "download_client/shell/profile_list.h"

#include <utility>
#include <vector>

#include "platform/forms/dialog_service.h"

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;

frmTravokeProfiles::frmTravokeProfiles(TravokeClnt::ProcessObjects& state,
                                       std::string config_folder,
                                       platform::windows::PromptService& prompts,
                                       frmTravokeConfig::SerialDialog serial_dialog)
    : Form(std::string(kFormName)),
      state_(state),
      config_folder_(std::move(config_folder)),
      prompts_(prompts),
      serial_dialog_(std::move(serial_dialog)) {
  SetCaption(kCaption);
  SetSize(6000, 3000);
  Control& frame = Add("fraProfiles", ControlKind::kFrame);
  frame.SetText("Travoke Profiles");
  frame.Move(120, 60, 5730, 1935);
  Add("lstProfiles", ControlKind::kListBox, &frame).Move(120, 300, 5490, 1515);
  const struct {
    const char* name;
    const char* caption;
  } buttons[] = {{"cmdAdd", "&Add"},
                 {"cmdModify", "&Modify"},
                 {"cmdDelete", "&Delete"},
                 {"cmdClose", "&Close"}};
  // The buttons share one row, each 1335 wide with a 130 gap, at lefts 120, 1585, 3050 and 4515.
  int left = 120;
  for (const auto& b : buttons) {
    Control& button = Add(b.name, ControlKind::kButton);
    button.SetText(b.caption);
    button.Move(left, 2160, 1335, 375);
    left += 1465;
  }
  (*this)["cmdAdd"].OnClick([this] { OpenProfile(-1); });
  (*this)["cmdModify"].OnClick([this] { OpenProfile((*this)["lstProfiles"].ListIndex() + 1); });
  (*this)["cmdDelete"].OnClick([this] {
    prompts_.Ask(platform::windows::Prompt{std::string(kToDo), Caption(),
                                           platform::windows::PromptButtons::kOk,
                                           platform::windows::PromptIcon::kInformation});
  });
  (*this)["cmdClose"].OnClick([this] { Unload(); });
}

void frmTravokeProfiles::Refresh() {
  Control& list = (*this)["lstProfiles"];
  list.Clear();
  // The shared config is created on the first refresh so the names can be read through it.
  if (!state_.oConfig) state_.oConfig = std::make_unique<TTravokeClientConfig>();
  std::vector<std::string> names;
  int32_t count = 0;
  state_.oConfig->GetProfileNamesAndCount(config_folder_, names, count);
  for (const std::string& name : names) list.AddItem(name);
  // Selecting the first name gives Modify a target; Modify opens list index plus one, so index 1
  // opens profile 2.
  if (list.ListCount() > 0) list.SetListIndex(0);
  (*this)["cmdAdd"].SetEnabled(true);
  (*this)["cmdModify"].SetEnabled(list.ListCount() > 0);
  (*this)["cmdDelete"].SetEnabled(list.ListCount() > 0);
}

void frmTravokeProfiles::OpenProfile(int32_t profile) {
  state_.lProfileId = profile;
  // Cleared before the form opens, so only a save made in this form triggers the refresh below.
  state_.bProfileSaved = false;
  frmTravokeConfig form(state_, config_folder_, prompts_, serial_dialog_);
  platform::forms::ShowModal(form);
  if (state_.bProfileSaved) Refresh();
}

}  // namespace travoke
