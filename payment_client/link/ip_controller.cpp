/*
 * Keeps three switch servers, orders them for each connection so that a remembered fallback
 * address is tried first, and stores that address and a count of confirmed transactions in the
 * configuration file's fallback section. InitialiseController must run first: it sets the file
 * location and loads the enable flag, the limit and the saved state. SetConnectionDetails records
 * the address that answered, which IncrementFallbackCounter then checks, and once the count
 * reaches the limit GetConnectionDetails clears the fallback and returns to the given order. Every
 * public operation runs inside Quietly, so no exception leaves the class.
 */
#include "payment_client/link/ip_controller.h"

#include <limits>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "platform/path.h"

namespace qvclient {

using common::MervascoString::SafeCLng;

// None of the operations reports a failure: an unexpected one ends the
// operation, and what was already written stays written.
template <typename Body>
void TQvClientIPController::Quietly(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

std::string TQvClientIPController::Read(const char* key) {
  return ini_.GetINIString(kSection, key, "", kReadBufferSize);
}

void TQvClientIPController::Write(
    std::initializer_list<std::pair<const char*, std::string>> values) {
  ini_.UpdateINI([&](const platform::IniSnapshot&, platform::IniChanges& changes) {
    for (const auto& [key, value] : values)
      if (!changes.Set(kSection, key, value)) return false;
    return true;
  });
}

int32_t TQvClientIPController::InitialiseController(
    const std::string& strFirstIP, const std::string& strSecondIP, const std::string& strThirdIP,
    int32_t lFirstPort, int32_t lSecondPort, int32_t lThirdPort,
    const std::string& strConfigFileLoc, const std::string& strConfigFileName,
    int32_t lConnectionIndex, bool bForceIndex) {
  Quietly([&] {
    const Server given[3] = {
        {strFirstIP, lFirstPort}, {strSecondIP, lSecondPort}, {strThirdIP, lThirdPort}};
    // Index 1 picks the first server and 2 the second; any other value, 0 included, picks the
    // third.
    const Server& named = given[lConnectionIndex == 1 ? 0 : lConnectionIndex == 2 ? 1 : 2];
    if (lConnectionIndex != 0 && !bForceIndex) {
      // One named server only, and no fallback.
      *this = TQvClientIPController();
      servers_[0] = named;
      return;
    }
    for (int i = 0; i < 3; ++i) servers_[i] = given[i];
    for (int i = 1; i < 3; ++i)
      if (servers_[i].address.empty()) servers_[i] = servers_[0];
    ini_.strIniFileDir = strConfigFileLoc;
    ini_.strIniFileName = strConfigFileName;
    last_connected_.clear();
    enabled_ = platform::EqualsNoCase(Read(kEnabledKey), kEnabledValue);
    max_transactions_ = SafeCLng(Read(kMaxTransactionsKey));
    if (bForceIndex) {
      // Clears the saved count and address when enabled; the named address is then saved as the
      // new fallback.
      ResetNow();
      fallback_address_ = named.address;
      Write({{kAddressKey, fallback_address_}});
    } else {
      count_ = SafeCLng(Read(kCountKey));
      fallback_address_ = Read(kAddressKey);
    }
  });
  return 0;
}

void TQvClientIPController::GetConnectionDetails(common::TConnectionInfo& oConnInfo) {
  Quietly([&] {
    int order[3] = {0, 1, 2};
    // The fallback holds while the count stays below the limit: with a limit of 5 and a count of
    // 5, the saved address is cleared and the given order is used.
    const bool use_fallback = enabled_ && count_ < max_transactions_;
    if (use_fallback && fallback_address_ == servers_[1].address) {
      order[0] = 1, order[1] = 2, order[2] = 0;
    } else if (use_fallback && fallback_address_ == servers_[2].address) {
      order[0] = 2, order[1] = 0, order[2] = 1;
    } else {
      // Also reached when the saved address matches neither the second nor the third server, which
      // clears that stale address.
      ResetNow();
    }
    oConnInfo.strIPAddress1 = servers_[order[0]].address;
    oConnInfo.lIPPortNo1 = servers_[order[0]].port;
    oConnInfo.strIPAddress2 = servers_[order[1]].address;
    oConnInfo.lIPPortNo2 = servers_[order[1]].port;
    oConnInfo.strIPAddress3 = servers_[order[2]].address;
    oConnInfo.lIPPortNo3 = servers_[order[2]].port;
  });
}

void TQvClientIPController::SetConnectionDetails(const std::string& address) {
  Quietly([&] {
    last_connected_ = address;
    // A new address other than the first server starts a fresh count; the remembered fallback
    // answering again keeps its count.
    if (address != servers_[0].address && address != fallback_address_ && enabled_) {
      Write({{kAddressKey, address}, {kCountKey, "0"}});
      fallback_address_ = address;
      count_ = 0;
    } else if (address == servers_[0].address) {
      ResetNow();
    }
  });
}

void TQvClientIPController::IncrementFallbackCounter() {
  Quietly([&] {
    // Transactions over the first server are never counted.
    if (!enabled_ || last_connected_ == servers_[0].address) return;
    // The throw is caught by Quietly, so the count stops at the maximum and nothing is written.
    if (count_ == std::numeric_limits<int32_t>::max())
      throw common::RuntimeFailure(common::kRuntimeOverflow);
    ++count_;
    Write({{kCountKey, std::to_string(count_)}});
  });
}

void TQvClientIPController::ResetFallbackSettings() {
  Quietly([&] { ResetNow(); });
}

void TQvClientIPController::ResetNow() {
  // While disabled, neither the file nor the in-memory count and address are changed.
  if (!enabled_) return;
  Write({{kCountKey, "0"}, {kAddressKey, ""}});
  count_ = 0;
  fallback_address_.clear();
}

}  // namespace qvclient
