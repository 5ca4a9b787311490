// Swiped track data on arbitrary text: the card number and expiry date are
// read or refused with 4200, and the fields at three card types' positions
// (one of them AMEX) are read without failing other than on a validity
// period that is not a number. Tracks without "=" are split by the card
// range of the logged-in client's file.
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "payment_client/cards/card_configuration.h"
#include "payment_client/cards/swipe_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "platform/path.h"

namespace {

using qvclient::TQVCardConfiguration;
using qvclient::TQVSwipeData;

constexpr int32_t kNoTrackData = TQVSwipeData::kNoTrackDataCode;

// Card types: issue-number position and length, validity and start-date
// positions; every card range has 16 digits.
constexpr std::array<const char*, 3> kFiles = {
    "[CARDRANGE]\r\n1=VISA,0,999999,16,16,C,T1\r\n[CARDTYPE]\r\n1=T1,8,2,0,10,63\r\n",
    "[CARDRANGE]\r\n1=AMEX,0,999999,16,16,C,T1\r\n[CARDTYPE]\r\n1=T1,0,0,8,0,63\r\n",
    "[CARDRANGE]\r\n1=VISA,0,999999,16,16,C,T1\r\n[CARDTYPE]\r\n1=T1,3,4,1,0,63\r\n",
};

std::array<TQVCardConfiguration, kFiles.size()>& Configs() {
  static std::array<TQVCardConfiguration, kFiles.size()> configs = [] {
    std::string folder = platform::JoinPath(platform::TempFolder(), "swipeXXXXXX");
    if (!::mkdtemp(folder.data())) std::abort();
    auto& state = qvclient::QVClient::State();
    state.oParms = std::make_unique<qvclient::QVClientParms>();
    state.oParms->strOfflineConfigFileLocation = folder;
    auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
    control->merchant_id = "M0";
    state.oConnectionControl = control;

    std::array<TQVCardConfiguration, kFiles.size()> loaded;
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      const std::string merchant = "M" + std::to_string(i);
      std::ofstream(folder + "/" + merchant + ".cfg", std::ios::binary) << kFiles[i];
      if (loaded[i].GetCardInfo(folder, merchant, "", "4111111111111111", "", false, false) != 0)
        std::abort();
    }
    return loaded;
  }();
  return configs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& configs = Configs();
  const std::string in(reinterpret_cast<const char*>(data), size);

  TQVSwipeData swipe;
  if (swipe.GetTrack2Data(in) != 0) {
    if (swipe.lErrorCode() != kNoTrackData) std::abort();
    return 0;
  }
  if (swipe.strExpiryDate().size() > 4 || swipe.strServiceCode().size() > 3) std::abort();

  for (TQVCardConfiguration& config : configs) {
    TQVSwipeData fields = swipe;
    if (fields.GetTrack2Fields(fields.strTrack2Data(), config, fields.strExpiryDate()) != 0) {
      if (fields.strErrorMessage().rfind("TQVSwipeData.GetStartDate() Failed - ", 0) != 0)
        std::abort();
      continue;
    }
    if (fields.strStartDate().size() > 4 || fields.strServiceCode().size() > 3) std::abort();
  }
  return 0;
}
