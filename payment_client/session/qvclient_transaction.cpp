/*
 * Authorises, saves and cancels card transactions and answers a PIN-bypass question, each through
 * RunRequestFrame with its own set of steps. Authorisation logs a masked request line, refuses a
 * keyed token while offline, answers fuel cards locally, takes the offline route when offline, and
 * otherwise checks for standin, may offer currency conversion, sends the request and parses the
 * answer. CompleteFailure or CompleteAnswer then settles the result, writes a pending confirmation
 * and logs the outcome. Save and cancel share RunSaveOrCancel, with separate frames for fuel
 * cards. Every step and helper reports through lErrorCode_ and strErrorMessage_, set by Fail,
 * TakeError or Guard.
 */
#include "payment_client/session/qvclient_transaction.h"

#include <limits>
#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/standin_check.h"
#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

namespace MervascoString = common::MervascoString;

// An answer packet of this type during authorisation is returned as kPinBypassQuestion rather than
// parsed.
constexpr int32_t kPinBypassAnswer = 39;

using QVClient::RequireParms;

using QVClient::RequireConnectionControl;

// The line's parts by the record's codes.
const char* ModeText(int32_t mode) {
  // An unknown mode adds nothing. The type text then follows the colon directly, starting with its
  // own ", ".
  switch (mode) {
    case QVTRANSINFO_TM_MAILORDER:
      return "TransactionMode=Customer not present";
    case QVTRANSINFO_TM_CUSTPRESENT:
      return "TransactionMode=Customer present";
    case QVTRANSINFO_TM_ELECTRONIC:
      return "TransactionMode=Ecommerce";
    case QVTRANSINFO_TM_CAUTHORITY:
      return "TransactionMode=Continuous authority";
    default:
      return "";
  }
}

const char* TypeText(int32_t type) {
  switch (type) {
    case QVTRANSINFO_TT_SALE:
      return ", TransactionType=Sale";
    case QVTRANSINFO_TT_SWC:
      return ", TransactionType=Sale with cash";
    case QVTRANSINFO_TT_CASHADV:
      return ", TransactionType=Cash advance";
    case QVTRANSINFO_TT_PREAUTHSALE:
      return ", TransactionType=Preauth sale";
    case QVTRANSINFO_TT_FINALSALE:
      return ", TransactionType=Final sale";
    case QVTRANSINFO_TT_REFUND:
      return ", TransactionType=Refund";
    case QVTRANSINFO_TT_CHEQUEAUTH:
      return ", TransactionType=Cheque authorisation";
    case QVTRANSINFO_TT_PREAUTHREFUND:
      return ", TransactionType=Preauth refund";
    case QVTRANSINFO_TT_FINALREFUND:
      return ", TransactionType=Fiunal refund";
    case QVTRANSINFO_TT_PAYMENT:
      return ", TransactionType=Payment";
    default:
      return "";
  }
}

// OutcomeLine appends the reference, so an authorised reference 42 reads "TRANSACTION WAS
// AUTHORISED. TransactionReference=42".
const char* OutcomeText(int32_t response) {
  switch (response) {
    case QVTRANSINFO_RC_NONE:
      return "TRANSACTION IS IN A 'NONE' STATE. TransactionReference=";
    case QVTRANSINFO_RC_AUTHORISED:
      return "TRANSACTION WAS AUTHORISED. TransactionReference=";
    case QVTRANSINFO_RC_REFERRED:
      return "TRANSACTION WAS REFERRED. TransactionReference=";
    case QVTRANSINFO_RC_DECLINED:
      return "TRANSACTION WAS DECLINED. TransactionReference=";
    case QVTRANSINFO_RC_RECEIPTINFOERROR:
      return "TRANSACTION IS IN A 'RECEIPT INFO ERROR' STATE. TransactionReference=";
    case QVTRANSINFO_RC_UNCONFIRMED:
      return "TRANSACTION IS IN AN UNCONFIRMED STATE. TransactionReference=";
    default:
      return "TRANSACTION IS IN AN UNKOWN STATE. TransactionReference=";
  }
}

// Cash, sale and gratuity, as the currency conversion totals them.
std::string TotalAmount(const QVClientTransInfo& t) {
  // The sum is taken in 64 bits so that three 32-bit amounts cannot overflow it. A total outside
  // the int32_t range throws. For example, "1000", "250" and "50" give "1300".
  const int64_t total = int64_t{MervascoString::SafeCLng(t.strCashAmount)} +
                        MervascoString::SafeCLng(t.strSaleAmount) +
                        MervascoString::SafeCLng(t.strGratuity);
  if (total > std::numeric_limits<int32_t>::max() || total < std::numeric_limits<int32_t>::min())
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  return std::to_string(total);
}

// A keyed card token, which may not be used offline.
bool TokenWhileOffline(const QVClientTransInfo& t) {
  // The offline test runs only for a token card number. The keyed flag is passed to the token
  // test.
  return QVClient::gIsTokenCardNumber(t.strPAN, t.lDataEntry == QVTRANSINFO_DE_KEYED) &&
         RequireConnectionControl().InOfflineMode();
}

}  // namespace

// Fail always returns 1, so a step can return its result directly.
int32_t QVClientTransaction::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_.assign(text);
  return 1;
}

// The card number appears only through gObscureString and the track only through
// TObscureTrackData. Chip, tap and none add only their entry text, and any other value adds
// nothing.
std::string QVClientTransaction::AuthorisationRequestLine(const QVClientTransInfo& t) {
  std::string line = "ABOUT TO AUTHORISE TRANSACTION: ";
  line += ModeText(t.lTransactionMode);
  line += TypeText(t.lTransactionType);
  line += ", Amount=" + t.strSaleAmount;
  // The cash part is written only when a cash amount is present.
  if (!t.strCashAmount.empty()) line += ", Cash Amount=" + t.strCashAmount;
  line += ", Currency=" + t.strISOCode;
  switch (t.lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
      line += ", Data Entry=Keyed";
      if (!t.strPAN.empty()) line += ", Card=" + QVClient::gObscureString(t.strPAN, 6, 4);
      break;
    case QVTRANSINFO_DE_SWIPED:
      line += ", Data Entry=Swiped";
      if (!t.strTrack2Data.empty()) {
        std::string masked;
        TObscureTrackData().ObscureTrackData(t.strTrack2Data, masked);
        line += ", Track=" + masked;
      }
      break;
    case QVTRANSINFO_DE_DIPPED:
      line += ", Data Entry=Card insertion";
      break;
    case QVTRANSINFO_DE_TAPPED:
      line += ", Data Entry=Card tapped";
      break;
    case QVTRANSINFO_DE_NONE:
      line += ", Data Entry=None";
      break;
    default:
      break;
  }
  if (t.lCardClass == QVTRANSINFO_CC_PETROL) line += ", Fuel ProductInfo-" + t.strPetrolProductInfo;
  return line;
}

std::string QVClientTransaction::OutcomeLine(const QVClientTransInfo& t) {
  return OutcomeText(t.lResponseCode) + std::to_string(t.lTransRefNo);
}

void QVClientTransaction::LogAuthorisationRequest(const QVClientTransInfo& oTxInfo) {
  try {
    QVClient::gLog().Logit(AuthorisationRequestLine(oTxInfo));
  } catch (...) {
    // The line is left out; the authorisation goes on.
  }
}

int32_t QVClientTransaction::AuthTransaction(QVClientTransInfo& oTxInfo) {
  // The failure text for this class and method, with an empty detail: the prefix that
  // Guard-reported errors of this method start with, checked after the frame. It is built once.
  static const std::string kCaughtPrefix = common::FailureText(kClassName, kAuthMethod, "");
  return common::Guard(kClassName, kAuthMethod, lErrorCode_, strErrorMessage_, 1, [&] {
    LogAuthorisationRequest(oTxInfo);
    FrameSteps steps;
    // The check runs before anything is sent, so a keyed token never goes offline or to the
    // switch.
    steps.entry_check = [&] {
      return TokenWhileOffline(oTxInfo) ? Fail(kTokenOfflineCode, kTokenOfflineText) : 0;
    };
    // Returning a value answers without sending anything. Nullopt lets cards other than fuel cards
    // go on.
    steps.local_answer = [&]() -> std::optional<int32_t> {
      if (oTxInfo.lCardClass != QVTRANSINFO_CC_PETROL) return std::nullopt;
      return PetrolAuthTransaction(oTxInfo);
    };
    steps.offline_answer = [&] { return OfflineAuthTransaction(oTxInfo); };
    steps.build_payload = [&](std::string& payload) {
      // The standin check may move the connection to another address. It and the currency
      // conversion both run before BuildPacket, because conversion can rewrite the currency and
      // amounts the packet carries.
      if (CheckIfQuorvaneInStandin(oTxInfo) != 0) return 1;
      if (RequireParms().bAutomaticDcc) DoAutomaticDcc(oTxInfo);
      TQVPayLoadPacket packet;
      if (packet.BuildPacket(kAuthRequestPayload, oTxInfo, payload) != 0) return TakeError(packet);
      return 0;
    };
    // Any other unexpected packet type is left to the frame.
    steps.other_answer = [](int32_t type) -> std::optional<int32_t> {
      if (type == kPinBypassAnswer) return kPinBypassQuestion;
      return std::nullopt;
    };
    // The answer is parsed straight into the caller's record.
    steps.parse_answer = [&](const std::string& payload) {
      TQVPayLoadPacket packet;
      if (packet.BreakOutPacket(kAuthResponsePayload, oTxInfo, payload) != 0)
        return TakeError(packet);
      return 0;
    };
    steps.record = &oTxInfo;
    int32_t result = RunRequestFrame(kAuthFrame, steps, lErrorCode_, strErrorMessage_);
    // An unexpected failure ends the authorisation as it stands.
    if (result == 1 && lErrorCode_ == common::kUnexpectedFailureCode &&
        strErrorMessage_.rfind(kCaughtPrefix, 0) == 0)
      return 1;

    // Results other than 0 and 1, such as the PIN-bypass question, skip both completions and the
    // log lines below and are returned as they are.
    if (result == 1)
      result = CompleteFailure(oTxInfo);
    else if (result == 0)
      result = CompleteAnswer(oTxInfo);

    if (result == 1) {
      QVClient::gLog().Logit(std::string(kAuthorisationFailedLine));
      return 1;
    }
    if (result == 0) QVClient::gLog().Logit(OutcomeLine(oTxInfo));
    return result;
  });
}

// Starts at 1, and becomes 0 only when the receipt information is consulted for a configured error
// code.
int32_t QVClientTransaction::CompleteFailure(QVClientTransInfo& oTxInfo) {
  int32_t result = 1;
  const auto& control = QVClient::State().oConnectionControl;
  // The receipt information is consulted only with a connection controller, configured error
  // codes, a card other than fuel, and an online link.
  if (control && !RequireParms().strReceiptInfoErrorCodes.empty() &&
      oTxInfo.lCardClass != QVTRANSINFO_CC_PETROL && !control->InOfflineMode()) {
    result = ProcessReceiptInfoError(oTxInfo, std::to_string(lErrorCode_));
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  }
  // These codes override any recovered result. A silent smart-card error with an external swipe
  // falls through and keeps it.
  switch (lErrorCode_) {
    case kSwipeOnTillError:
      QVClient::gLog().Logit(std::string(kSwipeOnTillLine));
      return kSwipeOnTill;
    case kInsertCardError:
      QVClient::gLog().Logit(std::string(kInsertCardLine));
      return kInsertCard;
    case kSmartCardSilentError:
      if (RequireParms().bExternalSwipe) break;
      QVClient::gLog().Logit(std::string(kSwipeOnTillLine));
      return kSwipeOnTill;
    case kFallForwardError:
      QVClient::gLog().Logit(std::string(kFallForwardLine));
      return kFallForward;
    default:
      break;
  }
  // An approval recovered from the receipt information is pending like any other.
  if (result == 0 && oTxInfo.lResponseCode == QVTRANSINFO_RC_AUTHORISED)
    AddConfirmationToFile(oTxInfo);
  return result;
}

int32_t QVClientTransaction::CompleteAnswer(QVClientTransInfo& oTxInfo) {
  // An answer left in the none state counts as a failure and is logged.
  if (oTxInfo.lResponseCode == QVTRANSINFO_RC_NONE) {
    Fail(kNoResponseCode, kNoResponseText);
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  }
  const QVClientParms& parms = RequireParms();
  // A fuel card skips the confirmation file only when fuel processing is enabled and fuel checks
  // are ignored.
  if (oTxInfo.lCardClass != QVTRANSINFO_CC_PETROL ||
      !(parms.bFuelProcessingEnabled && parms.bIgnoreFuelChecks))
    AddConfirmationToFile(oTxInfo);
  // Offline totals are updated for every answered transaction, including declines.
  UpdateOfflineTotals(oTxInfo);
  return 0;
}

// strReceiptInfoErrorCodes is a comma-separated list of prefixes. A code matches a prefix when it
// starts with it and is exactly two characters longer: prefix "301" matches "30112" but not
// "3011". Only the first match is used, no match returns 1, and a thrown failure also gives 1.
int32_t QVClientTransaction::ProcessReceiptInfoError(QVClientTransInfo& oTxInfo,
                                                     const std::string& strErrorCode) {
  return common::OrOnFailure(int32_t{1}, [&] {
    std::vector<std::string> prefixes;
    int16_t count = 0;
    common::CSVRecord record;
    record.BreakOutFields(prefixes, count, RequireParms().strReceiptInfoErrorCodes);
    for (int16_t i = 0; i < count; ++i) {
      const std::string& prefix = prefixes[static_cast<size_t>(i)];
      if (strErrorCode.size() != prefix.size() + 2 ||
          strErrorCode.compare(0, prefix.size(), prefix) != 0)
        continue;
      // The switch may have charged the card before the link failed: its
      // receipt information decides.
      QVClientReceiptInfo info;
      const bool approved =
          info.ReceiptInfo(RequireConnectionControl().GetCurrentClientID(), -1, oTxInfo) == 0 &&
          oTxInfo.lResponseCode == QVTRANSINFO_RC_AUTHORISED;
      // Unless the receipt information succeeds and shows an approval, the transaction is treated
      // as declined, and the call still returns 0.
      if (!approved) oTxInfo.lResponseCode = QVTRANSINFO_RC_DECLINED;
      return 0;
    }
    return 1;
  });
}

// With the check disabled, or the switch not in standin, the result is 0 and nothing is logged.
// Any other check result takes the check's error, logs it and returns 1.
int32_t QVClientTransaction::CheckIfQuorvaneInStandin(QVClientTransInfo& oTxInfo) {
  const auto steps = [&]() -> int32_t {
    if (!RequireParms().bStandinCheck) return 0;
    TQvClientStandinCheck check;
    const int32_t found = check.DoStandInCheck(oTxInfo);
    if (found == TQvClientStandinCheck::kNotInStandin) return 0;
    if (found == TQvClientStandinCheck::kInStandin) {
      QVClient::gLog().Logit(std::string(kStandinLine));
      // Moved to an address that is not in standin, or the controller's error.
      TQVConnectionControl& control = RequireConnectionControl();
      return control.StandInReConnect(oTxInfo, check) == 0 ? 0 : TakeError(control);
    }
    TakeError(check);
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  };
  // The flag is true only while steps() runs. If steps() throws, the flag stays set after Guard
  // returns, so the error Guard recorded is logged too.
  bool caught = false;
  const int32_t result =
      common::Guard(kClassName, kStandinMethod, lErrorCode_, strErrorMessage_, 1, [&] {
        caught = true;
        const int32_t r = steps();
        caught = false;
        return r;
      });
  if (caught) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

// Conversion is offered only in TCP/IP mode, only for an uncancelled sale, preauth sale, refund or
// preauth refund, and never for a tapped card. A failed enquiry, a disallowed currency or a failed
// prompt leaves the record as it was. A throw is logged and the authorisation still goes on.
void QVClientTransaction::DoAutomaticDcc(QVClientTransInfo& oTxInfo) {
  try {
    const int32_t type = oTxInfo.lTransactionType;
    const bool offered_type = type == QVTRANSINFO_TT_SALE || type == QVTRANSINFO_TT_PREAUTHSALE ||
                              type == QVTRANSINFO_TT_REFUND || type == QVTRANSINFO_TT_PREAUTHREFUND;
    if (RequireParms().lOperatingMode != QVPARMS_OM_TCPIPCOMMS || oTxInfo.bTransactionCancelled ||
        !offered_type || oTxInfo.lDataEntry == QVTRANSINFO_DE_TAPPED)
      return;
    const bool refund = type == QVTRANSINFO_TT_REFUND || type == QVTRANSINFO_TT_PREAUTHREFUND;

    QVClientDccEnquiry enquiry;
    enquiry.strTrackData = oTxInfo.strTrack2Data;
    enquiry.strCardNumber = oTxInfo.strPAN;
    // Only values in the keyed-to-tapped range are copied. Others leave the enquiry's own default.
    if (oTxInfo.lDataEntry >= QVTRANSINFO_DE_KEYED && oTxInfo.lDataEntry <= QVTRANSINFO_DE_TAPPED)
      enquiry.lDataEntry = static_cast<QVDCCENQUIRY_DATAENTRY>(oTxInfo.lDataEntry);
    enquiry.strDccCurrencyCode = oTxInfo.strISOCode;
    enquiry.strDccAmount = TotalAmount(oTxInfo);
    // Both refund types are sent as a refund. The other offered types are cast directly.
    enquiry.lTransactionType =
        refund ? QVDCCENQUIRY_TT_REFUND : static_cast<QVDCCENQUIRY_TRANSTYPES>(type);
    if (enquiry.DccEnquiry() != 0 || !enquiry.bDccAllowed()) return;

    QvClientDccPrompt prompt;
    prompt.lTransactionType = refund                               ? QVDCCPROMPT_TT_REFUND
                              : type == QVTRANSINFO_TT_PREAUTHSALE ? QVDCCPROMPT_TT_PREAUTHSALE
                                                                   : QVDCCPROMPT_TT_SALE;
    prompt.dExchangeRate = MervascoString::SafeCDbl(enquiry.strExchangeRate());
    prompt.strBaseAmount = enquiry.strDccAmount;
    prompt.strForeignAmount = enquiry.strAmount();
    prompt.strBaseCurrencyCode = enquiry.strDccCurrencyCode;
    prompt.strForeignCurrencyCode = enquiry.strCurrencyCode();
    // The extra information is colon-separated and is turned into commas so the CSV splitter can
    // read it. For example, "3.0:X" gives margin "3.0" and rate source "X".
    std::string extra = enquiry.strExtraDccInformation();
    for (char& c : extra)
      if (c == ':') c = ',';
    std::vector<std::string> fields;
    int16_t count = 0;
    common::CSVRecord record;
    record.BreakOutFields(fields, count, extra);
    if (count >= 1) prompt.strMargin = fields[0];
    if (count >= 2) prompt.strRateSource = fields[1];
    if (prompt.DccPrompt() != 0) return;

    // Any prompt answer other than authorised is recorded as the customer's rejection.
    if (prompt.lResponseCode() != QVDCCPROMPT_RC_AUTHORISED) {
      oTxInfo.lDccStatus = QVTRANSINFO_DCC_REJECTEDBYCUSTOMER;
      return;
    }
    oTxInfo.lDccStatus = QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER;
    oTxInfo.strDccCurrCode = oTxInfo.strISOCode;
    oTxInfo.strISOCode = enquiry.strCurrencyCode();
    oTxInfo.lCurrencyExponent = enquiry.lCurrencyExponent();
    oTxInfo.strExchangeRate = enquiry.strExchangeRate();
    // strDccAmount is taken before strSaleAmount is overwritten, while cash and gratuity still
    // hold the till's amounts, so it is the original total.
    oTxInfo.strDccAmount = TotalAmount(oTxInfo);
    oTxInfo.strSaleAmount = enquiry.strAmount();
    oTxInfo.strDccTrailor = enquiry.strReceiptDisclaimer();
    // The converted sale amount holds the cash and the gratuity already;
    // the request must not ask for them a second time, in the till's
    // currency.
    for (std::string* amount : {&oTxInfo.strCashAmount, &oTxInfo.strGratuity})
      if (MervascoString::SafeCLng(*amount) != 0) *amount = "0";
  } catch (...) {
    lErrorCode_ = common::kUnexpectedFailureCode;
    strErrorMessage_ = std::string(kDccFailurePrefix) + common::CurrentExceptionDescription();
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  }
}

// Shared by save and cancel. The offline route is a member pointer called on this object, and
// extra packet data is passed only when with_extra_data is set.
int32_t QVClientTransaction::RunSaveOrCancel(
    const FrameDescriptor& frame, int32_t request_payload, int32_t answer_payload,
    bool with_extra_data, int32_t (QVClientTransaction::*offline_route)(QVClientTransInfo&),
    QVClientTransInfo& oTxInfo) {
  FrameSteps steps;
  steps.entry_check = [&] {
    return TokenWhileOffline(oTxInfo) ? Fail(kTokenOfflineCode, kTokenOfflineText) : 0;
  };
  steps.offline_answer = [&] { return (this->*offline_route)(oTxInfo); };
  steps.build_payload = [&](std::string& payload) {
    TQVPayLoadPacket packet;
    TQVExtraPacketData extra;
    if (packet.BuildPacket(request_payload, oTxInfo, payload, with_extra_data ? &extra : nullptr) !=
        0)
      return TakeError(packet);
    return 0;
  };
  steps.parse_answer = [&](const std::string& payload) {
    TQVPayLoadPacket packet;
    if (packet.BreakOutPacket(answer_payload, oTxInfo, payload) != 0) return TakeError(packet);
    return 0;
  };
  return RunRequestFrame(frame, steps, lErrorCode_, strErrorMessage_);
}

int32_t QVClientTransaction::SaveTransaction(QVClientTransInfo& oTxInfo) {
  // A fuel save uses its own frame and request payload, sends no extra data, and parses the same
  // answer payload.
  if (oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL) return PetrolSaveTransaction(oTxInfo);
  return RunSaveOrCancel(kSaveFrame, kSaveRequestPayload, kSaveResponsePayload, true,
                         &QVClientTransaction::OfflineSaveTransaction, oTxInfo);
}

int32_t QVClientTransaction::PetrolSaveTransaction(QVClientTransInfo& oTxInfo) {
  return RunSaveOrCancel(kPetrolSaveFrame, kPetrolSaveRequestPayload, kSaveResponsePayload, false,
                         &QVClientTransaction::OfflineSaveTransaction, oTxInfo);
}

int32_t QVClientTransaction::CancelTransaction(QVClientTransInfo& oTxInfo) {
  // A fuel cancel differs only in its frame.
  if (oTxInfo.lCardClass == QVTRANSINFO_CC_PETROL) return PetrolCancelTransaction(oTxInfo);
  return RunSaveOrCancel(kCancelFrame, kCancelRequestPayload, kCancelResponsePayload, false,
                         &QVClientTransaction::OfflineCancelTransaction, oTxInfo);
}

int32_t QVClientTransaction::PetrolCancelTransaction(QVClientTransInfo& oTxInfo) {
  return RunSaveOrCancel(kPetrolCancelFrame, kCancelRequestPayload, kCancelResponsePayload, false,
                         &QVClientTransaction::OfflineCancelTransaction, oTxInfo);
}

std::string QVClientTransaction::BuildPinBypassPayload(QVTRANS_PINBYPASS lPinBypass) {
  // Any value other than allow sends "D".
  return lPinBypass == QVTRANS_PB_ALLOWPINBYPASS ? "A" : "D";
}

int32_t QVClientTransaction::PinEntryBypass(QVTRANS_PINBYPASS lPinBypass,
                                            QVClientTransInfo& oTxInfo) {
  FrameSteps steps;
  steps.offline_answer = [&] { return OfflinePinEntryBypass(lPinBypass, oTxInfo); };
  steps.build_payload = [&](std::string& payload) {
    payload = BuildPinBypassPayload(lPinBypass);
    return 0;
  };
  steps.parse_answer = [&](const std::string& payload) {
    TQVPayLoadPacket packet;
    // The bypass answer is parsed as an authorisation answer, so it fills the record the same way.
    if (packet.BreakOutPacket(kAuthResponsePayload, oTxInfo, payload) != 0)
      return TakeError(packet);
    return 0;
  };
  // Writes the failed-authorisation line and passes the result through unchanged.
  steps.map_failure = [](int32_t result) {
    QVClient::gLog().Logit(std::string(kAuthorisationFailedLine));
    return result;
  };
  const int32_t result = RunRequestFrame(kPinBypassFrame, steps, lErrorCode_, strErrorMessage_);
  // Only a result of 0 writes the outcome line.
  if (result == 0) QVClient::gLog().Logit(OutcomeLine(oTxInfo));
  return result;
}

const platform::automation::MemberTable<QVClientTransaction>& QVClientTransaction::Members() {
  using namespace platform::automation;
  using C = QVClientTransaction;
  static const MemberTable<C> table = {
      Method<&C::AuthTransaction>("AuthTransaction"),
      Method<&C::SaveTransaction>("SaveTransaction"),
      Method<&C::CancelTransaction>("CancelTransaction"),
      Method<&C::PinEntryBypass>("PinEntryBypass"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

}  // namespace qvclient
