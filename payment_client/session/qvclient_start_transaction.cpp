/*
 * Announces a transaction to the PIN entry device and reads back whether it is accepted and which
 * card entries it supports. StartTransaction packs its arguments into a Request and hands
 * RunRequestFrame three steps: a local answer for old protocol versions, the request record built
 * by BuildPayload, and the answer parsed by BreakOutPayload. BreakOutPayload and the local answer
 * store lResponseCode_ and lSupportedEntryTypes_. IsDataEntryTypeSupported reads
 * lSupportedEntryTypes_, so it reflects the last successful StartTransaction, and it returns false
 * for every entry before the first one.
 */
#include "payment_client/session/qvclient_start_transaction.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

using QVClient::RequireParms;

// The transaction type letter; the types without one send an empty field.
const char* TypeLetter(QVTRANSINFO_TRANSTYPES type) {
  // Final refund, cheque authorisation, payment and any other type send an empty letter field.
  switch (type) {
    case QVTRANSINFO_TT_SALE:
      return "A";
    case QVTRANSINFO_TT_SWC:
      return "B";
    case QVTRANSINFO_TT_CASHADV:
      return "C";
    case QVTRANSINFO_TT_PREAUTHSALE:
      return "D";
    case QVTRANSINFO_TT_FINALSALE:
      return "E";
    case QVTRANSINFO_TT_REFUND:
      return "F";
    case QVTRANSINFO_TT_PREAUTHREFUND:
      return "N";
    default:
      return "";
  }
}

bool IsRefund(QVTRANSINFO_TRANSTYPES type) {
  // A final refund counts as a refund for the contactless rule, although it has no letter.
  return type == QVTRANSINFO_TT_REFUND || type == QVTRANSINFO_TT_PREAUTHREFUND ||
         type == QVTRANSINFO_TT_FINALREFUND;
}

// Fields by protocol version: 9 before 4.2, 10 to 4.4, 12 for 4.5, 14 after.
int16_t FieldCount(int32_t version) {
  // Tested from the highest version down, so each version gets the count of the newest band it
  // reaches. For example, PROTOCOLVER_45 gives 12.
  if (version >= PROTOCOLVER_46) return 14;
  if (version >= PROTOCOLVER_45) return 12;
  if (version >= PROTOCOLVER_42) return 10;
  return 9;
}

}  // namespace

int32_t QVClientStartTransaction::BuildPayload(const Request& r, std::string& payload) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    const QVClientParms& parms = RequireParms();
    int32_t features = QVClient::gGetPosFeatures();
    // With features 268435457 and contactless refunds off, a refund sends 268435457 & ~268435456 =
    // 1.
    if (IsRefund(r.type) && !parms.bContactlessRefunds) features &= ~kContactlessPosFeature;
    const auto& control = QVClient::State().oConnectionControl;
    // A missing connection controller counts as online, which leaves the offline field empty.
    const bool offline = control && control->InOfflineMode();
    // Keyed and chip give 1|4 = 5. Adding a swipe gives 7.
    const int32_t entries = (r.keyed ? kKeyedBit : 0) | (r.swiped ? kSwipedBit : 0) |
                            (r.chip ? kDippedBit : 0) | (r.tapped ? kTappedBit : 0);
    // All 14 fields are always listed. BuildPacket is given FieldCount, and a 4.1 record ends
    // after the offline flag, the ninth field.
    std::vector<std::string> fields = {
        r.currency,
        std::to_string(r.sale),
        std::to_string(r.cash),
        std::to_string(r.gratuity),
        TypeLetter(r.type),
        r.merchant_name,
        r.merchant_address,
        std::to_string(features),
        offline ? "N" : "",
        r.language,
        std::to_string(entries),
        r.swiped ? "1" : "3",
        "",
        "",
    };
    common::CSVRecord record;
    // A build failure is thrown as a RuntimeFailure carrying the record's message. Guard then
    // reports it and returns 1.
    if (record.BuildPacket(fields, FieldCount(parms.lTallomaxProtocolVersion), payload) != 0)
      throw common::RuntimeFailure(record.strErrorMessage());
    return 0;
  });
}

int32_t QVClientStartTransaction::BreakOutPayload(const std::string& payload) {
  return common::Guard(kClassName, "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields;
    int16_t count = 0;
    common::CSVRecord record;
    // Fewer than two fields is an error, and the answer fields keep their previous values. Fields
    // after the second are ignored, so "A,8,ignored" reads as "A,8".
    if (record.BreakOutFields(fields, count, payload) != 0 || count < 2) {
      lErrorCode_ = kBreakOutCode;
      strErrorMessage_.assign(kBreakOutText);
      return 1;
    }
    // Only "A" authorises. Any other first field, such as "D", declines, and the call still
    // returns 0.
    lResponseCode_ = fields[0] == "A" ? QVSTARTTRANS_RC_AUTHORISED : QVSTARTTRANS_RC_DECLINED;
    lSupportedEntryTypes_ = common::MervascoString::SafeCLng(fields[1]);
    return 0;
  });
}

int32_t QVClientStartTransaction::StartTransaction(
    const std::string& strCurrencyCode, int32_t lSaleAmount, int32_t lCashAmount,
    int32_t lGratuityAmount, QVTRANSINFO_TRANSTYPES lTransactionType,
    const std::string& strMerchantName, const std::string& strMerchantAddress,
    const std::string& strLanguage, bool bKeyedEntry, bool bSwipeEntry, bool bChipEntry,
    bool bTapEntry) {
  // The step lambdas capture this Request by reference, which is valid because RunRequestFrame
  // runs them within this call.
  const Request request{strCurrencyCode,  lSaleAmount,     lCashAmount,        lGratuityAmount,
                        lTransactionType, strMerchantName, strMerchantAddress, strLanguage,
                        bKeyedEntry,      bSwipeEntry,     bChipEntry,         bTapEntry};
  FrameSteps steps;
  steps.local_answer = [this]() -> std::optional<int32_t> {
    // From 3.9 on, nullopt lets the frame send the request. Below 3.9 a fixed answer is given and
    // nothing is sent: authorised, keyed|swiped|dipped = 7, and no tapped bit.
    if (RequireParms().lTallomaxProtocolVersion >= PROTOCOLVER_39) return std::nullopt;
    lResponseCode_ = QVSTARTTRANS_RC_AUTHORISED;
    lSupportedEntryTypes_ = kKeyedBit | kSwipedBit | kDippedBit;
    QVClient::gLog().Logit(std::string(kOldProtocolLine));
    return 0;
  };
  steps.build_payload = [&](std::string& payload) { return BuildPayload(request, payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  // kFrame decides the order of checks, the offline rule and the PIN-pad flag.
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

// The member starts at 0, so every entry type reads false until a call succeeds.
bool QVClientStartTransaction::IsDataEntryTypeSupported(QVTRANSINFO_DATAENTRY lDataEntry) const {
  switch (lDataEntry) {
    case QVTRANSINFO_DE_KEYED:
      return (lSupportedEntryTypes_ & kKeyedBit) != 0;
    case QVTRANSINFO_DE_SWIPED:
      return (lSupportedEntryTypes_ & kSwipedBit) != 0;
    case QVTRANSINFO_DE_DIPPED:
      return (lSupportedEntryTypes_ & kDippedBit) != 0;
    default:
      return (lSupportedEntryTypes_ & kTappedBit) != 0;
  }
}

const platform::automation::MemberTable<QVClientStartTransaction>&
QVClientStartTransaction::Members() {
  using namespace platform::automation;
  using C = QVClientStartTransaction;
  static const MemberTable<C> table = {
      Method<&C::StartTransaction>("StartTransaction"),
      Method<&C::IsDataEntryTypeSupported>("IsDataEntryTypeSupported"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
  };
  return table;
}

}  // namespace qvclient
