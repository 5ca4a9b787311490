/*
 * Builds the download client's main window in code and wires its menu commands. The commands open
 * modal dialogs that share the process state, the configuration folder and the prompt service held
 * by reference. A run resets the chosen profile id to -1 and shows the profile selection dialog.
 * It opens the status window only when that dialog left an id of 0 or more; the status window gets
 * the file list to fill.
 */
#include "download_client/shell/main_window.h"

#include <cstdlib>
#include <utility>

#include "download_client/shell/profile_list.h"
#include "download_client/shell/run_dialog.h"
#include "platform/forms/dialog_service.h"
#include "platform/path.h"
#include "platform/version.h"

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;

std::string TravokeClientFolder() {
  return platform::FolderFromVariableOrProgram(kTravokeClientFolderVariable);
}

std::string frmTravokeClient::CaptionText() {
  // With, for example, version numbers 3, 1 and 4, the caption becomes "Mervasco Travoke Client
  // v3.1.4".
  return std::string(kCaptionStart) + " v" + std::to_string(platform::kVersionMajor) + "." +
         std::to_string(platform::kVersionMinor) + "." + std::to_string(platform::kVersionRevision);
}

frmTravokeClient::frmTravokeClient(TravokeClnt::ProcessObjects& state, std::string config_folder,
                                   platform::windows::PromptService& prompts,
                                   frmTravokeConfig::SerialDialog serial_dialog,
                                   ShortDate short_date)
    : Form(std::string(kFormName)),
      state_(state),
      config_folder_(std::move(config_folder)),
      prompts_(prompts),
      serial_dialog_(std::move(serial_dialog)),
      short_date_(std::move(short_date)) {
  // A plain caption for now; Form_Load replaces it with the versioned text.
  SetCaption(kCaptionStart);
  SetSize(9600, 4800);
  Control& files = Add("lstFiles", ControlKind::kListView);
  files.SetColumns({"Date", "Download Folder", "File Name"});
  // This runs only after the list exists, since Form_Resize finds the list by name.
  Form_Resize();  // the list fills the window
  Control& menu = Add("mnuAction", ControlKind::kMenu);
  menu.SetText("&Action");
  const struct {
    const char* name;
    const char* caption;
    const char* shortcut;
  } commands[] = {{"mnuConfiguration", "&Configuration", "Ctrl+C"},
                  {"mnuRun", "&Run Travoke Profile", "Ctrl+D"},
                  {"mnuClear", "Clear Items in &List", "Ctrl+L"},
                  {"mnuQuit", "&Quit", "Ctrl+Q"}};
  for (const auto& c : commands) {
    // Each item is added with the menu as its container, which the tests check.
    Control& command = Add(c.name, ControlKind::kMenuItem, &menu);
    command.SetText(c.caption);
    command.SetShortcut(c.shortcut);
  }
  (*this)["mnuConfiguration"].OnClick([this] { mnuConfiguration_Click(); });
  (*this)["mnuRun"].OnClick([this] { mnuRun_Click(); });
  (*this)["mnuClear"].OnClick([this] { (*this)["lstFiles"].ClearRows(); });
  (*this)["mnuQuit"].OnClick([this] { Unload(); });
}

void frmTravokeClient::Form_Resize() {
  (*this)["lstFiles"].Move(0, 0, Width(), Height());
}

void frmTravokeClient::mnuConfiguration_Click() {
  // A fresh profiles form is built on each click and shares the process state, so its changes are
  // visible to later runs.
  frmTravokeProfiles profiles(state_, config_folder_, prompts_, serial_dialog_);
  platform::forms::ShowModal(profiles);
}

void frmTravokeClient::mnuRun_Click() {
  // -1 means no choice. If the selection dialog is cancelled, the id stays below zero and the run
  // stops.
  state_.lProfileId = -1;
  {
    // The selection dialog lives in its own block, so it is destroyed before the status window
    // opens.
    frmSelectProfile select(state_, config_folder_);
    platform::forms::ShowModal(select);
  }
  if (state_.lProfileId < 0) return;
  // The status window gets the file list itself, so it can add a row for each downloaded file.
  frmTravokeStatus status(state_, config_folder_, prompts_, (*this)["lstFiles"], short_date_);
  platform::forms::ShowModal(status);
}

}  // namespace travoke
