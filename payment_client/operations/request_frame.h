// The frame that every request class of the payment client runs: the
// preconditions in their order, the request header, one exchange with the
// connection controller (retrying, or once with the answer header checked
// here), the checks of the answer, the error line and the catch-all. A class
// states only what differs: a descriptor, its payload builder and its answer
// parser, and the hooks it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvclient {

class QVClientTransInfo;

// How a request reaches the switch or the PIN entry device.
enum class FrameForm {
  kRetrying,        // SendAndReceiveAndRetry: the controller builds the header text
  kSingleExchange,  // SendAndReceive once; the answer header is checked here
  kNoExchange,      // the class sends nothing
};

// One row of the table of request classes.
struct RequestClassRow {
  std::string_view class_name;
  std::string_view method;
  int32_t header_type;    // the type in the request header (0: sends nothing)
  int32_t exchange_type;  // the type the exchange is made as
  FrameForm form;
  int32_t timeout_index;  // of the time-out setting (-1: none)
};

// Every public request class and its exchange, in one place.
inline constexpr RequestClassRow kRequestClasses[] = {
    {"QVClientLogin", "Login", 1, 1, FrameForm::kSingleExchange, 2},
    {"QVClientLogin", "Logout", 26, 26, FrameForm::kSingleExchange, 3},
    {"QVClientPasswordUpdate", "UpdatePassword", 2, 2, FrameForm::kRetrying, 4},
    {"QVClientActivation", "SetClientActivationCode", 56, 56, FrameForm::kRetrying, 8},
    {"QVClientTerminateClient", "TerminateClient", 27, 27, FrameForm::kRetrying, 18},
    // The switch answers with its closing type: the answer must not be taken
    // for a closed link and sent again.
    {"QVClientTerminateServer", "TerminateServer", 18, 18, FrameForm::kSingleExchange, 31},
    {"QVClientStartQuorvane", "StartQuorvane", 0, 0, FrameForm::kNoExchange, -1},
    {"QVClientRemoveCard", "RemoveCard", 51, 3, FrameForm::kSingleExchange, 13},
    {"QVClientClearFallback", "ClearFallback", 41, 41, FrameForm::kSingleExchange, 21},
    {"QVClientCardReaderStatus", "GetCardReaderStatus", 47, 47, FrameForm::kSingleExchange, 28},
    {"QVClientArchive", "ArchiveTransactions", 13, 13, FrameForm::kRetrying, 5},
    {"QVClientFetchFile", "FetchFile", 9, 9, FrameForm::kRetrying, 17},
    {"QVClientEVoucher", "FillEVoucherPANs", 0, 0, FrameForm::kNoExchange, -1},
    {"QVClientEVoucher", "GetEVoucherInfo", 0, 0, FrameForm::kNoExchange, -1},
    {"QVClientSchemeInfo", "GetMidAndTidForScheme", 0, 0, FrameForm::kNoExchange, -1},
    {"QVClientBatch", "Batch", 4, 4, FrameForm::kRetrying, 6},
    {"QVClientBatch", "BatchEnquiry", 17, 17, FrameForm::kRetrying, 7},
    {"QVClientReport", "GenerateReport", 11, 11, FrameForm::kRetrying, 11},
    {"QVClientReport", "GetReportRecord", 12, 12, FrameForm::kRetrying, 12},
    {"QVClientReceiptInfo", "ReceiptInfo", 40, 40, FrameForm::kRetrying, 22},
    {"QVClientDccEnquiry", "DccEnquiry", 14, 14, FrameForm::kRetrying, 9},
    {"QvClientDccPrompt", "DccPrompt", 67, 67, FrameForm::kSingleExchange, 21},
    {"QVClientPreAuthInfo", "PreAuthInfo", 29, 29, FrameForm::kRetrying, 20},
    {"QVClientGratuity", "Gratuity", 8, 8, FrameForm::kRetrying, 10},
    {"QVClientTransactionLimits", "LimitsEnquiry", 48, 48, FrameForm::kRetrying, 29},
    {"QVClientPinVerification", "VerifyPin", 57, 57, FrameForm::kSingleExchange, 8},
    {"QVClientPinVerification", "VerifyFuelCardPin", 57, 57, FrameForm::kSingleExchange, 8},
    {"QVClientCardToken", "TokenAction", 62, 62, FrameForm::kRetrying, 36},
    {"QVClientTfsSave", "SaveTransaction", 58, 58, FrameForm::kRetrying, 35},
    {"QVClientTfsReceiptInfo", "ReceiptInfo", 60, 60, FrameForm::kRetrying, 35},
    {"QVClientTfsConfirm", "ConfirmTransaction", 59, 58, FrameForm::kRetrying, 35},
    {"QVClientTfsRefundData", "RefundData", 61, 61, FrameForm::kRetrying, 35},
    {"QVClientGiftCardAdmin", "GiftcardAdmin", 52, 52, FrameForm::kRetrying, 32},
    {"QVClientTopUpEnquiry", "TopupEnquiry", 54, 54, FrameForm::kRetrying, 33},
    {"QVClientTopupAuthorisation", "TopupAuth", 55, 55, FrameForm::kRetrying, 34},
    {"QVClientFuelCardBalance", "FuelCardBalance", 52, 52, FrameForm::kRetrying, 32},
    {"QVClientPetrolProductEnquiry", "ProductEnquiry", 0, 0, FrameForm::kNoExchange, -1},
    {"QVClientCardEnquiry", "CardEnquiry", 5, 5, FrameForm::kSingleExchange, 8},
    {"QVClientStartTransaction", "StartTransaction", 65, 65, FrameForm::kSingleExchange, 21},
    {"QVClientTransaction", "AuthTransaction", 3, 3, FrameForm::kSingleExchange, 13},
    {"QVClientTransaction", "SaveTransaction", 10, 10, FrameForm::kRetrying, 14},
    {"QVClientTransaction", "PetrolSaveTransaction", 45, 45, FrameForm::kRetrying, 26},
    {"QVClientTransaction", "CancelTransaction", 22, 22, FrameForm::kRetrying, 15},
    {"QVClientTransaction", "PetrolCancelTransaction", 46, 22, FrameForm::kRetrying, 15},
    {"QVClientTransaction", "PinEntryBypass", 39, 39, FrameForm::kRetrying, 13},
};

// The row of a class's method; a name that the table lacks does not compile.
consteval const RequestClassRow& RequestClass(std::string_view class_name,
                                              std::string_view method) {
  for (const RequestClassRow& row : kRequestClasses)
    if (row.class_name == class_name && row.method == method) return row;
  throw "no such request class";
}

// Where the login stands among the entry checks.
enum class LoginRule {
  kNotRequired,
  kRequired,                  // 30006 before the link check
  kRequiredAfterLocalAnswer,  // 30006 after the local answer
  kRefusedAfterLocalAnswer,   // 30007 after the local answer: the login itself
};

// Whose ids go into the request header.
enum class HeaderIds { kCurrentLogin, kCaller };

// What an offline client does.
enum class OfflineRule {
  kFail,       // 30095
  kOwnAnswer,  // the class's offline answer
  kNoTest,     // no offline test: the request goes to the exchange
};

// The PIN-pad flag of a single exchange.
enum class PinPadRule { kFalse, kTrueInTcpMode, kOwnRule };

// What a class fixes once.
struct FrameDescriptor {
  const RequestClassRow* row;
  // The catch-all's literal: "<failure_class>.<failure_method>() Failed - ",
  // or "<failure_class>() Failed - " without a method.
  std::string_view failure_class;
  std::string_view failure_method;
  int32_t failure_value = 1;
  LoginRule login = LoginRule::kRequired;
  // The local answer comes before the link check, so that it needs no link.
  bool local_answer_before_link = false;
  HeaderIds ids = HeaderIds::kCurrentLogin;
  OfflineRule offline = OfflineRule::kFail;
  // With OfflineRule::kOwnAnswer: a retrying exchange that ends with the
  // client offline gives the offline answer too, not 30095.
  bool offline_answer_after_exchange = false;
  PinPadRule pinpad = PinPadRule::kFalse;
  // Passed to the retrying exchange: false, the request is never sent twice.
  bool may_resend = true;
  // 1: the request goes out as the answer to a packet of its type.
  int32_t direction = 0;
  // The answer types taken: the request's header type unless one is named
  // here, and a second one where the peer answers with either.
  int32_t answer_type = 0;
  int32_t other_answer_type = 0;
  // Whether failures of the entry checks and of the catch-all write the
  // error line (every other failure does).
  bool log_entry_failures = true;
  bool log_catch_all = true;
  // Whether the failures of the exchange and of the answer write it.
  bool log_exchange_failures = true;
};

// What a class does in one call. Every hook is optional.
struct FrameSteps {
  // Runs before the started test; a value ends the call with it.
  std::function<std::optional<int32_t>()> before_started;
  // Whether the lines this thread writes to the client log are dropped
  // from after before_started to the end of the call, the call's own error
  // line excepted.
  std::function<bool()> quiet_log;
  // The class's own entry check, after the frame's: non-zero fails the call
  // as an entry check does, with the class's error set by the hook.
  std::function<int32_t()> entry_check;
  // The local answer: a value ends the call with it, without traffic or an
  // error line.
  std::function<std::optional<int32_t>()> local_answer;
  // The answer of an offline client (OfflineRule::kOwnAnswer).
  std::function<int32_t()> offline_answer;
  // The PIN-pad flag (PinPadRule::kOwnRule).
  std::function<bool()> pinpad;
  // Builds the payload: 0, or 1 with the class's error set. None: empty.
  std::function<int32_t(std::string& payload)> build_payload;
  // A single exchange's answer of a type that is neither expected, an error
  // nor a closing packet: a value ends the call with it; none is unexpected.
  std::function<std::optional<int32_t>(int32_t type)> other_answer;
  // Parses the answer's payload into the call's result. None: success (0).
  std::function<int32_t(const std::string& payload)> parse_answer;
  // Maps the result of a failed call, after the error line is written.
  std::function<int32_t(int32_t result)> map_failure;
  // The transaction record a single exchange carries, for the PIN-pad
  // dialogue that the switch may conduct while it waits.
  QVClientTransInfo* record = nullptr;
  // The caller's ids (HeaderIds::kCaller).
  std::string merchant_id, client_id;
};

// Runs one request: the result of the class's answer, of a local or
// offline answer, or the failure value with `lErrorCode` and
// `strErrorMessage` set (as mapped by map_failure).
int32_t RunRequestFrame(const FrameDescriptor& descriptor, const FrameSteps& steps,
                        int32_t& lErrorCode, std::string& strErrorMessage);

// The frame's own failures.
namespace frame_errors {
inline constexpr int32_t kNotStartedCode = 30003;
inline constexpr const char* kNotStartedText =
    "Communications object not created. Must start client";
inline constexpr int32_t kNotLoggedInCode = 30006;
inline constexpr const char* kNotLoggedInText = "Client not currently logged into Quorvane";
inline constexpr int32_t kLoggedInCode = 30007;
inline constexpr const char* kLoggedInText = "Client is currently logged into Quorvane";
inline constexpr int32_t kClosedCode = 30001;
inline constexpr const char* kClosedText = "Connection to Quorvane closed";
inline constexpr int32_t kOfflineCode = 30095;
inline constexpr const char* kOfflineText = "Offline mode not supported for this request type";
inline constexpr int32_t kUnexpectedCode = 30002;
inline constexpr const char* kUnexpectedText = "Got unexpected packet from Quorvane";
}  // namespace frame_errors

}  // namespace qvclient
