// A private temporary folder for one test, and whole-file text helpers.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A new folder, mode 0700, under the temporary folder ($TMPDIR, else /tmp),
// named "<prefix>-XXXXXX". It is removed with everything in it when the
// object goes: without a shell, following no link, read-only subfolders
// included. Throws std::runtime_error when the folder cannot be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "eft");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Removes `path` and everything under it as TempFolder does. Never throws.
void RemoveTree(const std::string& path);

// Replaces the file's contents with `text` (bytes as they are).
void WriteText(const std::string& path, std::string_view text);
// The file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);
// The names in a folder (files and folders alike), sorted; empty when the
// folder does not exist.
std::vector<std::string> FilesIn(const std::string& folder);
// Every file, folder and link below `root` (not followed) by its path, with
// its contents ("<folder>", "-> <target>" for a link, "<other>" for a
// device or FIFO), so that a test can tell that nothing there changed.
std::map<std::string, std::string> FileTree(const std::string& root);

}  // namespace testsupport
