/*
 * Implements the folder dialog and the CreatePath helper. The folder list mirrors dir_entries_:
 * the chain from the root to the open folder, then its sorted subfolders, all in ListForm
 * spelling. OpenFolder rebuilds the list and the path box together, and the list and drive
 * handlers call it, restoring their old selection when it fails. OK accepts a typed path that can
 * be entered, or offers to create it with CreatePath. strFolder_ changes only on a successful OK,
 * on Cancel, or on a failed create.
 */
#include "download_client/shell/select_folder_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/path.h"

namespace travoke {

namespace fs = std::filesystem;
using platform::forms::Control;
using platform::forms::ControlKind;
using platform::windows::Prompt;
using platform::windows::PromptAnswer;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;

namespace {

// Key codes the path box handles; returning 0 swallows the key.
constexpr int16_t kEnter = 13;
constexpr int16_t kEscape = 27;

// The drive roots the drive list offers.
const std::vector<std::string>& DriveRoots() {
  static const std::vector<std::string> roots = {"/"};
  return roots;
}

// The path as the lists show it: absolute, '/'-separated, no trailing '/'
// except the root.
std::string ListForm(const fs::path& path) {
  // generic_string gives '/' separators, and lexically_normal folds "." and ".." but keeps a
  // trailing '/', which the loop strips: "/a/b/" becomes "/a/b", while "/" stays.
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A folder that can be made the current folder.
bool CanEnter(const std::string& path) {
  std::error_code ec;
  // Search permission is required as well, since a listed folder may exist but be impossible to
  // enter.
  return fs::is_directory(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool CreatePath(const std::string& path) {
  // lexically_normal folds "..", so the walk visits each level once; an empty input gives an empty
  // path and false.
  const fs::path target = fs::path(platform::NormalisePath(path)).lexically_normal();
  if (target.empty()) return false;
  // For "/a/b" the walk starts at "/" and checks "/a", then "/a/b"; a relative path has an empty
  // root, so its levels are made relative to the current folder.
  fs::path level = target.root_path();
  for (const fs::path& part : target.relative_path()) {
    if (part.empty()) continue;
    level /= part;
    std::error_code ec;
    // Existing levels are skipped, so a path that already exists succeeds without creating
    // anything.
    if (fs::is_directory(level, ec)) continue;
    // The first level that cannot be made ends the walk, and levels made before it are left in
    // place.
    if (!fs::create_directory(level, ec) || ec) return false;
  }
  std::error_code ec;
  return fs::is_directory(target, ec);
}

frmSelDir::frmSelDir(std::string& strFolder, std::string_view caption,
                     platform::windows::PromptService& prompts)
    : Form(std::string(kFormName)), strFolder_(strFolder), prompts_(prompts) {
  SetCaption(caption);
  SetSize(5430, 5000);
  Control& path_frame = Add("fraPath", ControlKind::kFrame);
  path_frame.SetText(kPathFrame);
  path_frame.Move(120, 60, 5055, 735);
  txtPath_ = &Add("txtPath", ControlKind::kTextBox, &path_frame);
  txtPath_->Move(120, 300, 4815, 315);
  // Enter acts as OK; Esc unloads without touching strFolder_.
  txtPath_->OnKeyPress([this](int16_t key) -> int16_t {
    if (key == kEnter) {
      btOK_Click();
      return 0;
    }
    if (key == kEscape) {
      Unload();
      return 0;
    }
    return key;
  });
  Control& dir_frame = Add("fraDirectory", ControlKind::kFrame);
  dir_frame.SetText(kDirectoryFrame);
  dir_frame.Move(120, 900, 5055, 2235);
  Dir1_ = &Add("Dir1", ControlKind::kListBox, &dir_frame);
  Dir1_->Move(120, 300, 4815, 1815);
  Dir1_->OnClick([this] { Dir1_Change(); });
  Control& drive_frame = Add("fraDrive", ControlKind::kFrame);
  drive_frame.SetText(kDriveFrame);
  drive_frame.Move(120, 3240, 5055, 735);
  Drive1_ = &Add("Drive1", ControlKind::kDropDownList, &drive_frame);
  Drive1_->Move(120, 300, 4815, 315);
  for (const std::string& root : DriveRoots()) Drive1_->AddItem(root);
  Drive1_->SetListIndex(0);
  Drive1_->OnClick([this] { Drive1_Change(); });
  Control& ok = Add("btOK", ControlKind::kButton);
  ok.SetText(kOkCaption);
  ok.Move(2640, 4140, 1215, 375);
  ok.OnClick([this] { btOK_Click(); });
  Control& cancel = Add("btCancel", ControlKind::kButton);
  cancel.SetText(kCancelCaption);
  cancel.Move(3960, 4140, 1215, 375);
  cancel.OnClick([this] {
    strFolder_.clear();
    Unload();
  });
}

void frmSelDir::Form_Load() {
  // The folder list starts at the current folder, like a new list would.
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  // The root is used when the current folder cannot be read.
  dir_path_ = ec ? DriveRoots().front() : ListForm(current);
  if (!strFolder_.empty()) {
    // A passed folder that cannot be opened falls back to the current folder.
    if (!OpenFolder(ListForm(fs::absolute(platform::NormalisePath(strFolder_), ec)))) {
      OpenFolder(dir_path_);
    }
  } else {
    OpenFolder(dir_path_);
  }
  // dir_path_ now holds whichever folder actually opened.
  txtPath_->SetText(dir_path_);
  // Remembered so Drive1_Change can put back the drive after a failed switch.
  drive_index_ = Drive1_->ListIndex();
}

bool frmSelDir::OpenFolder(const std::string& path) {
  std::vector<std::string> subfolders;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  // A readable folder that cannot be entered counts as unreadable, so the list does not open it.
  if (!ec && !CanEnter(path)) ec = std::make_error_code(std::errc::permission_denied);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // Entries whose type cannot be read are left out.
    if (it->is_directory(type_ec)) subfolders.push_back(ListForm(it->path()));
  }
  if (ec) {
    DeviceUnavailable();
    return false;
  }
  std::sort(subfolders.begin(), subfolders.end());
  std::vector<std::string> entries;
  // Walks up to the root, inserting at the front: "/a/b" gives "/", "/a", "/a/b", with open_index
  // 2.
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    entries.insert(entries.begin(), ListForm(p));
    // The root is its own parent, which ends the walk.
    if (p == p.parent_path()) break;
  }
  const int open_index = static_cast<int>(entries.size()) - 1;
  entries.insert(entries.end(), subfolders.begin(), subfolders.end());
  // State changes only after the read has succeeded, so a failure leaves the list and the path as
  // they were.
  dir_path_ = ListForm(path);
  dir_entries_ = entries;
  Dir1_->Clear();
  for (const std::string& entry : entries) Dir1_->AddItem(entry);
  Dir1_->SetListIndex(open_index);  // raises Dir1_Change, which shows the path
  txtPath_->SetText(dir_path_);
  return true;
}

void frmSelDir::Dir1_Change() {
  const int index = Dir1_->ListIndex();
  // Ignores an empty selection or an index past the entries.
  if (index < 0 || static_cast<size_t>(index) >= dir_entries_.size()) return;
  const std::string chosen = dir_entries_[static_cast<size_t>(index)];
  // Choosing the open folder does nothing, which also stops the re-entry caused by OpenFolder's
  // own SetListIndex.
  if (chosen == dir_path_) return;
  if (!OpenFolder(chosen)) {
    // Show the open folder again.
    const auto it = std::find(dir_entries_.begin(), dir_entries_.end(), dir_path_);
    Dir1_->SetListIndex(static_cast<int>(it - dir_entries_.begin()));
  }
}

void frmSelDir::Drive1_Change() {
  const int index = Drive1_->ListIndex();
  // No selection, or the drive already open, leaves nothing to do.
  if (index < 0 || index == drive_index_) return;
  if (OpenFolder(DriveRoots()[static_cast<size_t>(index)])) {
    drive_index_ = index;
  } else {
    Drive1_->SetListIndex(drive_index_);
  }
}

void frmSelDir::btOK_Click() {
  const std::string path = txtPath_->Text();
  // Only a non-empty path that can be entered is accepted without asking.
  if (!path.empty() && CanEnter(platform::NormalisePath(path))) {
    strFolder_ = path;
    Unload();
    return;
  }
  const PromptAnswer answer =
      prompts_.Ask(Prompt{path + std::string(kDoesNotExist) + "\r\n" + std::string(kCreateIt),
                          Caption(), PromptButtons::kYesNo, PromptIcon::kInformation});
  // Answering No leaves the dialog open and strFolder_ as it was.
  if (answer != PromptAnswer::kYes) return;
  if (CreatePath(path)) {
    strFolder_ = path;
    Unload();
    return;
  }
  prompts_.Ask(
      Prompt{std::string(kUnableToCreate), Caption(), PromptButtons::kOk, PromptIcon::kWarning});
  // A failed create clears the result while the dialog stays open.
  strFolder_.clear();
}

void frmSelDir::DeviceUnavailable() {
  prompts_.Ask(
      Prompt{std::string(kDeviceUnavailable), Caption(), PromptButtons::kOk, PromptIcon::kNone});
}

}  // namespace travoke
