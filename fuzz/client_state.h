// What the payment client's request and check targets share: the process
// state a request class reads, made fresh for each input (a configuration
// whose folders are the scratch folder, the client log there, masking
// packets as a session's log does, and a scripted connection controller
// logged in as M1/C1), the answers scripted for it, and a look at what the
// log gained.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/qvclient_log.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/key_exchange.h"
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

// Queues the answer the next exchange reads: a packet of `packet_type` with
// `error_code` in its header, in front of `payload`.
inline void QueueAnswer(qvclient::testing::ScriptedConnectionControl& control, int32_t packet_type,
                        const std::string& payload, int32_t error_code = 0) {
  control.answers.push_back(
      {0, AnswerHeader(packet_type, payload.size(), error_code), payload, 0, {}});
}

// Queues an exchange that fails, timed out, before any answer arrives.
inline void QueueTimeout(qvclient::testing::ScriptedConnectionControl& control) {
  control.answers.push_back({1, {}, {}, 30011, "Timed out waiting for a packet"});
}

// The type of an answer by an input's choice (0 to 3): `own`, the one the
// request asks for; an error packet; a closed connection; or `raw`.
inline int32_t PacketType(int choice, int32_t own, uint8_t raw) {
  switch (choice) {
    case 0:
      return own;
    case 1:
      return qvclient::key_exchange::kErrorPacketType;
    case 2:
      return qvclient::key_exchange::kClosedPacketType;
    default:
      return raw;
  }
}

// The code an answer of `packet_type` carries in its header: an error
// packet the switch's code of its error (51200 on), any other none.
inline int32_t SwitchErrorCode(int32_t packet_type, uint8_t raw) {
  return packet_type == qvclient::key_exchange::kErrorPacketType ? 51200 + raw : 0;
}

// Everything the client log holds.
inline std::string ClientLogText() {
  std::string text;
  if (!platform::ReadWholeFile(ScratchFolder() + "/" + kClientLogName, text).ok()) return {};
  return text;
}

// Whether `text` holds `pan` in the clear, when `pan` is a card number: 13
// to 19 digits, unbroken or in groups as a card number is written
// ("4111 1111 1111 1111", NumbersIn). Either its text as given or its digits
// alone count.
inline bool HoldsCardNumber(std::string_view text, std::string_view pan) {
  const std::vector<NumberSpan> numbers = NumbersIn(pan);
  if (numbers.size() != 1 || numbers[0].begin != 0 || numbers[0].end != pan.size()) return false;
  const std::string& digits = numbers[0].digits;
  if (digits.size() < 13 || digits.size() > 19) return false;
  return text.find(pan) != std::string_view::npos || text.find(digits) != std::string_view::npos;
}

// The card number a track carries: what comes before its separator ("="
// or "D"), without the start sentinel.
inline std::string TrackCardNumber(const std::string& track) {
  std::string number = track.substr(0, track.find_first_of("=D"));
  if (!number.empty() && number.front() == ';') number.erase(0, 1);
  return number;
}

}  // namespace fuzz
