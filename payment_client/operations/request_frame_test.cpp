// The frame that every request class runs, checked once per class: a class
// adds one row (how to call it, its descriptor, its successful answer).
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/operations/client_batch.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/qvclient_activation.h"
#include "payment_client/operations/qvclient_archive.h"
#include "payment_client/operations/qvclient_card_token.h"
#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"
#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_giftcard_admin.h"
#include "payment_client/operations/qvclient_gratuity.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_password_update.h"
#include "payment_client/operations/qvclient_pin_verification.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_preauth_info.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/operations/qvclient_termination.h"
#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_topup.h"
#include "payment_client/operations/qvclient_transaction_limits.h"
#include "payment_client/operations/request_frame.h"
#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_testing.h"

namespace qvclient::testing {
namespace {

using namespace frame_errors;

// What one call gave.
struct Outcome {
  int32_t result;
  int32_t code;
  std::string text;
};
// Calls the same request object each time.
using Caller = std::function<Outcome()>;

struct ConformanceRow {
  const char* name;
  const FrameDescriptor* descriptor;
  // Each call of make builds a new request object and returns a Caller bound to it, so two make()
  // calls give two objects while one Caller called twice reuses one object.
  std::function<Caller()> make;
  // The ids the caller passes (HeaderIds::kCaller).
  std::string merchant_id, client_id;
  // A successful answer's payload, the result it gives and the payload the
  // request sends.
  std::string answer;
  // The return expected once the successful answer is scripted: 0 for every row but
  // UpdatePassword, which expects QVPASSUPDATE_RC_ACCEPTED.
  int32_t success;
  // Compared with the payload that went out, and its size with the header's payload_length; an
  // empty value means a header-only packet.
  std::string sent_payload;
  // The result of the class's own offline answer.
  int32_t offline_result = 0;
};

// Lets gtest print a row by its name in failure messages instead of dumping its bytes.
void PrintTo(const ConformanceRow& row, std::ostream* os) {
  *os << row.name;
}

// Request must be default constructible; Call takes a Request& and returns the int32_t result of
// one request method.
template <typename Request, typename Call>
std::function<Caller()> Make(Call call) {
  return [call] {
    // The shared_ptr lets every copy of the std::function share one request, so its error code and
    // text carry over from one call to the next.
    auto request = std::make_shared<Request>();
    return Caller([request, call] {
      const int32_t result = call(*request);
      // Code and text are read after the call, so the Outcome shows the request's state as that
      // call left it.
      return Outcome{result, request->lErrorCode(), request->strErrorMessage()};
    });
  };
}

// Rows are aggregates in field order (name, descriptor, make, ids, answer, success, sent_payload,
// offline_result); the ids matter only for rows whose descriptor uses HeaderIds::kCaller, and the
// others leave them empty.
const ConformanceRow kRows[] = {
    {"UpdatePassword", &QVClientPasswordUpdate::kFrame,
     Make<QVClientPasswordUpdate>(
         [](QVClientPasswordUpdate& r) { return r.UpdatePassword("M200", "C9", "old", "new"); }),
     "M200", "C9", "A", QVPASSUPDATE_RC_ACCEPTED, "new,old"},
    {"Logout", &QVClientLogin::kLogoutFrame,
     Make<QVClientLogin>([](QVClientLogin& r) { return r.Logout(); }), "", "", "", 0, ""},
    {"ReceiptInfo", &QVClientReceiptInfo::kFrame,
     Make<QVClientReceiptInfo>([](QVClientReceiptInfo& r) {
       // An output argument the call fills; the row checks only the outcome and the request that
       // went out.
       QVClientTransInfo record;
       return r.ReceiptInfo("C100", 57, record);
     }),
     "", "", NumberedPayload(77), 0, "C100,57,"},
    {"DccEnquiry", &QVClientDccEnquiry::kFrame, Make<QVClientDccEnquiry>([](QVClientDccEnquiry& r) {
       // Set as a field before the call, and it comes back as the second value of the sent
       // payload.
       r.strCardNumber = "4444333322221111";
       return r.DccEnquiry();
     }),
     "", "", "978,2,0.8642,1157,S,,D,Euro,TX1,N,3.5:ECB", 0, ",4444333322221111,K,,,,,0"},
    {"DccPrompt", &QvClientDccPrompt::kFrame,
     Make<QvClientDccPrompt>([](QvClientDccPrompt& r) { return r.DccPrompt(); }), "", "", "A", 0,
     "A,,,0,,,,"},
    {"Batch", &QVClientBatch::kBatchFrame,
     Make<QVClientBatch>([](QVClientBatch& r) { return r.Batch(); }), "", "", "1,2,3,4,5,D,6", 0,
     "A,,*,0,0,0,,"},
    {"BatchEnquiry", &QVClientBatch::kBatchEnquiryFrame,
     Make<QVClientBatch>([](QVClientBatch& r) { return r.BatchEnquiry(); }), "", "", "1,2,3,4,5", 0,
     "A,"},
    {"GenerateReport", &QVClientReport::kGenerateReportFrame,
     Make<QVClientReport>([](QVClientReport& r) { return r.GenerateReport(false, "", ""); }), "",
     "", "RPT1,0,E", 0, "S,,,,,,0,,,,,,0,,,,,,,,0,0,0,0,P,"},
    {"GetReportRecord", &QVClientReport::kGetReportRecordFrame,
     Make<QVClientReport>([](QVClientReport& r) { return r.GetReportRecord("RPT1", 3); }), "", "",
     "\"L3\"", 0, "RPT1,3"},
    {"FuelCardBalance", &QVClientFuelCardBalance::kFrame,
     Make<QVClientFuelCardBalance>(
         [](QVClientFuelCardBalance& r) { return r.FuelCardBalance("1234", "826"); }),
     "", "", "A,2500,,,,123", 0, "1234,,Q,826,0,"},
    {"VerifyPin", &QVClientPinVerification::kVerifyPinFrame,
     Make<QVClientPinVerification>([](QVClientPinVerification& r) {
       // The 40-character hex string passes into the payload unchanged, and true shows as "Y"
       // where the fuel card row's false shows as "N".
       return r.VerifyPin(3, 4, 4, "0123456789ABCDEF0123456789ABCDEF01234567", true, 30);
     }),
     "", "", "A", 0, "3,4,4,0123456789ABCDEF0123456789ABCDEF01234567,Y,30"},
    {"VerifyFuelCardPin", &QVClientPinVerification::kVerifyFuelCardPinFrame,
     Make<QVClientPinVerification>([](QVClientPinVerification& r) {
       // The scheme file goes into the configuration folder each time the Caller runs, before the
       // request that the expected digest depends on.
       const std::string scheme =
           QVClient::RequireParms().strConfigFileLocation + "/FuelPinScheme.ini";
       // The temporary stream closes at the end of this statement, so the file is complete before
       // chmod and the call.
       std::ofstream(scheme, std::ios::binary) << PinScheme();
       ::chmod(scheme.c_str(), 0600);
       return r.VerifyFuelCardPin("7000123412345", 3, 4, 4, false, 30);
     }),
     // The SHA-1 digest of "9940", the test scheme's PIN of the card.
     "", "", "D", 0, "3,4,4,17B274C391B96B98BC8515C516E0B4917A2E7387,N,30"},
    {"SetClientActivationCode", &QVClientActivation::kFrame,
     Make<QVClientActivation>(
         [](QVClientActivation& r) { return r.SetClientActivationCode("M200", "C9", "7Q4K"); }),
     "", "", "A", 0, "M200,C9,7Q4K"},
    {"TerminateClient", &QVClientTerminateClient::kFrame,
     Make<QVClientTerminateClient>([](QVClientTerminateClient& r) {
       // The password text itself does not appear in the expected payload; a 40-character hex
       // value takes its place, followed by the new client id.
       return r.TerminateClient("M200", "C9", "secret", "C10");
     }),
     "M200", "C9", "A,x", 0, "E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4,C10"},
    {"TerminateServer", &QVClientTerminateServer::kFrame,
     Make<QVClientTerminateServer>(
         [](QVClientTerminateServer& r) { return r.TerminateServer(QVTERMINATESERVER_TT_REBOOT); }),
     "", "", "", 0, "0"},
    {"RemoveCard", &QVClientRemoveCard::kFrame,
     Make<QVClientRemoveCard>([](QVClientRemoveCard& r) { return r.RemoveCard(); }), "", "", "", 0,
     "0"},
    {"ClearFallback", &QVClientClearFallback::kFrame,
     Make<QVClientClearFallback>([](QVClientClearFallback& r) { return r.ClearFallback(); }), "",
     "", "", 0, "0,,,,W"},
    {"GetCardReaderStatus", &QVClientCardReaderStatus::kFrame,
     Make<QVClientCardReaderStatus>(
         [](QVClientCardReaderStatus& r) { return r.GetCardReaderStatus(); }),
     "", "", "N,0", 0, "0,"},
    {"ArchiveTransactions", &QVClientArchive::kFrame, Make<QVClientArchive>([](QVClientArchive& r) {
       return r.ArchiveTransactions(QVARCHIVE_BM_ALLTRANSACTIONS, 30, QVARCHIVE_CC_CREDTIDEBIT);
     }),
     "", "", "", 0, "A,30,"},
    {"FetchFile", &QVClientFetchFile::kFrame,
     Make<QVClientFetchFile>([](QVClientFetchFile& r) { return r.FetchFile(); }), "", "", "2,1500",
     0, "0,0"},
    {"PreAuthInfo", &QVClientPreAuthInfo::kFrame,
     Make<QVClientPreAuthInfo>(
         [](QVClientPreAuthInfo& r) { return r.PreAuthInfo("4929123412341234", "GBP", 3); }),
     "", "", "1,2,3,4,5,6,7,8", 0, "4929123412341234,GBP,3"},
    {"Gratuity", &QVClientGratuity::kFrame,
     Make<QVClientGratuity>([](QVClientGratuity& r) { return r.Gratuity(); }), "", "", "OK,A", 0,
     ",0,,,"},
    // No offline card configuration: the offline answer fails.
    {"LimitsEnquiry", &QVClientTransactionLimits::kFrame,
     Make<QVClientTransactionLimits>(
         [](QVClientTransactionLimits& r) { return r.LimitsEnquiry(); }),
     "", "", "1,2,3,4,5,6,R,0", 0, "K,,,", 1},
    {"TokenAction", &QVClientCardToken::kFrame, Make<QVClientCardToken>([](QVClientCardToken& r) {
       return r.TokenAction("4929123412341234", "2512", QVCARDTOKEN_ACT_LOOKUPCARD);
     }),
     "", "", "TOK1", 0, "4929123412341234,2512,L"},
    {"SaveTransaction", &QVClientTfsSave::kFrame, Make<QVClientTfsSave>([](QVClientTfsSave& r) {
       // Date and time are fields set before the call, and they lead the sent payload in that
       // order.
       r.strTransactionDate = "20240105";
       r.strTransactionTime = "101500";
       return r.SaveTransaction();
     }),
     "", "", "U,F1", 0, "20240105,101500,T,A,,,,,,,0,,,,,,U,0,,,0,,,,"},
    {"TfsReceiptInfo", &QVClientTfsReceiptInfo::kFrame,
     Make<QVClientTfsReceiptInfo>(
         [](QVClientTfsReceiptInfo& r) { return r.ReceiptInfo("C01", "F0001234"); }),
     "", "", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18", 0, "F0001234,C01"},
    {"ConfirmTransaction", &QVClientTfsConfirm::kFrame,
     Make<QVClientTfsConfirm>([](QVClientTfsConfirm& r) {
       // The call passes the client id before the number, but the payload sends "F0001234" first,
       // then "C01".
       return r.ConfirmTransaction(QVTFSCONFIRM_CT_AUTHORISE, "C01", "F0001234");
     }),
     "", "", "F0001234,C01,5521", 0, "F0001234,C01,A"},
    {"RefundData", &QVClientTfsRefundData::kFrame,
     Make<QVClientTfsRefundData>(
         [](QVClientTfsRefundData& r) { return r.RefundData("12000", "R1"); }),
     "", "", "0,X,250,20", 0, "12000,R1"},
    {"GiftcardAdmin", &QVClientGiftCardAdmin::kFrame,
     Make<QVClientGiftCardAdmin>([](QVClientGiftCardAdmin& r) {
       return r.GiftcardAdmin(QVGIFTCARD_AF_TOPUPCARD, "6001", "6002", "", 5000, "R7");
     }),
     "", "", "A,1500", 0, "6001,,B,,5000,R7"},
    {"TopupEnquiry", &QVClientTopUpEnquiry::kFrame,
     Make<QVClientTopUpEnquiry>([](QVClientTopUpEnquiry& r) {
       return r.TopupEnquiry("6001", "", QVTOPUP_DE_KEYED, QVTOPUPENQUIRY_TP_PAYZONE);
     }),
     "", "", "1,0,,,,,,,,10,GBP,1,", 0, "K,6001,,Z"},
    {"TopupAuth", &QVClientTopupAuthorisation::kFrame,
     Make<QVClientTopupAuthorisation>([](QVClientTopupAuthorisation& r) {
       // The amount 1000 and the 2 pass through as the seventh and eighth payload values.
       return r.TopupAuth("6001", "", "2512", QVTOPUP_DE_KEYED, QVTOPUP_AT_SALE, "826", 1000, 2,
                          QVTOPUPAUTH_TP_PAYZONE, QVTOPUPAUTH_PM_CASH, "R7");
     }),
     "", "", "1,2,3,4,5,6,7,8,A,10,11,12,13,14,15,16,17,18,19,20,21", 0,
     "K,A,6001,2512,,826,1000,2,Z,00,R7"},
};

// Runs each TEST_P once per row of kRows, on the fixture that installs the scripted controller,
// the client log and a fresh configuration.
class FrameConformance : public RequestFrameTest,
                         public ::testing::WithParamInterface<ConformanceRow> {
 protected:
  const ConformanceRow& row() const { return GetParam(); }
  const FrameDescriptor& d() const { return *row().descriptor; }
  // The form chooses which scripted queue the class reads: retrying classes take RetryAnswer
  // entries, the others take Answer entries.
  bool Retrying() const { return d().row->form == FrameForm::kRetrying; }
  // The value every failed call of this class must return, whatever the cause.
  int32_t Failure() const { return d().failure_value; }

  // A successful answer, in the class's form.
  void AnswerSuccess() {
    // The answer goes on the queue of the class's own form; a single-exchange class would find
    // nothing on the retrying queue.
    if (Retrying())
      RetryAnswer(d().row->header_type, row().answer);
    else
      Answer(d().row->header_type, row().answer);
  }
  // The call failed with this code and text, and wrote one error line.
  void ExpectFailure(const Outcome& o, int32_t code, const std::string& text) {
    EXPECT_EQ(o.result, Failure());
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.text, text);
    // The whole error log must be this one line, so a failure logged twice also fails the check.
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(code, text)});
  }
  // A failure of the entry checks, with its error line where the class logs
  // them.
  void ExpectEntryFailure(const Outcome& o, int32_t code, const std::string& text) {
    // Classes that log entry failures must meet the full check; for the others the code and text
    // are checked and the log must stay empty.
    if (d().log_entry_failures) return ExpectFailure(o, code, text);
    EXPECT_EQ(o.result, Failure());
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.text, text);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
  }
  // Turns filtering on and writes FilterError.ini into the log folder, which becomes the filter
  // path.
  void WriteFilterFile(const std::string& text) {
    parms_->bFilterErrors = true;
    parms_->strFilterErrorFilePath = log_folder_.path();
    std::ofstream(log_folder_ / "FilterError.ini", std::ios::binary) << text;
  }
};

TEST_P(FrameConformance, NotStartedFailsWithoutAnExchange) {
  // Dropping the controller must stop the call before any exchange, which the empty call list
  // proves.
  NotStarted();
  ExpectEntryFailure(row().make()(), kNotStartedCode, kNotStartedText);
  EXPECT_TRUE(control_->calls.empty());
}

TEST_P(FrameConformance, LoginRequirement) {
  // Without LogIn, classes under either required rule reject the call; any other rule sends
  // exactly one request, and with no answer scripted its result goes unchecked.
  const Outcome o = row().make()();
  if (d().login == LoginRule::kRequired || d().login == LoginRule::kRequiredAfterLocalAnswer) {
    ExpectEntryFailure(o, kNotLoggedInCode, kNotLoggedInText);
    EXPECT_TRUE(control_->calls.empty());
  } else {
    // No login needed: the request goes out (and finds no answer).
    EXPECT_EQ(control_->calls.size(), 1u);
  }
}

TEST_P(FrameConformance, ClosedLinkAndOfflineSendNothing) {
  LogIn();
  // A closed link must be refused at entry, with no packet sent.
  control_->CloseLink();
  ExpectEntryFailure(row().make()(), kClosedCode, kClosedText);
  EXPECT_TRUE(control_->calls.empty());

  // Only rows whose offline rule is kFail go on to the offline case.
  if (d().offline != OfflineRule::kFail) return;
  // still_connected lets the call past the closed-link check, so the offline flag alone is what
  // must stop it.
  control_->still_connected = true;
  control_->offline = true;
  const Outcome o = row().make()();
  EXPECT_EQ(o.result, Failure());
  EXPECT_EQ(o.code, kOfflineCode);
  EXPECT_EQ(o.text, kOfflineText);
  // Only the last line is checked, because the closed-link failure above may already have logged
  // its own line.
  EXPECT_EQ(ErrorLines().back(), ErrorLine(kOfflineCode, kOfflineText));
  EXPECT_TRUE(control_->calls.empty());
}

TEST_P(FrameConformance, SuccessSendsTheRequestHeader) {
  LogIn();
  AnswerSuccess();
  const Outcome o = row().make()();
  EXPECT_EQ(o.result, row().success);
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(ErrorLines().empty());
  ASSERT_EQ(control_->calls.size(), 1u);
  const auto& call = control_->calls[0];
  EXPECT_EQ(call.retrying, Retrying());
  if (Retrying()) {
    // may_resend is checked only for the retrying exchange, the one that carries it.
    EXPECT_EQ(call.may_resend, d().may_resend);
  }
  EXPECT_EQ(call.packet_type, d().row->exchange_type);
  EXPECT_EQ(call.timeout_type, d().row->timeout_index);
  // The PIN entry device answers in the TCP/IP mode of a new configuration.
  EXPECT_EQ(call.tallomax, d().pinpad == PinPadRule::kTrueInTcpMode);
  EXPECT_EQ(call.header.packet_type, d().row->header_type);
  EXPECT_EQ(call.header.direction, 0);
  EXPECT_EQ(call.header.attempt, 1);
  EXPECT_EQ(call.header.error_code, 0);
  // With kCaller the ids come from the row, as passed in the call; otherwise the header carries
  // the LogIn defaults M100 and C7.
  const bool callers = d().ids == HeaderIds::kCaller;
  EXPECT_EQ(call.header.merchant_id, callers ? row().merchant_id : "M100");
  EXPECT_EQ(call.header.client_id, callers ? row().client_id : "C7");
  EXPECT_EQ(call.payload, row().sent_payload);
  // For example "M200,C9,7Q4K" is 12 characters, so the header must state 12.
  EXPECT_EQ(call.header.payload_length, static_cast<int32_t>(row().sent_payload.size()));
  // An empty payload: the header alone goes out.
  if (row().sent_payload.empty()) {
    // The header text ends in a comma, as AnswerHeader's format does, and nothing follows it.
    EXPECT_EQ(call.packet.back(), ',');
  }
}

TEST_P(FrameConformance, AnswerOfAnotherTypeIsUnexpected) {
  LogIn();
  if (Retrying())
    RetryAnswer(d().row->header_type + 1, row().answer);
  else
    Answer(d().row->header_type + 1, row().answer);
  ExpectFailure(row().make()(), kUnexpectedCode, kUnexpectedText);
}

TEST_P(FrameConformance, ExchangeFailures) {
  LogIn();
  if (Retrying()) {
    // Retrying script: the first call meets a failure entry whose code and text the class must
    // pass through; the second meets the offline entry.
    RetryFailure(30020, "Timed out waiting for response");
    ExpectFailure(row().make()(), 30020, "Timed out waiting for response");
    RetryOffline();
    // make() again gives a fresh request, so its code and text start clean.
    const Outcome o = row().make()();
    if (d().offline_answer_after_exchange) {
      // The class's offline answer, not 30095; a success without an error
      // line.
      EXPECT_EQ(o.result, row().offline_result);
      EXPECT_NE(o.code, kOfflineCode);
      if (o.result != Failure()) {
        // The one expected line is the timeout from the first call; the offline answer must add
        // none.
        EXPECT_EQ(ErrorLines().size(), 1u);
      }
      return;
    }
    EXPECT_EQ(o.result, Failure());
    EXPECT_EQ(o.code, kOfflineCode);
    EXPECT_EQ(o.text, kOfflineText);
    return;
  }
  // A failed single exchange hands the controller's code and text straight back to the caller.
  AnswerFailure(30020, "Timed out waiting for response");
  ExpectFailure(row().make()(), 30020, "Timed out waiting for response");
}

TEST_P(FrameConformance, SingleExchangeChecksTheAnswerHeader) {
  if (Retrying()) GTEST_SKIP() << "the retrying exchange checks the header itself";
  LogIn();
  struct Case {
    const char* why;
    std::string header, payload;
    bool filter;
    int32_t code;
    std::string text;
  } cases[] = {
      {"an error packet, unfiltered", AnswerHeader(7, 8, 12345), "Declined", false, 12345,
       "Declined"},
      {"an error packet, filtered: a server error", AnswerHeader(7, 8, 12345), "Declined", true,
       99999, "Refused by the server"},
      {"the switch closed the link", AnswerHeader(18), "", false, kClosedCode, kClosedText},
      {"too few header values", "4.5,0,o,P,", "", false, 30017,
       "Invalid number of field in Quorvane header packet - 5"},
      {"a header that does not split", "4.5,\"0,o,P,1,0,,,", "", false, 30018,
       "Error breaking out Quorvane header packet - 4.5,\"0,o,P,1,0,,,"},
  };
  // The switch answers a request of its closing type with that type.
  const bool closing_request = d().row->header_type == 18;
  // Written once; each case then sets bFilterErrors itself, so only the filtered case reads this
  // file.
  WriteFilterFile(
      "[ALTERNATE MESSAGES]\r\n123=Refused by the server\r\n"
      "[SERVER ERRORS]\r\nList1=[12345]\r\n");
  // Counts the cases expected to log, so the total check at the end shows that a successful case
  // logs nothing.
  size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->bFilterErrors = c.filter;
    // For a request of the closing type, the closed-link header is its normal answer and must give
    // the row's success.
    if (closing_request && c.code == kClosedCode) {
      AnswerRaw(c.header, c.payload);
      EXPECT_EQ(row().make()().result, row().success);
      continue;
    }
    ++failures;
    AnswerRaw(c.header, c.payload);
    const Outcome o = row().make()();
    EXPECT_EQ(o.result, Failure());
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
  // The answers are consumed in case order, one for each call, so the log grows by exactly one
  // line per failing case.
  EXPECT_EQ(ErrorLines().size(), failures);
}

TEST_P(FrameConformance, SuccessKeepsTheLastFailure) {
  LogIn();
  // One Caller, so both calls use the same request object.
  const Caller call = row().make();
  control_->CloseLink();
  // Fails on the closed link and sets the closed-link code and text.
  call();
  control_->still_connected = true;
  AnswerSuccess();
  const Outcome o = call();
  EXPECT_EQ(o.result, row().success);
  // The success leaves the earlier closed-link code and text in place rather than clearing them.
  EXPECT_EQ(o.code, kClosedCode);
  EXPECT_EQ(o.text, kClosedText);
  // The only possible line is the entry failure of the first call, logged only by classes that log
  // entry failures.
  EXPECT_EQ(ErrorLines().size(), d().log_entry_failures ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(RequestClasses, FrameConformance, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The table names every method once: a second row would never be found.
TEST(RequestClassTable, RowsAreUniqueAndComplete) {
  for (size_t i = 0; i < std::size(kRequestClasses); ++i) {
    const RequestClassRow& a = kRequestClasses[i];
    // A no-exchange row must have header type 0 and a negative timeout index, and any other row
    // must have neither.
    EXPECT_EQ(a.form == FrameForm::kNoExchange, a.header_type == 0) << a.class_name;
    EXPECT_EQ(a.form == FrameForm::kNoExchange, a.timeout_index < 0) << a.class_name;
    // Compares each pair once; a repeated class and method pair would leave the second row
    // unreachable.
    for (size_t j = i + 1; j < std::size(kRequestClasses); ++j)
      EXPECT_FALSE(a.class_name == kRequestClasses[j].class_name &&
                   a.method == kRequestClasses[j].method)
          << a.class_name << "." << a.method;
  }
}

}  // namespace
}  // namespace qvclient::testing
