// Shared pieces of the TQVOfflineTransaction sources.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_configuration.h"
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

// The reference of a stored record (clear text) of `merchant` and `client`;
// none for another till's record or one that does not parse.
inline std::optional<int32_t> ReferenceOf(const std::string& record, const std::string& merchant,
                                          const std::string& client) {
  QVClientTransInfo t;
  TQVExtraPacketData extra;
  TQVPayLoadPacket payload;
  if (payload.BreakOutPacket(4, t, record, &extra) != 0) return std::nullopt;
  if (extra.strMerchantID != merchant || extra.strClientID != client) return std::nullopt;
  return t.lTransRefNo;
}

// True for a stored record (clear text) of `merchant`, `client` and
// `reference`; a record that does not parse is no match.
inline std::function<bool(const std::string&)> SameIdentity(const std::string& merchant,
                                                            const std::string& client,
                                                            int32_t reference) {
  return [merchant, client, reference](const std::string& record) {
    return ReferenceOf(record, merchant, client) == reference;
  };
}

// Refund, preauth refund and final refund.
inline bool IsRefund(int32_t lTransactionType) {
  return lTransactionType == QVTRANSINFO_TT_REFUND ||
         lTransactionType == QVTRANSINFO_TT_PREAUTHREFUND ||
         lTransactionType == QVTRANSINFO_TT_FINALREFUND;
}

// Every bit of `bits` is set in `value`.
inline bool HasBits(int32_t value, int32_t bits) {
  return (value & bits) == bits;
}

inline std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A record's scheme column names the card's scheme (in capitals) or is "*"
// for every scheme.
inline bool SchemeMatches(const std::string& column, const std::string& scheme) {
  return column == "*" || Upper(column) == Upper(scheme);
}

// The number (from 1) of the first loaded record of `table` for whose index
// `matches` holds; 0 when none does.
inline int32_t FindRecord(TQVCardConfiguration& config, CARDCFG_TABLE table,
                          const std::function<bool(int32_t)>& matches) {
  const int32_t count = config.GetRecordCount(table);
  for (int32_t i = 0; i < count; ++i) {
    if (matches(i)) return i + 1;
  }
  return 0;
}

// LIMITS record `index` is of the scheme (or for every scheme) and applies
// to the data entry of bit `entry_bit`.
inline bool LimitsApply(TQVCardConfiguration& config, int32_t index, const std::string& scheme,
                        int32_t entry_bit) {
  return SchemeMatches(config.GetFieldValue(CARDCFG_TBL_LIMITS, CARDCFG_FLD_SCHEMENAME, index),
                       scheme) &&
         HasBits(common::MervascoString::SafeCLng(
                     config.GetFieldValue(CARDCFG_TBL_LIMITS, CARDCFG_FLD_DATAENTRYMODES, index)),
                 entry_bit);
}

inline void LogError(const TQVOfflineTransaction& offline) {
  if (auto& log = QVClient::State().oLog) {
    log->LogErrorCodeAndMsg(offline.lErrorCode(), offline.strErrorMessage());
  }
}

}  // namespace qvclient::offline_module
