/*
 * Builds the transaction limits request, reads the eight-field limits answer, and answers from the
 * offline store when there is no link. LimitsEnquiry hands RunRequestFrame four steps: the offline
 * answer, the payload builder, the answer parser and a failure mapping. Each step runs under
 * common::Guard, which is given the class and method names, the error fields and a result of 1.
 * Members exposes the request properties, method and results by name to the automation layer.
 */
#include "payment_client/operations/qvclient_transaction_limits.h"

#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/operations/payload_fields.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

// Indexed by lTransactionType, so type 0 sends an empty letter.
constexpr const char* kTransactionLetters[] = {"", "A", "B", "C", "D", "E", "F", "G", "N", "O"};
constexpr const char* kDataEntryLetters[] = {"K", "S", "D", "C"};

// Only "0" and "1" name a policy; any other text, including empty, means use the floor limit.
QVTRANSLIMITS_ONLINEPOLICY PolicyOf(const std::string& field) {
  if (field == "0") return QVTRANSLIMITS_OP_ALWAYSONLINE;
  if (field == "1") return QVTRANSLIMITS_OP_NEVERONLINE;
  return QVTRANSLIMITS_OP_USEFLOORLIMIT;
}

}  // namespace

int32_t QVClientTransactionLimits::BuildPayload(std::string& payload) {
  return common::Guard(
      "QVClientTransactionLimits", "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        // The request is four fields in this order: entry letter, scheme, currency code and
        // transaction letter.
        return BuildRecord({Letter(kDataEntryLetters, lDataEntry), strScheme, strCurrencyCode,
                            Letter(kTransactionLetters, lTransactionType)},
                           kBuildCode, kBuildText, payload, lErrorCode_, strErrorMessage_);
      });
}

int32_t QVClientTransactionLimits::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientTransactionLimits", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> f;
        // The answer must split into exactly eight fields; a split failure and a wrong count each
        // report their own code and text.
        if (SplitAnswer(payload, 8, {kSplitCode, kSplitText, kFieldCountCode, kFieldCountText}, f,
                        lErrorCode_, strErrorMessage_) != 0)
          return 1;
        using common::MervascoString::SafeCLng;
        lFloorLimit_ = SafeCLng(f[0]);
        lStandInFloorLimit_ = SafeCLng(f[1]);
        lCashFloorLimit_ = SafeCLng(f[2]);
        lStandInCashFloorLimit_ = SafeCLng(f[3]);
        lMaxTransactionAmount_ = SafeCLng(f[4]);
        lMaxCashAmount_ = SafeCLng(f[5]);
        // Only an exact "R" allows reversals; any other text, including "r", reads as not allowed.
        bReversalsAllowed_ = f[6] == "R";
        lOnlinePolicy_ = PolicyOf(f[7]);
        return 0;
      });
}

// Builds a transaction record from the request properties and asks the offline store for its
// limits. On success it logs the request and the answer as they would appear online.
int32_t QVClientTransactionLimits::OfflineLimitEnquiry() {
  return common::Guard(
      "QVClientTransactionLimits", "OfflineLimitEnquiry", lErrorCode_, strErrorMessage_, 1, [&] {
        QVClientTransInfo record;
        record.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(lDataEntry);
        record.lTransactionType = static_cast<QVTRANSINFO_TRANSTYPES>(lTransactionType);
        record.strScheme = strScheme;
        record.strISOCode = strCurrencyCode;
        TQVExtraPacketData extra;
        TQVOfflineTransaction offline;

        common::TQVClientLog& log = QVClient::gLog();
        std::string payload;
        // A payload that will not build is only logged; the offline answer does not depend on it.
        if (BuildPayload(payload) == 0)
          log.Logit(std::string(kOfflineRequestLine) + payload + "]");
        else
          log.LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);

        if (offline.ProcessRequest(TQVOfflineTransaction::kLimitsEnquiry, record, extra) != 0) {
          // The offline store's error replaces this object's, and the limits keep their previous
          // values.
          lErrorCode_ = offline.lErrorCode();
          strErrorMessage_ = offline.strErrorMessage();
          return 1;
        }
        lFloorLimit_ = extra.lFloorLimit;
        lStandInFloorLimit_ = extra.lStandInFloorLimit;
        lCashFloorLimit_ = extra.lCashFloorLimit;
        lStandInCashFloorLimit_ = extra.lStandInCashFloorLimit;
        lMaxTransactionAmount_ = extra.lMaxTransactionAmount;
        lMaxCashAmount_ = extra.lMaxCashAmount;
        // Offline, reversals are refused and the policy is never online, whatever the store holds.
        bReversalsAllowed_ = false;
        lOnlinePolicy_ = QVTRANSLIMITS_OP_NEVERONLINE;

        std::string line;
        // With a floor limit of 5000 and the other limits 0, the line reads "5000,0,0,0,0,0,0,"
        // and then the numeric value of the policy.
        for (int32_t limit : {lFloorLimit_, lStandInFloorLimit_, lCashFloorLimit_,
                              lStandInCashFloorLimit_, lMaxTransactionAmount_, lMaxCashAmount_})
          line += std::to_string(limit) + ",";
        line += bReversalsAllowed_ ? "1," : "0,";
        line += std::to_string(lOnlinePolicy_);
        log.Logit(std::string(kOfflineAnswerLine) + line + "]");
        return 0;
      });
}

int32_t QVClientTransactionLimits::LimitsEnquiry() {
  FrameSteps steps;
  steps.offline_answer = [this] { return OfflineLimitEnquiry(); };
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  steps.map_failure = [this](int32_t result) {
    // The swipe-on-till error code is reported as kSwipeOnTill; any other failure keeps the
    // frame's result.
    return lErrorCode_ == kSwipeOnTillError ? kSwipeOnTill : result;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientTransactionLimits>&
QVClientTransactionLimits::Members() {
  using namespace platform::automation;
  using C = QVClientTransactionLimits;
  // Built once on the first call and shared by every later call.
  static const MemberTable<C> table = {
      Method<&C::LimitsEnquiry>("LimitsEnquiry"),
      platform::automation::Property<&C::lDataEntry>("lDataEntry"),
      platform::automation::Property<&C::strCurrencyCode>("strCurrencyCode"),
      platform::automation::Property<&C::lTransactionType>("lTransactionType"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lFloorLimit>("lFloorLimit"),
      ReadOnly<&C::lStandInFloorLimit>("lStandInFloorLimit"),
      ReadOnly<&C::lCashFloorLimit>("lCashFloorLimit"),
      ReadOnly<&C::lStandInCashFloorLimit>("lStandInCashFloorLimit"),
      ReadOnly<&C::lMaxCashAmount>("lMaxCashAmount"),
      ReadOnly<&C::bReversalsAllowed>("bReversalsAllowed"),
      ReadOnly<&C::lOnlinePolicy>("lOnlinePolicy"),
      platform::automation::Property<&C::strScheme>("strScheme"),
  };
  return table;
}

}  // namespace qvclient
