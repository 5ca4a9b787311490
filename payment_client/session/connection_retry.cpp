// The controller's recovery from a lost or refused exchange: the retrying
// exchange with its reconnects and new logins, and the move away from a
// switch that authorises in standin.
#include <algorithm>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/ip_controller.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/standin_check.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/session/connection_controller.h"

namespace qvclient {
namespace {

constexpr int32_t kLoginAnswer = 1;
constexpr int32_t kErrorPacket = 7;
constexpr int32_t kClosedPacket = 18;

// A login the switch turned down (not one it answered "already logged in").
bool Declined(QVLOGIN_LOGINRESPONSE response) {
  return response == QVLOGIN_LR_ERROR || response == QVLOGIN_LR_INVALIDDATETIME ||
         response == QVLOGIN_LR_PASSWORDINVALID || response == QVLOGIN_LR_PASSWORDEXPIRED;
}

// The saved login of the till, copied before a logout wipes it, and wiped
// again when the copy is no longer needed.
struct SavedLogin {
  std::string password;
  int32_t client_type = 0;
  void Read() {
    QVClient::WipeText(password);
    QVClient::gGetLoginDetails(password, client_type);
  }
  QVLOGIN_LOGINRESPONSE LogIn(QVClientLogin& login, const std::string& merchant_id,
                              const std::string& client_id) const {
    return login.Login(merchant_id, client_id, password,
                       static_cast<QVLOGIN_CLIENTTYPE>(client_type));
  }
  ~SavedLogin() { QVClient::WipeText(password); }
};

}  // namespace

// What one retrying exchange carries between its attempts.
struct QvConnectionController::RetryState {
  QVClientLogin login;
  SavedLogin saved;
  int32_t index = 1;   // the switch address to move on from
  int32_t budget = 0;  // reconnects left
  // The error that started the retry (or of the first failed new login).
  int32_t recorded_code = 0;
  std::string recorded_text;
  // bOfflineModeEnabled as it was before the first of two reconnects.
  bool offline_remembered = false;
  bool offline_was_enabled = false;

  bool Recorded() const { return recorded_code != 0 || !recorded_text.empty(); }
  void Record(int32_t code, const std::string& text) {
    recorded_code = code;
    recorded_text = text;
  }
};

int32_t QvConnectionController::SendAndReceiveAndRetry(
    TQVHeaderPkt& oHdr, int32_t lPacketType, int32_t lPacketTimeoutType,
    const std::string& strOutPayload, std::string& strInHeader, std::string& strInPayload,
    bool bTallomaxPacket, QVClientTransInfo* oTxInfo, bool bMayResend) {
  RetryState state;
  // The settings' offline fall-back comes back however the call ends.
  struct RestoreOffline {
    RetryState& state;
    ~RestoreOffline() {
      auto& parms = QVClient::State().oParms;
      if (state.offline_remembered && parms) parms->bOfflineModeEnabled = state.offline_was_enabled;
    }
  } restore{state};

  return Run("SendAndReceiveAndRetry", -1, [&] {
    std::string header_text;
    if (oHdr.BuildPacket(header_text) != 0) {
      lErrorCode_ = oHdr.lErrorCode;
      strErrorMessage_ = oHdr.strErrorMessage();
      return -1;
    }
    const QVClientParms& parms = Parms();
    const int32_t current = Comm().lConnectionIndex();
    state.index = current == 2 || current == 3 ? current : 1;
    state.budget = std::min(parms.lConnectAttempts, kMaxRetryReconnects);
    const auto take_recorded = [&] {
      if (state.Recorded())
        QVClient::gFilterError(state.recorded_code, state.recorded_text, lErrorCode_,
                               strErrorMessage_);
    };

    bool answered = false;
    bool done = false;
    while (!bOfflineMode_ && !done) {
      oHdr.lPacketType = lPacketType;
      bool retry = false;
      // Whether the switch may have had the request before the exchange failed.
      bool reached_switch = false;
      if (SendAndReceive(lPacketType, lPacketTimeoutType, header_text + strOutPayload, strInHeader,
                         strInPayload, bTallomaxPacket, oTxInfo) != 0) {
        retry = QVClient::gIsRetryError(lErrorCode_);
        if (retry) state.Record(lErrorCode_, strErrorMessage_);
        reached_switch = !bTallomaxPacket && Comm().bRequestSent();
      } else if (oHdr.BreakOutPacket(strInHeader) != 0) {
        lErrorCode_ = oHdr.lErrorCode;
        strErrorMessage_ = oHdr.strErrorMessage();
      } else if (oHdr.lPacketType == kLoginAnswer) {
        const QVLOGIN_LOGINRESPONSE response = state.login.BreakOutPayLoad(strInPayload);
        retry = response == QVLOGIN_LR_ALREADYLOGGEDIN ||
                (Declined(response) && QVClient::gRetryDeclinedLogin());
        answered = !retry;
      } else if (oHdr.lPacketType == kErrorPacket) {
        // The switch refused the request: sending it again takes nothing twice.
        state.Record(oHdr.lPktErrorCode, strInPayload);
        retry = QVClient::gIsRetryError(oHdr.lPktErrorCode);
        if (!retry)
          QVClient::gFilterError(oHdr.lPktErrorCode, strInPayload, lErrorCode_, strErrorMessage_);
      } else if (oHdr.lPacketType == kClosedPacket) {
        // A closing packet without a code of its own reports the closed link.
        if (oHdr.lPktErrorCode == 0)
          state.Record(kClosedCode, kClosedText);
        else
          state.Record(oHdr.lPktErrorCode, strInPayload);
        oHdr.strClientID = GetCurrentClientID();
        oHdr.strMerchantID = GetCurrentMerchantID();
        retry = true;
        reached_switch = true;
      } else {
        answered = true;
      }
      done = !retry;

      // No retry on a serial link, and no second sending of a request that
      // must not be repeated once the switch may have it.
      if (retry &&
          (parms.lOperatingMode == QVPARMS_OM_SERIALCOMMS || (!bMayResend && reached_switch))) {
        take_recorded();
        done = true;
      }
      if (done) break;
      if (!ReconnectForRetry(state, oHdr) && !bOfflineMode_) {
        take_recorded();
        if (parms.lOperatingMode == QVPARMS_OM_TCPIPCOMMS) ResetAddressFallback();
        done = true;
      }
    }
    if (bOfflineMode_) return 1;
    return answered ? 0 : -1;
  });
}

bool QvConnectionController::ReconnectForRetry(RetryState& state, TQVHeaderPkt& oHdr) {
  QVClientParms& parms = *QVClient::State().oParms;
  const bool login_on_retry = QVClient::gLoginOnRetry();
  if (state.budget > 0) {
    QVClient::gLog().Logit(kRetryLine);
    // A logout wipes the saved login: it is read first.
    if (login_on_retry) state.saved.Read();
    if (login_on_retry && bLoggedIn_ && oHdr.lPacketType != kClosedPacket) state.login.Logout();
    Disconnect();
  }
  if (state.budget == kMaxRetryReconnects) {
    // The first of two reconnects may not fall back to offline working.
    state.offline_remembered = true;
    state.offline_was_enabled = parms.bOfflineModeEnabled;
    parms.bOfflineModeEnabled = false;
  }
  bool reconnected = false;
  while (state.budget > 0 && !reconnected) {
    state.index = NextQuorvaneIndex(state.index);
    reconnected = Connect(false, Comm().bSecureConnection, state.index, true, false) == 0;
    if (reconnected && login_on_retry) {
      state.login.bNoRetry = true;
      state.login.iRetryIndex = static_cast<int16_t>(state.index);
      if (Declined(state.saved.LogIn(state.login, oHdr.strMerchantID, oHdr.strClientID))) {
        if (!state.Recorded())
          state.Record(state.login.lErrorCode(), state.login.strErrorMessage());
        if (bLoggedIn_) state.login.Logout();
        Disconnect();
        reconnected = false;
      }
      state.login.bNoRetry = false;
    }
    --state.budget;
    if (state.budget == 1 && state.offline_remembered && state.offline_was_enabled)
      parms.bOfflineModeEnabled = true;
  }
  return reconnected;
}

void QvConnectionController::ResetAddressFallback() {
  // The single-address connects of the retry left the fallback knowing one
  // address only; it is set up for all three to reach its stored state.
  const QVClientParms& parms = Parms();
  auto& fallback = QVClient::State().oIPController;
  if (!fallback) return;
  fallback->InitialiseController(parms.strIPAddress1, parms.strIPAddress2, parms.strIPAddress3,
                                 parms.lPort1, parms.lPort2, parms.lPort3,
                                 parms.strConfigFileLocation, parms.strConfigFileName, 0, false);
  fallback->ResetFallbackSettings();
}

std::string QvConnectionController::GetQuorvaneAddress(int32_t lIndex) const {
  const QVClientParms& parms = Parms();
  switch (lIndex) {
    case 1:
      return parms.strIPAddress1;
    case 2:
      return parms.strIPAddress2;
    case 3:
      return parms.strIPAddress3;
    default:
      return std::string();
  }
}

void QvConnectionController::GetAlternativeQuorvaneIndexes(std::vector<int32_t>& oList,
                                                           int32_t& lCount,
                                                           int32_t lCurrentIndex) const {
  oList.clear();
  const std::string current = GetQuorvaneAddress(lCurrentIndex);
  for (int32_t index = 1; index <= 3; ++index) {
    const std::string address = GetQuorvaneAddress(index);
    if (index != lCurrentIndex && !address.empty() && address != current) oList.push_back(index);
  }
  lCount = static_cast<int32_t>(oList.size());
}

int32_t QvConnectionController::StandInReConnect(QVClientTransInfo& oTxInfo,
                                                 TQvClientStandinCheck& oStandIn) {
  return RunAs(kStandInClassName, "StandInReConnect", 1, [&] {
    const int32_t remembered = GetQuorvaneIndex();
    std::vector<int32_t> alternatives;
    int32_t count = 0;
    GetAlternativeQuorvaneIndexes(alternatives, count, Comm().lConnectionIndex());
    if (count == 0) return 0;

    SavedLogin saved;
    saved.Read();
    const std::string merchant_id = GetCurrentMerchantID();
    const std::string client_id = GetCurrentClientID();
    const bool secure = Comm().bSecureConnection;
    QVClientLogin login;
    login.Logout();
    Disconnect();
    // Each address is opened on its own, with its session key where the
    // link needs one: the login never goes in the clear or under the old key.
    for (int32_t index : alternatives) {
      if (InternalConnect(index, secure) != 0) continue;
      if (saved.LogIn(login, merchant_id, client_id) != QVLOGIN_LR_LOGGEDIN) {
        Disconnect();
        continue;
      }
      if (oStandIn.DoStandInCheck(oTxInfo) == TQvClientStandinCheck::kNotInStandin) return 0;
      login.Logout();
      Disconnect();
    }
    // In standin everywhere: back where it started.
    if (InternalConnect(remembered, secure) != 0) return 1;
    if (saved.LogIn(login, merchant_id, client_id) == QVLOGIN_LR_LOGGEDIN) return 0;
    Disconnect();
    Connect(true, false, 0, true, false);
    saved.LogIn(login, merchant_id, client_id);
    return 0;
  });
}

}  // namespace qvclient
