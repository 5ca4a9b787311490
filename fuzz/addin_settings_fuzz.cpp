// The add-in's settings read from an arbitrary hive and secret file: every
// setting is read by its rule and loaded into the settings copies, whatever
// the files hold.
// Input: hive file text, NUL, secret file text.
#include <string>

#include "addin/core/addin_state.h"
#include "addin/settings/cc_addin_registry.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    platform::SetRegistryRoot(fuzz::ScratchFolder());
    return true;
  }();
  (void)rooted;
  const auto parts = fuzz::SplitInput(data, size, 2);
  fuzz::WriteScratchFile("HKEY_LOCAL_MACHINE.hive", parts[0]);
  fuzz::WriteScratchFile("HKEY_LOCAL_MACHINE.secret", parts[1]);

  ccaddin::TCcAddinRegistry r;
  fuzz::Expect(r.ReadRegistry() == 0, "reading always ends normally");
  fuzz::Expect(
      r.lDccType >= 0 && r.lDccType <= 2 && r.lCashbackEntryType >= 0 && r.lCashbackEntryType <= 2,
      "three-way settings are 0, 1 or 2");
  fuzz::Expect(r.strConfigFileLocation.empty() || r.strConfigFileLocation.back() == '/' ||
                   r.strConfigFileLocation.back() == '\\',
               "a folder ends in a separator");
  fuzz::Expect(!r.strTrackStartId.empty() && !r.strPrintNormalControl.empty(),
               "texts with a default are never empty");

  namespace common = ccaddin::CreditCardCommon;
  fuzz::Expect(common::LoadAddinSettings() == 0, "loading always ends normally");
  const ccaddin::AddinSettings& copies = common::Settings();
  fuzz::Expect(copies.lStartupPosition >= 0 && copies.lStartupPosition <= 5,
               "the start-up position is 0 to 5");
  fuzz::Expect(!copies.bE2EEEnabled || (copies.bCardEnquiry && copies.bExternalSwipe),
               "end-to-end encryption forces card enquiry and external swipe");
  fuzz::Expect(
      copies.strQuorvanePassword == r.strQuorvanePassword && copies.strFuelType == r.strFuelType,
      "the copies are the settings read");
  return 0;
}
