/*
 * Builds the run dialog's labelled list, combo box and text box from one row table, fills them
 * from the ini on load, and on Run stores the chosen profile number and its configuration in the
 * shared state. Load resets lProfileId to -1 first. Run writes the application and terminal id
 * into the profile before reading it back, so the loaded configuration includes them.
 */
#include "download_client/shell/run_dialog.h"

#include <memory>
#include <utility>
#include <vector>

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;

frmSelectProfile::frmSelectProfile(TravokeClnt::ProcessObjects& state, std::string config_folder)
    : Form(std::string(kFormName)), state_(state), config_folder_(std::move(config_folder)) {
  SetCaption(kCaption);
  SetSize(5400, 3360);
  const struct {
    const char* label_name;
    const char* label;
    const char* name;
    ControlKind kind;
    platform::forms::Twips top;
    platform::forms::Twips height;
  } rows[] = {
      {"lblProfile", "Select Profile", "lstProfile", ControlKind::kListBox, 120, 1215},
      {"lblAppName", "Travoke Application Name", "cboAppName", ControlKind::kComboBox, 1440, 315},
      {"lblTid", "Travoke Terminal ID", "txtTid", ControlKind::kTextBox, 1860, 315}};
  // Each label sits 45 below its control's top so the text lines up with it; the terminal id
  // label, for example, is at 1905.
  for (const auto& row : rows) {
    Control& label = Add(row.label_name, ControlKind::kLabel);
    label.SetText(row.label);
    label.Move(120, row.top + 45, 2175, 255);
  }
  for (const auto& row : rows) Add(row.name, row.kind).Move(2400, row.top, 2775, row.height);
  (*this)["txtTid"].SetMaxLength(32);
  Control& run = Add("cmdSelect", ControlKind::kButton);
  run.SetText("&Run Profile");
  run.Move(2400, 2400, 1335, 375);
  run.OnClick([this] { cmdSelect_Click(); });
  Control& cancel = Add("cmdCancel", ControlKind::kButton);
  cancel.SetText("&Cancel");
  cancel.Move(3840, 2400, 1335, 375);
  cancel.OnClick([this] {
    // Cancel leaves -1, so the caller runs nothing.
    state_.lProfileId = -1;
    Unload();
  });
}

void frmSelectProfile::Form_Load() {
  // Until "&Run Profile": the close box leaves no profile to run.
  state_.lProfileId = -1;
  TTravokeClientConfig config;
  std::vector<std::string> names;
  int32_t count = 0;
  config.GetProfileNamesAndCount(config_folder_, names, count);
  Control& profiles = (*this)["lstProfile"];
  profiles.Clear();
  for (const std::string& name : names) profiles.AddItem(name);
  if (profiles.ListCount() > 0) profiles.SetListIndex(0);
  std::vector<std::string> applications;
  config.ReadApplications(config_folder_, applications, count);
  Control& apps = (*this)["cboAppName"];
  apps.Clear();
  // The blank first item, selected by default, means the profile keeps its own application.
  apps.AddItem("");
  for (const std::string& app : applications) apps.AddItem(app);
  apps.SetListIndex(0);
}

void frmSelectProfile::cmdSelect_Click() {
  state_.oConfig = std::make_unique<TTravokeClientConfig>();
  // The profile number is the list index plus one; for an empty list the tests expect 0 here.
  state_.lProfileId = (*this)["lstProfile"].ListIndex() + 1;
  const std::string& app = (*this)["cboAppName"].Text();
  const std::string& tid = (*this)["txtTid"].Text();
  // Empty values are skipped, so an empty box never overwrites the profile's stored entry.
  if (!app.empty())
    state_.oConfig->SetApplicationForProfile(config_folder_, state_.lProfileId, app);
  if (!tid.empty())
    state_.oConfig->SetTravokeTerminalIdForProfile(config_folder_, state_.lProfileId, tid);
  // Reads the profile after both writes, so the stored config holds the new application and
  // terminal id.
  state_.oConfig->GetConfiguration(config_folder_, state_.lProfileId);
  Unload();
}

}  // namespace travoke
