/*
 * Implements the three PIN-pad requests. Each fills a FrameSteps with only what differs and passes
 * it, with its class's kFrame, to RunRequestFrame, which runs the exchange and sets the error
 * fields. RemoveCard and ClearFallback decide the PIN-pad flag with ToPinPadDirectly. Card reader
 * status instead uses its descriptor's TCP rule, plus a pre-start claim check that can answer
 * without traffic, a quiet-log rule and an answer parser. Members() returns a table built once per
 * class.
 */
#include "payment_client/operations/qvclient_pinpad_requests.h"

#include <vector>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/mervasco_string.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

// Payload kind given to TQVPayLoadPacket::BuildPacket; with only bClearFallback set, the tests see
// the request come out as "0,,,,W".
constexpr int32_t kFallbackRequestPayload = 22;

// Remove card and clear fallback go to the PIN pad directly when the client
// is offline or holds the PIN pad's link itself.
bool ToPinPadDirectly() {
  // Read on each call, so a switch to offline mode between requests changes where the next packet
  // goes.
  return QVClient::State().oConnectionControl->InOfflineMode() ||
         QVClient::RequireParms().bInternalTallomaxComms;
}

// The reader index as the request sends it.
std::string ReaderIndex() {
  // Sent as plain decimal: index 2 gives payload "2". GetCardReaderStatus appends a comma to it.
  return std::to_string(QVClient::RequireParms().lTallomaxReaderIndex);
}

// True while the download client holds the PIN pad's serial port; any
// failure to tell counts as no claim.
bool PortClaimed() {
  return common::OrOnFailure(false, [] {
    const QVClientParms& parms = QVClient::RequireParms();
    // Only serial mode can have a claim; in TCP mode a claim file that exists is ignored.
    if (parms.lTallomaxOperatingMode != QVPARMS_OM_SERIALCOMMS) return false;
    const std::string folder = QVClient::gAddTrailingBackslash(parms.strFilterErrorFilePath);
    return common::FileSystem().FileExists(folder +
                                           std::string(QVClientCardReaderStatus::kClaimFileName));
  });
}

}  // namespace

// No parse_answer step, so only the answer's header type is checked; in the tests an answer of the
// wrong type fails with 30002.
int32_t QVClientRemoveCard::RemoveCard() {
  FrameSteps steps;
  steps.pinpad = ToPinPadDirectly;
  steps.build_payload = [](std::string& payload) {
    payload = ReaderIndex();
    return 0;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientRemoveCard>& QVClientRemoveCard::Members() {
  using namespace platform::automation;
  using C = QVClientRemoveCard;
  // Built on the first call and kept; its order is the type-library order that late-bound callers
  // rely on.
  static const MemberTable<C> table = {
      Method<&C::RemoveCard>("RemoveCard"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

int32_t QVClientClearFallback::BuildPayload(std::string& payload) {
  return common::Guard(
      "QVClientClearFallback", "ClearFallback", lErrorCode_, strErrorMessage_, 1, [&] {
        // A default record plus extra data with only bClearFallback set, so the clearing request
        // names no reader, unlike RemoveCard.
        QVClientTransInfo record;
        TQVExtraPacketData extra;
        extra.bClearFallback = true;
        TQVPayLoadPacket packet;
        if (packet.BuildPacket(kFallbackRequestPayload, record, payload, &extra) != 0) {
          // Copies the packet builder's own code and text, so the caller sees why building failed
          // rather than a generic error.
          lErrorCode_ = packet.lErrorCode();
          strErrorMessage_ = packet.strErrorMessage();
          return 1;
        }
        return 0;
      });
}

// Same PIN-pad rule as RemoveCard; the payload comes from BuildPayload and no answer body is
// parsed.
int32_t QVClientClearFallback::ClearFallback() {
  FrameSteps steps;
  steps.pinpad = ToPinPadDirectly;
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientClearFallback>& QVClientClearFallback::Members() {
  using namespace platform::automation;
  using C = QVClientClearFallback;
  static const MemberTable<C> table = {
      Method<&C::ClearFallback>("ClearFallback"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

QVCARDREADERSTATUS_CURRENTSTATUS QVClientCardReaderStatus::StatusOfLetter(
    const std::string& letter) {
  static constexpr struct {
    const char* letter;
    QVCARDREADERSTATUS_CURRENTSTATUS status;
  } kLetters[] = {
      {"U", QVCARDREADERSTATUS_CS_READERUNAVAILABLE},
      {"N", QVCARDREADERSTATUS_CS_CARDNOTINSERTED},
      {"I", QVCARDREADERSTATUS_CS_CARDINSERTED},
      {"O", QVCARDREADERSTATUS_CS_CARDOPENED},
      {"A", QVCARDREADERSTATUS_CS_ADDAMOUNTCOMPLETE},
      {"P", QVCARDREADERSTATUS_CS_PREONLINECOMPLETE},
      {"R", QVCARDREADERSTATUS_CS_ISSDATAPROCESSED},
      {"V", QVCARDREADERSTATUS_CS_REMOVECARD},
      {"F", QVCARDREADERSTATUS_CS_MAGFALLBACK},
      {"B", QVCARDREADERSTATUS_CS_CARDNOTACCEPTED},
      {"Q", QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED},
      {"W", QVCARDREADERSTATUS_CS_TAPPED},
      {"X", QVCARDREADERSTATUS_CS_FALLBACKINSERT},
      {"Y", QVCARDREADERSTATUS_CS_FALLBACKINSERTORSWIPE},
  };
  // Whole-field, case-sensitive match, so "i" or "IN" fall through. CARDSWIPED has no letter, so
  // it is never returned.
  for (const auto& entry : kLetters)
    if (letter == entry.letter) return entry.status;
  // Any other letter, e.g. "S", reads as processing instead of failing.
  return QVCARDREADERSTATUS_CS_PROCESSING;
}

int32_t QVClientCardReaderStatus::BreakOutPayload(const std::string& payload) {
  return common::Guard(
      "QVClientCardReaderStatus", "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
        std::vector<std::string> fields;
        // Needs two fields. An empty payload fails the split (30154) and a lone "I" fails the
        // count (30155); both leave the previous status and count.
        if (const auto failure = SplitPayload(payload, 2, kSplitFailed, kTooFewFields, fields)) {
          lErrorCode_ = failure->code;
          strErrorMessage_.assign(failure->text);
          return 1;
        }
        // SafeCLng gives 0 for text that is not a number, e.g. "I,x".
        lFailedReads_ = common::MervascoString::SafeCLng(fields[1]);
        lCurrentStatus_ = StatusOfLetter(fields[0]);
        return 0;
      });
}

int32_t QVClientCardReaderStatus::GetCardReaderStatus() {
  FrameSteps steps;
  // Runs even when the client is not started. With the port claimed it reports not inserted and
  // returns 0 without an exchange. lFailedReads keeps the value from the last real read.
  steps.before_started = [this]() -> std::optional<int32_t> {
    if (!PortClaimed()) return std::nullopt;
    lCurrentStatus_ = QVCARDREADERSTATUS_CS_CARDNOTINSERTED;
    return 0;
  };
  // The till polls: its status packets stay out of the log unless asked for.
  steps.quiet_log = [] {
    // oParms is tested for null rather than required, so status polls stay quiet even without
    // parms.
    const auto& parms = QVClient::State().oParms;
    return !parms || !parms->bLogCardReaderStatusPackets;
  };
  steps.build_payload = [](std::string& payload) {
    // The trailing comma leaves an empty second field: reader 1 gives "1,".
    payload = ReaderIndex() + ",";
    return 0;
  };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientCardReaderStatus>&
QVClientCardReaderStatus::Members() {
  using namespace platform::automation;
  using C = QVClientCardReaderStatus;
  static const MemberTable<C> table = {
      Method<&C::GetCardReaderStatus>("GetCardReaderStatus"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lCurrentStatus>("lCurrentStatus"),
      ReadOnly<&C::lFailedReads>("lFailedReads"),
  };
  return table;
}

}  // namespace qvclient
