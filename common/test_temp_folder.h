// Test helpers: a temporary folder, whole-file text, and a fixed local time.
#pragma once

#include <stdlib.h>

#include <time.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"

namespace common::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template is built in a writable
    // string; on failure path_ stays empty.
    std::string tmpl = (std::filesystem::temp_directory_path() / "eftXXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // An empty path means mkdtemp failed and nothing is removed. The error code keeps remove_all
    // from throwing inside a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::string text;
  // A file that cannot be opened gives the empty text.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Local time is UTC and the wall clock stands at `when` while this lives.
class FixedLocalTime {
 public:
  explicit FixedLocalTime(std::time_t when) {
    // The previous TZ is kept so the destructor can restore it; a TZ that was unset, or set to
    // empty, is unset again.
    if (const char* tz = ::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The fake clock held by clock_ starts at `when`; clock() lets a test move it on from there.
    clock_->SetWall(platform::WallClock::from_time_t(when));
  }
  ~FixedLocalTime() {
    if (saved_tz_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_tz_.c_str(), 1);
    }
    ::tzset();
  }
  platform::FakeClock& clock() { return *clock_; }

 private:
  std::string saved_tz_;
  platform::ScopedFakeClock clock_;
};

// 05 Mar 2015 14:07:09 UTC, and the prefix Logging writes for it.
inline constexpr std::time_t kLogTime = 1425564429;
// Must match what Logging writes for kLogTime while FixedLocalTime keeps the zone at UTC.
inline constexpr const char* kLogPrefix = "05 Mar 2015: 14:07:09 : ";

}  // namespace common::testing
