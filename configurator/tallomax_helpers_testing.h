// Test support for the Tallomax helper programs: a temporary helper folder
// named by EFT_TALLOMAX_FOLDER that holds the fake helper under each
// helper's name, and a fake clock under which helpers run in real time.
#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig::testing {

class FakeHelperFolder {
 public:
  FakeHelperFolder() {
    for (const char* name : {"svccontrol", "executesql"}) {
      const std::string target = folder_ / name;
      std::filesystem::copy_file(FAKE_TALLOMAX_HELPER, target);
      ::chmod(target.c_str(), 0700);
    }
  }
  // The folder with "/" at its end, as the helpers are started from it.
  std::string path() const { return folder_.path() + "/"; }
  // What the helper `name` does when run: "3" ends with 3, "hang" waits.
  void Act(const std::string& name, const std::string& act) {
    testsupport::WriteText(folder_ / (name + ".exit"), act);
  }
  void Remove(const std::string& name) { std::filesystem::remove(folder_ / name); }
  // The argument vector of every run, in order.
  std::vector<std::vector<std::string>> Runs() const {
    const std::string record = testsupport::ReadText(folder_ / "helpers.record");
    std::vector<std::vector<std::string>> runs;
    const std::string end_of_run("\0\n", 2);
    for (size_t from = 0, end; (end = record.find(end_of_run, from)) != std::string::npos;
         from = end + 2) {
      std::vector<std::string> argv;
      const std::string run = record.substr(from, end - from);
      for (size_t a = 0, nul;; a = nul + 1) {
        nul = run.find('\0', a);
        argv.push_back(run.substr(a, nul == std::string::npos ? std::string::npos : nul - a));
        if (nul == std::string::npos) break;
      }
      runs.push_back(argv);
    }
    return runs;
  }

 private:
  testsupport::TempFolder folder_{"tallomax"};
  testsupport::ScopedEnv variable_{"EFT_TALLOMAX_FOLDER", folder_.path()};
};

// A fake clock under which a started helper runs in real time: a wait on a
// descriptor waits really (from `fake_only_for` on; before that it passes
// in fake time only, so a hang reaches a long time-out at once). Time
// moves on by the slices that find nothing, unless `still` keeps it
// standing (a test of stamped log lines).
class HelperClock final : public platform::FakeClock {
 public:
  explicit HelperClock(platform::Millis fake_only_for = platform::Millis(0), bool still = false)
      : real_from_(Now() + fake_only_for), still_(still), previous_(&platform::GetClock()) {
    platform::SetClock(this);
  }
  ~HelperClock() override { platform::SetClock(previous_); }
  HelperClock(const HelperClock&) = delete;
  HelperClock& operator=(const HelperClock&) = delete;

  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override {
    if (count == 0 || Now() < real_from_) return FakeClock::Poll(fds, count, timeout);
    const int n = ::poll(fds, count, static_cast<int>(timeout.count()));
    if (n == 0 && !still_) SleepFor(timeout);
    return n;
  }

 private:
  platform::MonoClock::time_point real_from_;
  bool still_;
  platform::Clock* previous_;
};

}  // namespace mervascoconfig::testing
