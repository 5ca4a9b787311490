// The offline running totals "offlinestatus.ini" with their start date, and
// the limits of the offline card configuration they are checked against:
// any pair of files reads without a crash, and the check of one more
// offline transaction answers 0, or 1 with a code.
//
// Input, cut at NUL bytes: "offlinestatus.ini", the [GENERAL] section of
// the card configuration "M1.cfg" (empty: at most one day offline), and the
// transaction's amount.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/mervasco_string.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/offline/offline_status.h"
#include "platform/ini_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvclient::TQVOfflineStatus;
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 3);
  fuzz::WriteScratchFile(std::string(TQVOfflineStatus::kFileName), parts[0]);
  fuzz::WriteScratchFile("M1.cfg",
                         "[GENERAL]\r\n" + (parts[1].empty() ? "MaxDays=1" : parts[1]) + "\r\n");
  const std::string folder = fuzz::ScratchFolder();

  TQVOfflineStatus status;
  status.GetCurrentSettings(folder);
  const platform::IniSnapshot file(parts[0]);
  using common::MervascoString::SafeCLng;
  fuzz::Expect(status.lValue() == SafeCLng(file.GetString("GENERAL", "Value", "", 10000)) &&
                   status.lNumTransactions() ==
                       SafeCLng(file.GetString("GENERAL", "NumTransactions", "", 10000)) &&
                   status.strStartTime() == file.GetString("GENERAL", "StartTime", "", 10000),
               "the totals are the file's");

  auto& state = qvclient::QVClient::State();
  state.oParms = std::make_unique<qvclient::QVClientParms>();
  auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  control->merchant_id = "M1";
  control->client_id = "C1";
  state.oConnectionControl = control;
  TQVOfflineStatus check;
  const int32_t allowed = check.IsOfflineTransactionAllowed(folder, SafeCLng(parts[2]));
  state.oConnectionControl.reset();
  state.oParms.reset();
  fuzz::Expect(allowed == 0 || (allowed == 1 && check.lErrorCode() != 0),
               "allowed, or refused with a code");
  return 0;
}
