// Shared pieces of the TQVOfflineTransaction sources.
#pragma once

#include <functional>
#include <string>

#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient::offline_module {

inline constexpr char kClass[] = "TQVOfflineTransaction";
inline constexpr char kNoObject[] = "Object variable or With block variable not set";

inline const QVClientParms& Parms() {
  const QVClientParms* parms = QVClient::State().oParms.get();
  if (parms == nullptr) throw common::RuntimeFailure(kNoObject);
  return *parms;
}

inline const TQVConnectionControl& Control() {
  const TQVConnectionControl* control = QVClient::State().oConnectionControl.get();
  if (control == nullptr) throw common::RuntimeFailure(kNoObject);
  return *control;
}

// True for a stored record (clear text) of `merchant`, `client` and
// `reference`; a record that does not parse is no match.
inline std::function<bool(const std::string&)> SameIdentity(const std::string& merchant,
                                                            const std::string& client,
                                                            int32_t reference) {
  return [merchant, client, reference](const std::string& record) {
    QVClientTransInfo t;
    TQVExtraPacketData extra;
    TQVPayLoadPacket payload;
    if (payload.BreakOutPacket(4, t, record, &extra) != 0) return false;
    return extra.strMerchantID == merchant && extra.strClientID == client &&
           t.lTransRefNo == reference;
  };
}

inline void LogError(const TQVOfflineTransaction& offline) {
  if (auto& log = QVClient::State().oLog) {
    log->LogErrorCodeAndMsg(offline.lErrorCode(), offline.strErrorMessage());
  }
}

}  // namespace qvclient::offline_module
