/*
 * Builds, connects, watches and closes the switch link and the PIN-pad link of TQuorvaneComms,
 * taking every setting from the module's shared QVClientParms. Start drops any open switch
 * connection, fills fresh connection settings (serial, or socket through the IP controller's
 * address fallback), connects, records which address was reached, makes the PIN-pad link without
 * connecting it, and then arms the shared idle timer. CheckConnection and Connected probe the idle
 * switch link while holding the busy flag through CommsInProgress. They release it before calling
 * StopClient, which refuses to act while the flag is set. GetTimeout turns a time-out index into a
 * settings member through a table.
 */
#include "payment_client/session/quorvane_comms.h"

#include <array>
#include <utility>

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_monitor.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/serial_comms.h"
#include "payment_client/link/socket_comms.h"

namespace qvclient {
namespace {

// The setting each time-out index names; 25 to 27 repeat 13 to 15.
using TimeoutSetting = int32_t QVClientParms::*;
// Indexes 0 to 36 map to members of the settings. For example, GetTimeout(16) reads lPingTimeout
// and GetTimeout(25) reads the same member as 13.
constexpr std::array<TimeoutSetting, 37> kTimeouts = {
    &QVClientParms::lPublicKeyTimeout,             // 0
    &QVClientParms::lSessionKeyTimeout,            // 1
    &QVClientParms::lLoginTimeout,                 // 2
    &QVClientParms::lLogoutTimeout,                // 3
    &QVClientParms::lChangePasswordTimeout,        // 4
    &QVClientParms::lArchiveTimeout,               // 5
    &QVClientParms::lBatchTimeout,                 // 6
    &QVClientParms::lBatchEnquiryTimeout,          // 7
    &QVClientParms::lCardEnquiryTimeout,           // 8
    &QVClientParms::lDccEnquiryTimeout,            // 9
    &QVClientParms::lGratuityTimeout,              // 10
    &QVClientParms::lGenerateReportTimeout,        // 11
    &QVClientParms::lReportRecordTimeout,          // 12
    &QVClientParms::lAuthTransactionTimeout,       // 13
    &QVClientParms::lSaveTransactionTimeout,       // 14
    &QVClientParms::lCancelTransactionTimeout,     // 15
    &QVClientParms::lPingTimeout,                  // 16
    &QVClientParms::lFetchFileTimeout,             // 17
    &QVClientParms::lEndSessionTimeout,            // 18
    &QVClientParms::lStartQuorvaneTimeout,         // 19
    &QVClientParms::lPreAuthInfoTimeout,           // 20
    &QVClientParms::lTallomaxGeneralTimeout,       // 21
    &QVClientParms::lReceiptInfoTimeout,           // 22
    &QVClientParms::lPetrolProductEnquiryTimeout,  // 23
    &QVClientParms::lPetrolPriceLookupTimeout,     // 24
    &QVClientParms::lAuthTransactionTimeout,       // 25
    &QVClientParms::lSaveTransactionTimeout,       // 26
    &QVClientParms::lCancelTransactionTimeout,     // 27
    &QVClientParms::lCardReaderStatusTimeout,      // 28
    &QVClientParms::lLimitsEnquiryTimeout,         // 29
    &QVClientParms::lConfirmTransTimeout,          // 30
    &QVClientParms::lTerminateServerTimeout,       // 31
    &QVClientParms::lGiftCardAdminTimeout,         // 32
    &QVClientParms::lTopupEnquiryTimeout,          // 33
    &QVClientParms::lTopupAuthTimeout,             // 34
    &QVClientParms::lTfsTimeout,                   // 35
    &QVClientParms::lCardTokenTimeout,             // 36
};

// Start and both connection-info fillers fail here with RuntimeFailure before changing anything
// when no settings are loaded. GetTimeout does its own check instead and returns 0.
const QVClientParms& Parms() {
  const auto& parms = QVClient::State().oParms;
  if (!parms) throw common::RuntimeFailure("Object variable or With block variable not set");
  return *parms;
}

// Both TCP/IP and IP-to-serial use a socket link; every other mode gets a serial link.
bool IsSocketMode(int32_t mode) {
  return mode == QVPARMS_OM_TCPIPCOMMS || mode == QVPARMS_OM_IPTOSERIALCOMMS;
}

// The serial line codes of the connection settings.
int32_t ParityCode(const std::string& parity) {
  // Only the first character counts, and case matters. "Even" gives kParityEven, "even" and the
  // empty string both fall to kParityOdd.
  switch (parity.empty() ? '\0' : parity[0]) {
    case 'E':
      return common::TConnectionInfo::kParityEven;
    case 'N':
      return common::TConnectionInfo::kParityNone;
    case 'S':
      return common::TConnectionInfo::kParitySpace;
    case 'M':
      return common::TConnectionInfo::kParityMark;
    default:
      return common::TConnectionInfo::kParityOdd;
  }
}

int32_t DatabitsCode(int32_t bits) {
  // 4 to 7 become 0 to 3, so 7 gives 3. Any other value, 8 included, gives kDatabits8.
  return bits >= 4 && bits <= 7 ? bits - 4 : common::TConnectionInfo::kDatabits8;
}

int32_t StopbitCode(double bits) {
  // The comparisons are exact, so only 1.0 and 1.5 are matched. Any other value, 0 included, gives
  // two stop bits.
  if (bits == 1.0) return common::TConnectionInfo::kStopbitsOne;
  if (bits == 1.5) return common::TConnectionInfo::kStopbitsOneAndHalf;
  return common::TConnectionInfo::kStopbitsTwo;
}

int32_t FlowControlCode(int32_t flow) {
  // Any value other than 0, 1 or 2, negatives included, gives DTR/DSR.
  switch (flow) {
    case 0:
      return common::TConnectionInfo::kFlowNone;
    case 1:
      return common::TConnectionInfo::kFlowXonXoff;
    case 2:
      return common::TConnectionInfo::kFlowRtsCts;
    default:
      return common::TConnectionInfo::kFlowDtrDsr;
  }
}

// A link; `opener` (the switch link's) opens encrypted packets its ping and
// idle reads meet.
std::unique_ptr<SwitchLink> MakeLink(bool socket, std::shared_ptr<PacketOpener> opener = nullptr) {
  // Both kinds of link log to the module's shared log. Only the switch link is given an opener;
  // the PIN-pad link is made without one.
  std::unique_ptr<SwitchLinkBase> link;
  if (socket)
    link = std::make_unique<TQVClientSocketComms>(QVClient::State().oLog);
  else
    link = std::make_unique<TQVClientSerialComms>(QVClient::State().oLog);
  if (opener) link->SetPacketOpener(std::move(opener));
  return link;
}

}  // namespace

void TQuorvaneComms::SetError(int32_t code, std::string text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::move(text);
}

int32_t TQuorvaneComms::StartClient(bool bConnectToServer, bool bInitialiseTallomax,
                                    int32_t lConnectionIndex, bool bForceIndex) {
  // The work is done in Start. Guard is given the class and method names, both error fields and 1.
  return common::Guard(kClassName, "StartClient", lErrorCode_, strErrorMessage_, 1, [&] {
    return Start(bConnectToServer, bInitialiseTallomax, lConnectionIndex, bForceIndex);
  });
}

int32_t TQuorvaneComms::Start(bool connect_to_server, bool initialise_tallomax, int32_t index,
                              bool force_index) {
  const QVClientParms& parms = Parms();
  if (connect_to_server) {
    // The client is marked closed here and cleared again only after a successful connect, so a
    // failed connect leaves IsClientStarted false.
    if (!bConnectionClosed_) StopClient();
    bConnectionClosed_ = true;
  } else if (initialise_tallomax && oPedLink_) {
    try {
      oPedLink_->Disconnect();
    } catch (...) {
    }
  }

  int32_t result = 0;
  if (connect_to_server) {
    oSwitchConnectionInfo_ = std::make_shared<common::TConnectionInfo>();
    if (!IsSocketMode(parms.lOperatingMode)) {
      oSwitchLink_ = MakeLink(false, MakePacketOpener());
      SetSerialConnectionInfo(*oSwitchConnectionInfo_, true);
    } else {
      auto& fallback = QVClient::State().oIPController;
      // The controller must be initialised with the three addresses and the index before
      // SetSocketConnectionInfo reads the chosen address from it.
      if (!fallback) throw common::RuntimeFailure("Object variable or With block variable not set");
      fallback->InitialiseController(
          parms.strIPAddress1, parms.strIPAddress2, parms.strIPAddress3, parms.lPort1, parms.lPort2,
          parms.lPort3, parms.strConfigFileLocation, parms.strConfigFileName, index, force_index);
      oSwitchLink_ = MakeLink(true, MakePacketOpener());
      SetSocketConnectionInfo(*oSwitchConnectionInfo_, true);
    }
    // A specific address index gets one connection attempt instead of the configured count.
    if (index > 0) oSwitchConnectionInfo_->lConnectionAttempts = 1;

    // On failure the link's error is kept and the result is 1. The PIN-pad link is still made
    // below, but the idle timer is not started.
    if (oSwitchLink_->Connect(oSwitchConnectionInfo_, false, 0) != 0) {
      SetError(oSwitchLink_->lErrorCode(), oSwitchLink_->strErrorMessage());
      result = 1;
    } else {
      const std::string& reached = oSwitchLink_->strConnectionData();
      if (parms.lOperatingMode == QVPARMS_OM_SERIALCOMMS) {
        lConnectionIndex_ = 1;
      } else if (index >= 1) {
        lConnectionIndex_ = index;
      } else {
        // The address reached is matched against the settings. For example, a match on
        // strIPAddress2 gives 2, and an address matching neither 1 nor 2 gives 3.
        lConnectionIndex_ = reached == parms.strIPAddress1   ? 1
                            : reached == parms.strIPAddress2 ? 2
                                                             : 3;
      }
      // Only plain TCP/IP reports the reached address back to the controller; IP-to-serial does
      // not.
      if (parms.lOperatingMode == QVPARMS_OM_TCPIPCOMMS)
        QVClient::State().oIPController->SetConnectionDetails(reached);
    }
  }

  if (initialise_tallomax) {
    oPedConnectionInfo_ = std::make_shared<common::TConnectionInfo>();
    if (!IsSocketMode(parms.lTallomaxOperatingMode)) {
      oPedLink_ = MakeLink(false);
      SetSerialConnectionInfo(*oPedConnectionInfo_, false);
    } else {
      oPedLink_ = MakeLink(true);
      SetSocketConnectionInfo(*oPedConnectionInfo_, false);
    }
  }

  if (connect_to_server && result == 0) {
    auto& form = QVClient::State().frmTimerInstance;
    // The timer is made once in the shared state and reused by later starts.
    if (!form) form = std::make_shared<frmTimer>();
    oIdleTimer_ = form;
    StartIdleTimer();
    bConnectionClosed_ = false;
  }
  return result;
}

void TQuorvaneComms::SetSocketConnectionInfo(common::TConnectionInfo& info, bool bSwitch) const {
  const QVClientParms& parms = Parms();
  if (bSwitch) {
    // The switch side takes its address from the IP controller. The PIN-pad side uses the single
    // address in the settings and leaves bBlockedSocket as constructed.
    QVClient::State().oIPController->GetConnectionDetails(info);
    info.lConnectionAttempts = parms.lConnectAttempts;
    info.lConnectTimeout = parms.lConnectTimeout;
    info.bBlockedSocket = parms.bBlockedSocket;
    info.lMaxReadTimeout = parms.lMaxReadTimeout;
    info.bIpToSerial = parms.lOperatingMode == QVPARMS_OM_IPTOSERIALCOMMS;
  } else {
    info.strIPAddress1 = parms.strTallomaxIPAddress;
    info.lIPPortNo1 = parms.lTallomaxPortNo;
    info.lConnectionAttempts = parms.lTallomaxConnectionAttempts;
    info.lConnectTimeout = parms.lTallomaxConnectionTimeout;
    info.lMaxReadTimeout = parms.lMaxReadTimeout;
    info.bIpToSerial = parms.lTallomaxOperatingMode == QVPARMS_OM_IPTOSERIALCOMMS;
  }
}

void TQuorvaneComms::SetSerialConnectionInfo(common::TConnectionInfo& info, bool bSwitch) const {
  const QVClientParms& parms = Parms();
  // For example, iComPort 3 gives "COM3".
  info.strComPort = "COM" + std::to_string(bSwitch ? parms.iComPort : parms.iTallomaxComPort);
  info.lBaudRate = bSwitch ? parms.lBaudRate : parms.lTallomaxBaudRate;
  info.lParity = ParityCode(bSwitch ? parms.strParity : parms.strTallomaxParity);
  info.lDatabits = DatabitsCode(bSwitch ? parms.iDatabits : parms.iTallomaxDatabits);
  info.lStopbit = StopbitCode(bSwitch ? parms.dStopbit : parms.dTallomaxStopbit);
  info.lFlowControl = FlowControlCode(bSwitch ? parms.iFlowControl : parms.iTallomaxFlowControl);
  // The rest of the line settings are the switch's for both links.
  info.bDelayPackets = parms.bSerialExpectDelayPackets;
  info.lConnectionAttempts = parms.lConnectAttempts;
  info.lAckTimeout = parms.lSerialACKTimeout;
  info.lReadAttempts = parms.lSerialPacketAttempts;
  info.lSendAttempts = parms.lSerialPacketAttempts;
  info.lConnectTimeout = parms.lConnectTimeout;
  info.lMaxReadTimeout = parms.lMaxReadTimeout;
}

void TQuorvaneComms::StartIdleTimer() {
  // Each start of the timer begins a new count of quiet reads.
  lIdleErrorCount_ = 0;
  if (oIdleTimer_) oIdleTimer_->Enable();
}

void TQuorvaneComms::StopIdleTimer() {
  if (oIdleTimer_) oIdleTimer_->Disable();
}

int32_t TQuorvaneComms::StopClient() {
  // While an exchange runs, both links are left untouched and 1 is returned with the busy error.
  if (bCommsInProgress_) {
    SetError(kBusyCode, kBusyText);
    return 1;
  }
  StopIdleTimer();
  try {
    if (oPedLink_) oPedLink_->Disconnect();
  } catch (...) {
  }
  int32_t result = 0;
  try {
    // The switch's Disconnect result is returned. If it throws, the result stays 0, and the client
    // is marked closed either way.
    if (oSwitchLink_) result = oSwitchLink_->Disconnect();
  } catch (...) {
  }
  bConnectionClosed_ = true;
  return result;
}

void TQuorvaneComms::CheckConnection() {
  // A monitor tick during an exchange does nothing, so it never reads from a link that is in use.
  if (bCommsInProgress_) return;
  bool stop = false;
  try {
    // The busy flag is released when this scope ends, before StopClient at the end, which would
    // otherwise refuse with the busy error.
    CommsInProgress busy(*this);
    if (!oSwitchLink_) return;
    const int32_t idle = oSwitchLink_->ProcessIdleTime(GetTimeout(kPingTimeoutIndex));
    // 2 stops the client at once. Only a read ending in a time-out adds to the count; other
    // results leave it as it is. On the third time-out in a row the link is pinged: a dead answer
    // stops the client, a live one resets the count.
    if (idle == 2) {
      stop = true;
    } else if (idle == 1 && oSwitchLink_->lErrorCode() == SwitchLinkBase::kTimeoutCode) {
      if (++lIdleErrorCount_ >= kIdleReadsBeforePing) {
        if (Dead(oSwitchLink_->StillConnected(GetTimeout(kPingTimeoutIndex))))
          stop = true;
        else
          lIdleErrorCount_ = 0;
      }
    }
  } catch (...) {
    // An exception ends the tick without stopping the client.
    return;
  }
  if (stop) StopClient();
}

bool TQuorvaneComms::Connected() {
  // An exchange in progress counts as connected without a probe.
  if (bCommsInProgress_) return true;
  if (bConnectionClosed_) return false;
  try {
    // The default of 1 counts as dead, so a missing switch link stops the client and gives false.
    int32_t probe = 1;
    {
      CommsInProgress busy(*this);
      if (oSwitchLink_) probe = oSwitchLink_->StillConnected(GetTimeout(kPingTimeoutIndex));
    }
    if (Dead(probe)) {
      StopClient();
      return false;
    }
    return true;
  } catch (...) {
    // An exception gives false without stopping the client.
    return false;
  }
}

int32_t TQuorvaneComms::GetTimeout(int32_t lIndex) const {
  const auto& parms = QVClient::State().oParms;
  // This never throws. Missing settings, -1 or 37 all give 0.
  if (!parms || lIndex < 0 || lIndex >= static_cast<int32_t>(kTimeouts.size())) return 0;
  return (*parms).*kTimeouts[static_cast<size_t>(lIndex)];
}

}  // namespace qvclient
