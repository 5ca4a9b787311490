// The download client's profile file "TravokeClient.ini", written by a
// person, the configurator or the profile form: any text loads as profile 1
// (or fails with the class's code), gives a platform table, an application
// list and the profile names without a crash, and a loaded profile saved
// and loaded again keeps its numbers and flags.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "download_client/profile/travoke_client_config.h"
#include "fuzz/fuzz_support.h"

namespace {

using travoke::TTravokeClientConfig;

bool SameNumbers(const TTravokeClientConfig& a, const TTravokeClientConfig& b) {
  const auto same_double = [](double x, double y) {
    return x == y || (std::isnan(x) && std::isnan(y));
  };
  return a.lOperatingMode == b.lOperatingMode && a.lDownloadType == b.lDownloadType &&
         a.lBlockSize == b.lBlockSize && a.lMemory == b.lMemory &&
         a.iServerComPort == b.iServerComPort && a.iClientComPort == b.iClientComPort &&
         a.lServerBaudRate == b.lServerBaudRate && a.lClientBaudRate == b.lClientBaudRate &&
         a.iClientDatabits == b.iClientDatabits &&
         same_double(a.dServerStopBit, b.dServerStopBit) &&
         same_double(a.dClientStopBit, b.dClientStopBit) && a.lServerPort1 == b.lServerPort1 &&
         a.bAutoBaud == b.bAutoBaud && a.bExecuteScriptFile == b.bExecuteScriptFile &&
         a.bServerBlockedSocket == b.bServerBlockedSocket && a.lPassThruType == b.lPassThruType &&
         a.lUploadFileType == b.lUploadFileType;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratchFile(std::string(TTravokeClientConfig::kFileName), fuzz::AsText(data, size));
  const std::string& folder = fuzz::ScratchFolder();

  TTravokeClientConfig config;
  if (config.GetConfiguration(folder, 1) != 0)
    fuzz::Expect(
        config.lErrorCode == TTravokeClientConfig::kFailureCode && !config.strErrorMessage.empty(),
        "a failed load says why");

  config.GetPlatforms(folder);
  for (int32_t p = 0; p < config.lPlatformCount(); ++p) {
    for (int32_t e = 0; e < config.GetEpromCount(p); ++e)
      fuzz::Expect(!config.GetEpromName(p, e).empty(), "no empty EPROM id");
    for (int32_t a = 0; a < config.GetApplicationCount(p); ++a)
      fuzz::Expect(!config.GetApplicationName(p, a).empty(), "no empty application id");
  }
  std::vector<std::string> applications;
  int32_t application_count = 0;
  if (config.ReadApplications(folder, applications, application_count) == 0)
    fuzz::Expect(static_cast<size_t>(application_count) == applications.size(),
                 "the count is the list's");
  std::vector<std::string> names;
  int32_t profile_count = 0;
  if (config.GetProfileNamesAndCount(folder, names, profile_count) == 0)
    fuzz::Expect(static_cast<size_t>(profile_count) == names.size(), "one name per profile");

  // Saved elsewhere and loaded again, the numbers and flags stay.
  const std::string copy = folder + "/copy";
  std::filesystem::remove_all(copy);
  std::filesystem::create_directory(copy);
  if (config.SaveConfiguration(copy, 1, false) == 0) {
    TTravokeClientConfig again;
    fuzz::Expect(again.GetConfiguration(copy, 1) == 0, "a saved profile loads");
    fuzz::Expect(SameNumbers(config, again), "numbers and flags survive a save");
  }
  return 0;
}
