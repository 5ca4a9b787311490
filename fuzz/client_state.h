// What the payment client's request and check targets share: the process
// state a request class reads, made fresh for each input (a configuration
// whose folders are the scratch folder, the client log there, masking
// packets as a session's log does, and a scripted connection controller
// logged in as M1/C1), and a look at what the log gained.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/qvclient_log.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "platform/atomic_file.h"

namespace fuzz {

inline constexpr const char* kClientLogName = "QvClient.log";

struct ClientState {
  qvclient::QVClientParms* parms = nullptr;
  std::shared_ptr<qvclient::testing::ScriptedConnectionControl> control;
};

// The state for the next input; the log starts empty.
inline ClientState FreshClientState() {
  qvclient::QVClient::ModuleState& state = qvclient::QVClient::State();
  state = qvclient::QVClient::ModuleState{};
  auto parms = std::make_unique<qvclient::QVClientParms>();
  for (std::string* folder :
       {&parms->strConfigFileLocation, &parms->strOfflineConfigFileLocation,
        &parms->strOfflineTransFileLocation, &parms->strFuelConfigFileLocation,
        &parms->strFilterErrorFilePath, &parms->strLogFilePath})
    *folder = ScratchFolder() + "/";
  parms->strConfigFileName = "QvClientConfig.ini";
  parms->strLogFileName = kClientLogName;
  ClientState made;
  made.parms = parms.get();
  state.oParms = std::move(parms);
  const std::string log_path = ScratchFolder() + "/" + kClientLogName;
  ::unlink(log_path.c_str());
  auto log =
      std::make_shared<common::TQVClientLog>(std::make_unique<qvclient::PayloadPacketLogMasker>());
  log->InitialiseLogging(ScratchFolder(), kClientLogName, true, true, true, false);
  state.oLog = std::move(log);
  made.control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  made.control->merchant_id = "M1";
  made.control->client_id = "C1";
  made.control->logged_in = true;
  state.oConnectionControl = made.control;
  return made;
}

// Everything the client log holds.
inline std::string ClientLogText() {
  std::string text;
  if (!platform::ReadWholeFile(ScratchFolder() + "/" + kClientLogName, text).ok()) return {};
  return text;
}

// Whether `text` holds `pan` in the clear, when `pan` is a card number (13
// to 19 digits).
inline bool HoldsCardNumber(std::string_view text, std::string_view pan) {
  if (pan.size() < 13 || pan.size() > 19) return false;
  for (const char c : pan)
    if (c < '0' || c > '9') return false;
  return text.find(pan) != std::string_view::npos;
}

// The card number a track carries: what comes before its separator ("="
// or "D"), without the start sentinel.
inline std::string TrackCardNumber(const std::string& track) {
  std::string number = track.substr(0, track.find_first_of("=D"));
  if (!number.empty() && number.front() == ';') number.erase(0, 1);
  return number;
}

}  // namespace fuzz
