// QVClientTransaction's offline routes: the authorisation, save, cancel and
// PIN-bypass answer of a client without the switch, each handed to the
// offline state machine, which talks to the PIN entry device itself, and
// the running totals that every answered authorisation moves.
//
// The request and answer lines these routes write are built from a copy of
// the record whose card number, track, card verification value and PIN are
// masked or left out, so the log never holds them in the clear.
#include <limits>
#include <optional>
#include <string>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient {
namespace {

namespace MervascoString = common::MervascoString;

// The lines, "OFFINE" in the PIN-bypass answer's as it has always been.
constexpr char kAuthRequestLine[] = "[OFFLINE AUTH REQ : ";
constexpr char kPetrolAuthRequestLine[] = "[OFFLINE FUEL AUTH REQ : ";
constexpr char kAuthResponseLine[] = "[OFFLINE AUTH RSP : ";
constexpr char kPetrolAuthResponseLine[] = "[OFFLINE FUEL AUTH RSP : ";
constexpr char kSaveRequestLine[] = "[OFFLINE SAVE REQ : ";
constexpr char kSaveResponseLine[] = "[OFFLINE SAVE RSP : ";
constexpr char kCancelRequestLine[] = "[OFFLINE CANCEL REQ : ";
constexpr char kCancelResponseLine[] = "[OFFLINE CANCEL RSP : ";
constexpr char kPinBypassResponseLine[] = "[OFFINE AUTH RSP : ";

using QVClient::RequireConnectionControl;
using QVClient::RequireParms;

std::string MaskedTrack(const std::string& track) {
  std::string masked;
  TObscureTrackData().ObscureTrackData(track, masked);
  return masked;
}

// The payload of `type` built from the record with its card number (first
// six and last four kept), track and card verification value masked and no
// PIN; none when it does not build. The record itself is not touched.
std::optional<std::string> MaskedPayload(int32_t type, const QVClientTransInfo& oTxInfo,
                                         TQVExtraPacketData* oExtraInfo = nullptr) {
  QVClientTransInfo copy = oTxInfo;
  QVClient::WipeOnExit wipe(copy.strPAN, copy.strTrack2Data, copy.strCVV, copy.strPin);
  const std::string pan = QVClient::gObscureString(copy.strPAN, 6, 4);
  const std::string track = MaskedTrack(copy.strTrack2Data);
  const std::string cvv = TQVPayLoadPacket::ObscureCv2Value(copy.strCVV);
  QVClient::WipeText(copy.strPAN);
  QVClient::WipeText(copy.strTrack2Data);
  QVClient::WipeText(copy.strCVV);
  QVClient::WipeText(copy.strPin);
  copy.strPAN = pan;
  copy.strTrack2Data = track;
  copy.strCVV = cvv;
  std::string payload;
  if (TQVPayLoadPacket().BuildPacket(type, copy, payload, oExtraInfo) != 0) return std::nullopt;
  return payload;
}

// Writes `opening` + the masked payload + "]" when the payload builds.
void LogMaskedPayload(const char* opening, int32_t type, const QVClientTransInfo& oTxInfo,
                      TQVExtraPacketData* oExtraInfo = nullptr) {
  if (const auto payload = MaskedPayload(type, oTxInfo, oExtraInfo))
    QVClient::gLog().Logit(opening + *payload + "]");
}

// End-to-end mode 2 with the transactions kept by the till: the clear card
// data live only in the saved texts, the record keeps them masked.
bool KeepsCardDataSaved(const QVClientParms& parms) {
  return parms.lE2EEMode == QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE && !parms.bStoreOfflineTxsOnPed;
}

}  // namespace

int32_t QVClientTransaction::OfflineAuthTransaction(QVClientTransInfo& oTxInfo) {
  // The card data kept since the card enquiry serve this authorisation only.
  struct ClearSaved {
    ~ClearSaved() { QVClient::gClearSavedCardData(); }
  } clear_saved;
  const QVClientParms& parms = RequireParms();

  const int64_t amount = int64_t{MervascoString::SafeCLng(oTxInfo.strSaleAmount)} +
                         MervascoString::SafeCLng(oTxInfo.strCashAmount);
  if (amount > std::numeric_limits<int32_t>::max())
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  TQVOfflineStatus status;
  if (status.IsOfflineTransactionAllowed(parms.strOfflineConfigFileLocation,
                                         static_cast<int32_t>(amount)) != 0)
    return TakeError(status);

  // A card token is never approved offline.
  if (QVClient::gIsTokenCardNumber(oTxInfo.strPAN, oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED))
    return Fail(kTokenOfflineCode, kTokenOfflineText);

  // A number that a stored transaction already has would be refused by the
  // store after the card was charged: refuse before the PIN pad is asked.
  TQVOfflineTransaction offline;
  if (offline.CheckSequenceNumberFree() != 0) return TakeError(offline);

  const bool keyed_or_swiped =
      oTxInfo.lDataEntry == QVTRANSINFO_DE_KEYED || oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED;
  if (keyed_or_swiped && KeepsCardDataSaved(parms))
    QVClient::gGetSavedCardData(oTxInfo.strPAN, oTxInfo.strTrack2Data);

  const bool card = oTxInfo.lCardClass == QVTRANSINFO_CC_CREDITDEBIT;
  if (card)
    LogMaskedPayload(kAuthRequestLine, kAuthRequestPayload, oTxInfo);
  else
    LogMaskedPayload(kPetrolAuthRequestLine, kPetrolAuthRequestPayload, oTxInfo);

  TQVExtraPacketData extra;
  QVClient::WipeOnExit wipe_clear_number(extra.strE2eeClearTextCardNumber);
  const int32_t result =
      offline.ProcessRequest(TQVOfflineTransaction::kAuthorisation, oTxInfo, extra);
  if (result == 1) return TakeError(offline);
  if (result != 0) return result;

  if (KeepsCardDataSaved(parms)) {
    if (!oTxInfo.strPAN.empty()) oTxInfo.strPAN = QVClient::gObscureString(oTxInfo.strPAN, 6, 4);
    if (!oTxInfo.strTrack2Data.empty()) oTxInfo.strTrack2Data = MaskedTrack(oTxInfo.strTrack2Data);
  }
  if (card)
    LogMaskedPayload(kAuthResponseLine, kAuthResponsePayload, oTxInfo);
  else
    LogMaskedPayload(kPetrolAuthResponseLine, kPetrolAuthResponsePayload, oTxInfo);
  if (!extra.strE2eeClearTextCardNumber.empty() &&
      parms.lE2EEMode == QVPARMS_E2EE_PRINTPANINOFFLINEMODE)
    oTxInfo.strPAN = extra.strE2eeClearTextCardNumber;
  return 0;
}

int32_t QVClientTransaction::OfflineSaveTransaction(QVClientTransInfo& oTxInfo) {
  if (oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL)
    return Fail(frame_errors::kOfflineCode, frame_errors::kOfflineText);
  TQVExtraPacketData extra;
  if (const auto payload = MaskedPayload(kSaveRequestPayload, oTxInfo, &extra))
    QVClient::gLog().LogPacket(kSaveRequestLine + *payload + "]", false);
  TQVOfflineTransaction offline;
  if (offline.ProcessRequest(TQVOfflineTransaction::kSave, oTxInfo, extra) != 0)
    return TakeError(offline);
  LogMaskedPayload(kSaveResponseLine, kSaveResponsePayload, oTxInfo);
  return 0;
}

int32_t QVClientTransaction::OfflineCancelTransaction(QVClientTransInfo& oTxInfo) {
  if (oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL)
    return Fail(frame_errors::kOfflineCode, frame_errors::kOfflineText);
  LogMaskedPayload(kCancelRequestLine, kCancelRequestPayload, oTxInfo);
  TQVExtraPacketData extra;
  extra.strClientID = RequireConnectionControl().GetCurrentClientID();
  TQVOfflineTransaction offline;
  if (offline.ProcessRequest(TQVOfflineTransaction::kCancel, oTxInfo, extra) != 0)
    return TakeError(offline);
  LogMaskedPayload(kCancelResponseLine, kCancelResponsePayload, oTxInfo);
  return 0;
}

int32_t QVClientTransaction::OfflinePinEntryBypass(QVTRANS_PINBYPASS lPinBypass,
                                                   QVClientTransInfo& oTxInfo) {
  TQVExtraPacketData extra;
  extra.bAllowPinBypass = lPinBypass == QVTRANS_PB_ALLOWPINBYPASS;
  TQVOfflineTransaction offline;
  if (offline.ProcessRequest(TQVOfflineTransaction::kPinBypass, oTxInfo, extra) != 0)
    return TakeError(offline);
  LogMaskedPayload(kPinBypassResponseLine, kAuthResponsePayload, oTxInfo);
  return 0;
}

void QVClientTransaction::UpdateOfflineTotals(const QVClientTransInfo& oTxInfo) {
  UpdateRunningTotalsAfterAuthorisation(RequireParms().strOfflineConfigFileLocation, oTxInfo,
                                        RequireConnectionControl().InOfflineMode());
}

}  // namespace qvclient
