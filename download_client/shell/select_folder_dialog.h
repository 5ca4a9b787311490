// frmSelDir, the download client's folder dialog: the user picks a folder
// from the folder and drive lists, or types one and has it created. The
// result goes back in the folder text the caller passes (the shell's
// TravokeClnt strFolder): the chosen path after "&OK", empty after
// "&Cancel", and unchanged when the dialog is closed with Esc or its close
// box.
//
// The folder list shows the folders from the root down to the open one,
// then the open one's subfolders, each as its full path; picking one opens
// it. The drive list holds the drive roots ("/").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke {

class frmSelDir final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmSelDir";
  static constexpr std::string_view kPathFrame = "Path";
  static constexpr std::string_view kDirectoryFrame = "Directory";
  static constexpr std::string_view kDriveFrame = "Drive";
  static constexpr std::string_view kOkCaption = "&OK";
  static constexpr std::string_view kCancelCaption = "&Cancel";
  static constexpr std::string_view kDeviceUnavailable = "Device unavailable";
  static constexpr std::string_view kDoesNotExist = " does not exist.";
  static constexpr std::string_view kCreateIt = "Would you like to create it?";
  static constexpr std::string_view kUnableToCreate = "Unable to create directory";

  // `strFolder` (in: the folder to open, out: the result) and `prompts` must
  // outlive the dialog; `caption` is the dialog's caption and its boxes'
  // title.
  frmSelDir(std::string& strFolder, std::string_view caption,
            platform::windows::PromptService& prompts);

  // The folder the folder list has open ('/'-separated, no trailing '/'
  // except the root).
  const std::string& ListPath() const { return dir_path_; }

 protected:
  void Form_Load() override;

 private:
  // Opens `path` in the folder list and puts it into the path box; false
  // (with the "Device unavailable" box) when it cannot be read, the list
  // staying as it was.
  bool OpenFolder(const std::string& path);
  void Dir1_Change();
  void Drive1_Change();
  void btOK_Click();
  void DeviceUnavailable();

  std::string& strFolder_;
  platform::windows::PromptService& prompts_;
  std::string dir_path_;
  std::vector<std::string> dir_entries_;  // the folder list's paths, item by item
  int drive_index_ = 0;
  platform::forms::Control* txtPath_;
  platform::forms::Control* Dir1_;
  platform::forms::Control* Drive1_;
};

// Creates `path` level by level below its root ("/" for an absolute path,
// the current folder for a relative one): every level that does not exist
// yet is made, the last included; the first failure stops it. True when the
// whole path exists as a folder afterwards.
bool CreatePath(const std::string& path);

}  // namespace travoke
