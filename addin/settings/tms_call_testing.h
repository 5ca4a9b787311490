// The fixture "tmscall.vbs" for tests that rewrite or start the TMS call's
// script: a "#!/bin/sh" first line ending in LF; a body that writes the
// script's session id to "tmscall.session" and then its arguments, one a
// line, to "tmscall.marker" beside it, and ends; then the constants, each
// line ending in CR LF. A test target that uses it defines
// EFT_ADDIN_TESTDATA as the folder addin/testdata.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/settings/tms_call.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::fakes {

inline constexpr const char* kTmsCallFixture = EFT_ADDIN_TESTDATA "/tmscall.vbs";
inline constexpr const char* kTmsCallMarker = "tmscall.marker";
inline constexpr const char* kTmsCallSession = "tmscall.session";

// The fixture's bytes.
inline std::string TmsCallFixture() {
  return testsupport::ReadText(kTmsCallFixture);
}

// Writes `bytes` (the fixture by default) as tmscall.vbs in `folder`, mode
// 0700; its path.
inline std::string InstallTmsScript(const std::string& folder,
                                    const std::string& bytes = TmsCallFixture()) {
  const std::string path = folder + "/" + std::string(TTmsCall::kScriptName);
  testsupport::WriteText(path, bytes);
  ::chmod(path.c_str(), 0700);
  return path;
}

// A script in `folder` that DoTmsCall must not start: how to spoil the
// installed fixture, and the reason its error line gives.
struct UnrunnableScript {
  const char* what;
  std::function<void()> arrange;
  std::string reason;
};
inline std::vector<UnrunnableScript> UnrunnableScripts(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string path = folder + "/" + std::string(TTmsCall::kScriptName);
  const std::string real = folder + "/real.vbs";
  return {
      {"group-writable", [=] { ::chmod(path.c_str(), 0770); }, "writable by group or others"},
      {"world-writable", [=] { ::chmod(path.c_str(), 0702); }, "writable by group or others"},
      {"a symbolic link",
       [=] {
         fs::rename(path, real);
         fs::create_symlink(real, path);
       },
       "a symbolic link"},
      {"not executable", [=] { ::chmod(path.c_str(), 0600); }, "Permission denied"},
      {"missing", [=] { fs::remove(path); }, "No such file or directory"},
      {"a folder",
       [=] {
         fs::remove(path);
         fs::create_directory(path);
       },
       "not a regular file"},
  };
}

// Takes away what UnrunnableScripts and the fixture's run left in `folder`.
inline void RemoveTmsScript(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::remove_all(folder + "/" + std::string(TTmsCall::kScriptName));
  fs::remove(folder + "/real.vbs");
}

}  // namespace ccaddin::fakes
