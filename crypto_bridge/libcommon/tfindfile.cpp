/*
 * Searches a folder, and with Recursive its subfolders, for entries matching a path pattern,
 * handing out one full path per FindNext call. ChooseNextFolder parses Spec on the first call and
 * afterwards takes folders from pending_ in the order they were appended. NextRawEntry lists each
 * chosen folder once into a sorted vector and steps through it. FindNext builds the full path,
 * queues real subfolders, and filters each entry by type and by Matches. All search state lives in
 * the members until Reset clears it.
 */
#include "crypto_bridge/libcommon/tfindfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "crypto_bridge/libcommon/fileutils.h"
#include "crypto_bridge/libcommon/log_sink.h"
#include "platform/path.h"

namespace vanticrypt {

namespace {

// Texts of this class.
constexpr char kNoSpec[] = "No spec specified.";
constexpr char kInvalidSpec[] = "Invalid spec: %s, need base spec and base directory.";
constexpr char kMissingBase[] = "Missing base spec.";
constexpr char kStopFileExists[] = "STOPFILE exists - please fix problem and delete STOPFILE.";

std::string Lower(std::string text) {
  // Each byte goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF, which plain char bytes above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names in `folder` that match `pattern` (without regard to case), in
// name order; empty when the folder cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (platform::WildcardMatch(pattern, entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // std::sort compares bytes, so capitals come before lowercase letters: "B.LOG" is listed before
  // "a.log".
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  // lstat describes a symbolic link itself rather than its target, so a link to a folder is not a
  // real folder here and is never queued; a link back to an ancestor therefore cannot make the
  // search endless.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Spec is left as ChooseNextFolder last rewrote it, so a new search after Reset starts from the
// last folder searched unless the caller sets Spec again.
void TFindFile::Reset() {
  listing_open_ = false;
  listing_.clear();
  next_entry_ = 0;
  current_folder_.clear();
  base_pattern_.clear();
  spec_folder_.clear();
  match_pattern_.clear();
  pending_.RemoveAll();
  Recursive = false;
  FoldersOnly = false;
}

bool TFindFile::ChooseNextFolder() {
  current_folder_.clear();
  // An empty spec_folder_ means no search has started: Spec is parsed once, and every later call
  // takes the next queued folder instead.
  if (spec_folder_.empty()) {
    if (Spec.GetLength() == 0) {
      VC_LOG(LOG_ERROR, 0, kNoSpec);
      return false;
    }
    // The match ignores case; the folder keeps its spelling, because the
    // file system does not.
    match_pattern_ = Lower(Spec.GetData());
    TString folder;
    TString base;
    GetPartOfFilename(Spec, kPartDrive | kPartFolder, folder);
    GetPartOfFilename(Spec, kPartName, base);
    spec_folder_ = folder.GetData();
    base_pattern_ = base.GetData();
    if (spec_folder_.empty() || base_pattern_.empty()) {
      VC_LOG(LOG_ERROR, 0, kInvalidSpec, Spec.GetData());
      return false;
    }
    current_folder_ = spec_folder_;
  } else if (base_pattern_.empty()) {
    VC_LOG(LOG_ERROR, 0, kMissingBase);
    return false;
  } else if (pending_.Count() > 0) {
    current_folder_ = pending_.GetAt(0).GetData();
    pending_.RemoveAt(0);
  } else {
    return false;
  }
  const bool root = current_folder_.size() == 1 && current_folder_[0] == PathSeparator();
  Spec.Format("%s%c%s", root ? "" : current_folder_.c_str(), PathSeparator(),
              base_pattern_.c_str());
  return true;
}

std::string TFindFile::NextRawEntry() {
  // A listing is closed only on the call after its last entry was handed out.
  if (listing_open_ && next_entry_ >= listing_.size()) listing_open_ = false;
  while (!listing_open_) {
    if (!ChooseNextFolder()) return std::string();
    TString stop_file;
    // A folder holding kStopFileName is logged and skipped without listing, so none of its entries
    // and none of its subfolders are found.
    stop_file.Format("%s%c%s", current_folder_.c_str(), PathSeparator(), kStopFileName);
    if (FileExists(stop_file)) {
      VC_LOG(LOG_ERROR, 0, kStopFileExists);
      continue;
    }
    listing_ = ListFolder(current_folder_, base_pattern_);
    next_entry_ = 0;
    // An empty folder stays closed, so the loop goes on to the next folder; the search ends only
    // when ChooseNextFolder has nothing left.
    listing_open_ = !listing_.empty();
  }
  return listing_[next_entry_++];
}

// Compares from the last characters towards the first: "*" ends it with
// success, "?" matches any one character, and reaching the first character
// of either text ends it with success without comparing that character.
bool TFindFile::Matches(const std::string& path) const {
  const std::string text = Lower(path);
  // An empty path, or a search that has not parsed a pattern, matches anything.
  if (text.empty() || match_pattern_.empty()) return true;
  std::size_t t = text.size() - 1;
  std::size_t p = match_pattern_.size() - 1;
  while (t > 0 && p > 0) {
    const char pc = match_pattern_[p];
    if (pc == '*') return true;
    if (pc != '?' && pc != text[t]) return false;
    --t;
    --p;
  }
  return true;
}

int TFindFile::FindNext(TString& path, bool skip_folders) {
  // An empty raw name means the search is over, since entry names from readdir are never empty.
  for (std::string raw = NextRawEntry(); !raw.empty(); raw = NextRawEntry()) {
    std::string candidate = raw;
    // current_folder_ is set whenever ChooseNextFolder has chosen a folder; the root again gets no
    // doubled separator.
    if (!current_folder_.empty()) {
      const bool root = current_folder_.size() == 1 && current_folder_[0] == PathSeparator();
      candidate = (root ? "" : current_folder_) + PathSeparator() + raw;
    }
    const int type = GetFileType(candidate.c_str());
    // Entries that are neither a file nor a folder are never returned.
    bool acceptable = false;
    if (type == kFileTypeFile) {
      acceptable = !FoldersOnly;
    } else if (type == kFileTypeFolder && raw != "." && raw != "..") {
      // Subfolders are queued as they are met, before the type and pattern checks decide on
      // returning them, so they are searched after every entry of the current folder.
      if (Recursive && IsRealFolder(candidate)) pending_.Append(candidate.c_str());
      // FoldersOnly overrides skip_folders, so FindNextName still returns folders when FoldersOnly
      // is on.
      acceptable = !skip_folders || FoldersOnly;
    }
    if (acceptable && Matches(candidate)) {
      path = candidate.c_str();
      return 0;
    }
  }
  // Once the search has ended, every further call empties path and returns -1 the same way.
  path = "";
  return -1;
}

int TFindFile::FindNextName(TString& name) {
  TString path;
  if (FindNext(path, true) != 0) {
    name = "";
    return -1;
  }
  // Strips the folder from the full path, so "/data/c.txt" gives "c.txt".
  GetPartOfFilename(path, kPartName | kPartExtension, name);
  return 0;
}

}  // namespace vanticrypt
