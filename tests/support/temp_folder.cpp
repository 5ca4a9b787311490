/*
 * Implements the temporary folder and the whole-file helpers. mkdtemp makes the folder from a
 * pattern, and the destructor hands it to RemoveTree. RemoveTree first gives the owner full rights
 * on each directory it reaches without following links, then removes everything with remove_all.
 * All filesystem errors in RemoveTree, FilesIn and FileTree go into error_code objects, so these
 * functions end their walk early and report nothing instead of throwing.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/path.h"

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  // mkdtemp replaces the trailing six X characters in place, which is why the pattern is a
  // writable std::string; for example, "/tmp/probe-XXXXXX" turns into a unique name.
  std::string pattern = platform::JoinPath(platform::TempFolder(), std::string(prefix) + "-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + pattern);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string TempFolder::operator/(std::string_view name) const {
  return platform::JoinPath(path_, name);
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // A test may leave a folder it made read-only; its owner may still open it.
  // The walk does not follow links, so nothing outside the tree is touched.
  if (fs::symlink_status(path, ec).type() == fs::file_type::directory) {
    // The top is widened first so the walk can enter it; each subfolder is widened when the walk
    // reaches it, before the next increment descends into it.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      // Only real directories are widened; the iterator neither follows nor enters a link to a
      // directory.
      if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, type_ec);
      }
    }
  }
  // This runs even when the walk stopped on an error, and ec takes any failure, so RemoveTree
  // never throws.
  fs::remove_all(path, ec);
}

void WriteText(const std::string& path, std::string_view text) {
  // trunc empties an existing file; if the open fails, nothing is written and nothing is reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorting makes the result independent of the order in which the directory lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> FileTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    // Links are checked first because is_directory follows them; a link to a folder is recorded by
    // its target and not descended into.
    if (it->is_symlink(ec))
      tree[path] = "-> " + fs::read_symlink(path, ec).string();
    else if (it->is_directory(ec))
      tree[path] = "<folder>";
    else
      tree[path] = it->is_regular_file(ec) ? ReadText(path) : "<other>";
  }
  return tree;
}

}  // namespace testsupport
