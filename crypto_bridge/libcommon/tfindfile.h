// TFindFile: walks the entries of a folder that match a search
// pattern such as "/data/*.log", one entry per call, optionally
// descending into subfolders breadth-first. A folder holding a file named
// STOPFILE is not searched. Entries of one folder come in name order.
#pragma once

#include <string>
#include <vector>

#include "crypto_bridge/libcommon/tlist.h"
#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

class TFindFile {
 public:
  TFindFile() = default;
  ~TFindFile() = default;
  TFindFile(const TFindFile&) = delete;
  TFindFile& operator=(const TFindFile&) = delete;

  // Forgets the search and switches both options off; Spec keeps its text.
  void Reset();
  // 0 with `path` set to the folder, a separator and the next matching
  // entry's name; -1 with `path` empty when none is left. Folders are
  // returned only when `skip_folders` is false or FoldersOnly is on.
  int FindNext(TString& path, bool skip_folders);
  // As FindNext(path, true), giving only the name and extension.
  int FindNextName(TString& name);

  // A folder and a file pattern; set before the first search. From then on
  // it holds the folder being searched and the base pattern.
  TString Spec;
  // Queue every subfolder met for searching (symbolic links excepted).
  bool Recursive = false;
  // Return folders only.
  bool FoldersOnly = false;

 private:
  bool ChooseNextFolder();
  // The next raw entry name, or empty when the search has ended.
  std::string NextRawEntry();
  bool Matches(const std::string& path) const;

  bool listing_open_ = false;
  std::vector<std::string> listing_;
  std::size_t next_entry_ = 0;
  std::string current_folder_;
  std::string base_pattern_;
  std::string spec_folder_;
  TList<TString> pending_;
  std::string match_pattern_;
};

}  // namespace vanticrypt
