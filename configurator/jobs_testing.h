// Test support for the configuration run's jobs: a program folder and a
// registry store of their own, the run's log in that folder, and the
// settings objects a job works on.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "common/logging.h"
#include "configurator/configure_mervasco.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig::testing {

using Settings = ccaddin::TCcAddinRegistry;

// The texts of a log's lines, without their time stamps
// ("DD MMM YYYY: hh:mm:ss : ") and line ends.
inline std::vector<std::string> LogTexts(const std::string& file) {
  std::vector<std::string> texts;
  std::istringstream in(testsupport::ReadText(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(line.size() >= 24 ? line.substr(24) : line);
  }
  return texts;
}

// Settings as a wizard leaves them, with values that read back as they
// were written (the texts and numbers that read as a default when empty
// hold that default).
inline Settings Wizard() {
  Settings s(Settings::Edition::Configurator);
  s.strChipDeviceName = "VeriFone VX810";
  s.strComPort = "COM3";
  s.strbaseCurrency = "GBP";
  s.strMervascoID = "Live switch";
  s.lTillType = 1;
  s.dPrinterStopbit = 1.5;
  s.strTrackStartId = "3B";
  s.strTrackEndId = "3F";
  s.strPrintNormalControl = "1B2100";
  s.strPrintBoldControl = "1B2148";
  s.lWindowsFontSize = 10;
  s.lRmsReceiptPrinterNo = 1;
  return s;
}

// A publish hook for a scope (platform::SetBeforePublishHook).
class ScopedPublishHook {
 public:
  explicit ScopedPublishHook(platform::BeforePublishHook hook) {
    platform::SetBeforePublishHook(hook);
  }
  ~ScopedPublishHook() { platform::SetBeforePublishHook(nullptr); }
  ScopedPublishHook(const ScopedPublishHook&) = delete;
  ScopedPublishHook& operator=(const ScopedPublishHook&) = delete;
};

class JobsTest : public ::testing::Test {
 protected:
  using Job = TcOnfigureMervasco::Job;

  JobsTest() {
    log_.strLogPath = Folder();
    log_.strLogFile = TcOnfigureMervasco::kLogFileName;
    log_.bLoggingEnabled = true;
  }
  // Runs one job on current_ and next_ as the run does.
  int32_t Run(Job job) { return run_.RunOneJob(job, {current_, next_, log_, app_path_}); }
  std::vector<std::string> LogLines() const { return LogTexts(app_ / "MervascoConfig.log"); }
  // The program folder with "/" at its end.
  std::string Folder() const { return app_.path() + "/"; }
  std::string Read(std::string_view name) const { return testsupport::ReadText(app_ / name); }
  void Write(std::string_view name, std::string_view text) const {
    testsupport::WriteText(app_ / name, text);
  }
  bool Exists(std::string_view name) const {
    std::string unused;
    return platform::ReadWholeFile(app_ / name, unused).ok();
  }

  ccaddin::fakes::ScopedSettingsStore store_;
  testsupport::TempFolder app_{"mervascoconfig"};
  std::string app_path_ = app_.path();
  common::Logging log_{common::kDeliverableLog};
  Settings current_{Settings::Edition::Configurator};
  Settings next_{Settings::Edition::Configurator};
  TcOnfigureMervasco run_;
};

}  // namespace mervascoconfig::testing
