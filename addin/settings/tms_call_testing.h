// The fixture "tmscall.vbs" for tests that rewrite or start the TMS call's
// script: a "#!/bin/sh" first line ending in LF; a body that writes the
// script's session id to "tmscall.session" and then its arguments, one a
// line, to "tmscall.marker" beside it, and ends; then the constants, each
// line ending in CR LF. A test target that uses it defines
// EFT_ADDIN_TESTDATA as the folder addin/testdata.
#pragma once

#include <sys/stat.h>

#include <string>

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

}  // namespace ccaddin::fakes
