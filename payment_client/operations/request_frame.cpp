/*
 * Runs one request for a request class: RunRequestFrame builds a FrameRun over the class's
 * descriptor, its hooks and its error fields, and runs it once. Run wraps Body in common::Guard,
 * then decides whether a failure writes the error line and applies map_failure. Body does the
 * entry checks in order, the local or offline answer, the payload and header, one exchange of the
 * row's form, and the answer checks. Fail and EntryFail write the owner's code and text directly,
 * and entry_ and local_ carry what Body found back to Run.
 */
#include "payment_client/operations/request_frame.h"

#include "common/failure.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

using namespace frame_errors;

// Answer packet types handled here: 7 carries an error for gFilterError, and 18 is the closing
// type, which is also TerminateServer's own header type.
constexpr int32_t kErrorPacket = 7;
constexpr int32_t kClosedPacket = 18;

// One call of the frame over the owner's error fields.
class FrameRun {
 public:
  // Holds only references. It lives as a temporary inside RunRequestFrame, so the descriptor,
  // steps and error fields outlive it.
  FrameRun(const FrameDescriptor& d, const FrameSteps& steps, int32_t& code, std::string& text)
      : d_(d), steps_(steps), code_(code), text_(text) {}

  int32_t Run() {
    // Set only while Body runs. If Body leaves without returning, it stays true and marks the
    // failure as the catch-all's.
    bool caught = false;
    int32_t result =
        common::Guard(d_.failure_class, d_.failure_method, code_, text_, d_.failure_value, [&] {
          caught = true;
          const int32_t r = Body();
          caught = false;
          return r;
        });
    // A result other than failure_value returns unlogged and unmapped, as does any local answer,
    // even one equal to failure_value.
    if (result != d_.failure_value || local_) return result;
    // The catch-all is checked first, then the entry checks; everything else, including offline
    // answers and parse failures, falls under log_exchange_failures.
    const bool log = caught   ? d_.log_catch_all
                     : entry_ ? d_.log_entry_failures
                              : d_.log_exchange_failures;
    if (log) QVClient::gLog().LogErrorCodeAndMsg(code_, text_);
    // Mapping comes after the line is written, which shows code_ and text_, not the mapped result.
    return steps_.map_failure ? steps_.map_failure(result) : result;
  }

 private:
  // Leaves entry_ unset, so the offline refusal (30095) and every exchange or answer failure are
  // logged under log_exchange_failures.
  int32_t Fail(int32_t code, const std::string& text) {
    code_ = code;
    text_ = text;
    return d_.failure_value;
  }
  int32_t EntryFail(int32_t code, const std::string& text) {
    entry_ = true;
    return Fail(code, text);
  }

  int32_t Body() {
    TQVHeaderPkt header;
    if (steps_.before_started) {
      if (std::optional<int32_t> r = steps_.before_started()) return *r;
    }
    // Ends with the body, however it ends: before the error line.
    std::optional<common::TQVClientLog::ThreadQuiet> quiet;
    if (steps_.quiet_log && steps_.quiet_log()) quiet.emplace(QVClient::gLog());
    // The started test follows before_started and the quiet log, so both hooks run even when the
    // client is not started.
    if (!QVClient::gIsCommsObjectCreated()) return EntryFail(kNotStartedCode, kNotStartedText);
    TQVConnectionControl& control = *QVClient::State().oConnectionControl;
    if (d_.login == LoginRule::kRequired && !control.IsClientLoggedIn())
      return EntryFail(kNotLoggedInCode, kNotLoggedInText);
    // The two local-answer places have opposite conditions, so the hook runs at most once per
    // call.
    if (d_.local_answer_before_link && LocalAnswer()) return *local_;
    if (control.IsConnectionIntact("") != 0)
      return EntryFail(control.lErrorCode(), control.strErrorMessage());
    // The hook sets the class's own error, so only entry_ is marked here.
    if (steps_.entry_check && steps_.entry_check() != 0) {
      entry_ = true;
      return d_.failure_value;
    }
    if (!d_.local_answer_before_link && LocalAnswer()) return *local_;
    if (d_.login == LoginRule::kRequiredAfterLocalAnswer && !control.IsClientLoggedIn())
      return EntryFail(kNotLoggedInCode, kNotLoggedInText);
    if (d_.login == LoginRule::kRefusedAfterLocalAnswer && control.IsClientLoggedIn())
      return EntryFail(kLoggedInCode, kLoggedInText);
    // Offline is tested only after every entry check and the local answer. kNoTest goes straight
    // on to the exchange.
    if (d_.offline != OfflineRule::kNoTest && control.InOfflineMode()) {
      if (d_.offline == OfflineRule::kFail) return Fail(kOfflineCode, kOfflineText);
      return steps_.offline_answer();
    }

    std::string payload;
    // A build failure returns without Fail, because the builder has already set the class's error.
    if (steps_.build_payload && steps_.build_payload(payload) != 0) return d_.failure_value;
    const RequestClassRow& row = *d_.row;
    header.lPacketType = row.header_type;
    header.lPayLoadLength = static_cast<int32_t>(payload.size());
    header.lPacketDirection = d_.direction;
    header.lAttempt = 1;
    header.lPktErrorCode = 0;
    const bool callers = d_.ids == HeaderIds::kCaller;
    header.strClientID = callers ? steps_.client_id : control.GetCurrentClientID();
    header.strMerchantID = callers ? steps_.merchant_id : control.GetCurrentMerchantID();

    std::string in_header, in_payload;
    // In the retrying form the controller builds the header text. Its result 1 means the exchange
    // ended with the client offline.
    if (row.form == FrameForm::kRetrying) {
      const int32_t r =
          control.SendAndReceiveAndRetry(header, row.exchange_type, row.timeout_index, payload,
                                         in_header, in_payload, false, nullptr, d_.may_resend);
      if (r < 0) return Fail(control.lErrorCode(), control.strErrorMessage());
      if (r == 1) {
        if (d_.offline_answer_after_exchange) return steps_.offline_answer();
        return Fail(kOfflineCode, kOfflineText);
      }
      if (!Expected(header.lPacketType)) return Fail(kUnexpectedCode, kUnexpectedText);
    } else {
      std::string header_text;
      // The single form builds the header text here and sends it with the payload as one string.
      if (header.BuildPacket(header_text) != 0)
        return Fail(header.lErrorCode, header.strErrorMessage());
      if (control.SendAndReceive(row.exchange_type, row.timeout_index, header_text + payload,
                                 in_header, in_payload, PinPadFlag(), steps_.record) != 0)
        return Fail(control.lErrorCode(), control.strErrorMessage());
      // Reads the answer header into the same header object, so header.lPacketType is now the
      // answer's type.
      if (header.BreakOutPacket(in_header) != 0)
        return Fail(header.lErrorCode, header.strErrorMessage());
      if (header.lPacketType == kErrorPacket) {
        // gFilterError fills code_ and text_ from the packet's error code and payload. The failure
        // value returns without Fail and is logged as an exchange failure.
        QVClient::gFilterError(header.lPktErrorCode, in_payload, code_, text_);
        return d_.failure_value;
      }
      // The request's own type first: the switch answers a request to end
      // its service with its closing type.
      if (!Expected(header.lPacketType)) {
        if (header.lPacketType == kClosedPacket) return Fail(kClosedCode, kClosedText);
        if (steps_.other_answer) {
          if (std::optional<int32_t> r = steps_.other_answer(header.lPacketType)) return *r;
        }
        return Fail(kUnexpectedCode, kUnexpectedText);
      }
    }
    // Without a parser, any expected answer is success (0).
    return steps_.parse_answer ? steps_.parse_answer(in_payload) : 0;
  }

  // Runs the local answer; true when it answered (the value in local_).
  bool LocalAnswer() {
    // A hook that returns nullopt leaves local_ empty, so the frame goes on.
    if (steps_.local_answer) local_ = steps_.local_answer();
    return local_.has_value();
  }

  bool Expected(int32_t answer_type) const {
    // For example, the RemoveCard row has header type 51 and exchange type 3. With answer_type 0,
    // only an answer of 51 (or other_answer_type) is expected.
    const int32_t expected = d_.answer_type != 0 ? d_.answer_type : d_.row->header_type;
    return answer_type == expected ||
           (d_.other_answer_type != 0 && answer_type == d_.other_answer_type);
  }

  bool PinPadFlag() const {
    switch (d_.pinpad) {
      case PinPadRule::kFalse:
        return false;
      case PinPadRule::kTrueInTcpMode:
        return QVClient::RequireParms().lOperatingMode == QVPARMS_OM_TCPIPCOMMS;
      case PinPadRule::kOwnRule:
        return steps_.pinpad();
    }
    // Reached only for a value outside the three PinPadRule cases.
    return false;
  }

  const FrameDescriptor& d_;
  const FrameSteps& steps_;
  int32_t& code_;
  std::string& text_;
  // Set by EntryFail and by a failed entry_check; it selects log_entry_failures in Run.
  bool entry_ = false;
  std::optional<int32_t> local_;
};

}  // namespace

// A fresh FrameRun per call, so entry_ and local_ never carry over between calls.
int32_t RunRequestFrame(const FrameDescriptor& descriptor, const FrameSteps& steps,
                        int32_t& lErrorCode, std::string& strErrorMessage) {
  return FrameRun(descriptor, steps, lErrorCode, strErrorMessage).Run();
}

}  // namespace qvclient
