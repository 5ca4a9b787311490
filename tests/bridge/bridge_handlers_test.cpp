// The bridge's requests in process: the program on its loop with the add-in
// double (or no add-in), a test endpoint as the till. Each case checks the
// double's transcript and what the till receives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "addin/settings/tms_call_testing.h"
#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_program.h"

namespace halcyra {
namespace {

using platform::Deadline;
using platform::Millis;

// Name of the recording endpoint that plays the till, and the default sender of Request, so the
// bridge's answers come back to till_.
constexpr char kTill[] = "till";
// Prints are checked with rfind(header + title, 0) == 0, a prefix test; each header is 41
// characters, and the two differ only in their first two.
const std::string kReceiptHeader = "01" + std::string(38, '0') + "\n";
const std::string kReportHeader = "02" + std::string(38, '0') + "\n";

// A loopback address of this test process's own for the print port, so
// that tests running at once do not share port 9100.
std::string PrintAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.1." + std::to_string(pid / 250 % 250) + "." + std::to_string(pid % 250 + 1);
}

// One message the till got, kept as code and bytes; Until checks the sender before dropping it.
struct Received {
  uint32_t code;
  std::string text;
};

class BridgeHandlersTest : public ::testing::Test {
 protected:
  // program_ stays null when StartBridge fails an assertion before creating it, so Close is called
  // only on a bridge that was made.
  ~BridgeHandlersTest() override {
    if (program_ != nullptr) program_->Close();
  }

  // Starts the bridge with `extra` settings inside the root element.
  void StartBridge(const std::string& library = MERVASCO_CREDITCARD_DOUBLE_PATH,
                   const std::string& extra = "") {
    // A fatal ASSERT here returns from StartBridge only; tests then go on with a null program_.
    // The till endpoint must exist before any request so that answers can reach it.
    ASSERT_TRUE(till_.status().ok());
    // Rewritten on each start; `extra` lands just before </CONFIG>, which is how the SECURITY
    // cases add their rules.
    testsupport::WriteText(folder_ / "config.xml",
                           "<CONFIG><MERCHANT><NAME>Corner Shop</NAME><ADDRESS1>1 High "
                           "St</ADDRESS1><PHONE>0113</PHONE></MERCHANT>"
                           "<REPORTS><REPORTDIR>" +
                               reports_ + "</REPORTDIR></REPORTS><ADDIN><LIBRARY>" + library +
                               "</LIBRARY></ADDIN><PRINTPORT><ADDRESS>" + PrintAddress() +
                               "</ADDRESS></PRINTPORT>" + extra + "</CONFIG>");
    // The line sink may be called off the test thread, hence mutex_ here and in Lines(), which
    // returns a copy taken under the same lock.
    program_ = std::make_unique<BridgeProgram>(
        bridgetesting::InProcessOptions(folder_.path(), [this](const std::string& line) {
          const std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(line);
        }));
    ASSERT_EQ(program_->Start(), 0);
  }
  void Script(const std::string& text) { env_.Script(text); }
  std::vector<std::string> Transcript() {
    std::vector<std::string> lines;
    std::string text = testsupport::ReadText(transcript_path_);
    // Splits on '\n' without keeping an empty last piece: "a\nb\n" gives {"a","b"}, "a\nb" gives
    // the same, and an empty file gives no lines.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // Sends a request as `from`; the bridge answers 0 at once.
  void Request(uint32_t code, const std::string& text, const std::string& from = kTill) {
    // The 0 checked here is only the bridge's immediate reply; the result itself reaches the till
    // later, as a message of its own.
    auto answer =
        platform::SendCopyData(kBridgeCaption, code, text, from, Deadline::In(Millis(5000)));
    ASSERT_TRUE(answer.ok()) << answer.status().ToString();
    EXPECT_EQ(*answer, 0);
  }
  // Runs the bridge's loop until the till holds `count` messages.
  std::vector<Received> Until(size_t count) {
    // Runs the bridge's loop on this thread for up to 20 s, then returns every message so far, not
    // just `count`, so the tests' size checks also catch extra messages.
    program_->loop().RunUntil([&] { return till_.Messages().size() >= count; },
                              Deadline::In(Millis(20000)));
    std::vector<Received> received;
    for (const platform::CopyData& message : till_.Messages()) {
      EXPECT_EQ(message.sender, kBridgeCaption);
      received.push_back({message.code, message.bytes});
    }
    return received;
  }
  // Runs the loop until every posted request has run.
  void Settle() {
    bool done = false;
    // The marker is posted behind whatever is already queued, so once it has run, the earlier
    // posts have run too.
    program_->loop().Post([&] { done = true; });
    program_->loop().RunUntil([&] { return done; }, Deadline::In(Millis(20000)));
  }
  // Answers carry a trailing NUL byte, so expected texts must include it.
  static std::string Result(const std::string& text) { return text + '\0'; }
  std::vector<std::string> Lines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // env_ must be declared before the references below, because members are initialised in
  // declaration order and these bind to its fields.
  bridgetesting::DoubleEnvironment env_{"bridge"};
  const testsupport::TempFolder& folder_ = env_.folder;
  const testsupport::TempFolder& runtime_ = env_.runtime;
  const std::string& reports_ = env_.reports;
  const std::string& transcript_path_ = env_.transcript_path;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // program_ is declared last, so it is destroyed before till_; its Close in the destructor runs
  // before either.
  testsupport::RecordingEndpoint till_{kTill};
  std::unique_ptr<BridgeProgram> program_;
};

// A negative amount becomes type=1 with amount 250. Fields 4, 6 and 7 (42, 7, 3) form the till
// part "7|3|00000042". Both receipts come before the result.
TEST_F(BridgeHandlersTest, ARefundKeepsItsNumbersAndItsReceiptsComeBeforeItsResult) {
  StartBridge();
  Script("fixed=1\n");
  Request(1, "1|-250|x|42|y|7|3");
  std::vector<Received> got = Until(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, kPrintMessageCode);
  EXPECT_EQ(got[0].text.rfind(kReceiptHeader + "MERCHANT COPY", 0), 0u) << got[0].text;
  EXPECT_EQ(got[1].text.rfind(kReceiptHeader + "CUSTOMER COPY", 0), 0u) << got[1].text;
  EXPECT_EQ(got[2].code, kResultMessageCode);
  EXPECT_EQ(got[2].text, Result("1|250|0|0"));
  EXPECT_EQ(Transcript(),
            std::vector<std::string>{"TTransactionHook.Process type=1 amount=250 "
                                     "till=Corner Shop|1 High St|||0113|7|3|00000042"});

  // The kept till and store numbers, and the script's cash.
  Script("fixed=1\ncashback=500\n");
  // The request has no fields 6 and 7, yet the transcript still shows 7|3. The script's cashback
  // comes back as the third field of the result, "1|1000|500|0".
  Request(1, "1|1000|x|5");
  got = Until(6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[5].text, Result("1|1000|500|0"));
  EXPECT_EQ(
      Transcript().back(),
      "TTransactionHook.Process type=0 amount=1000 till=Corner Shop|1 High St|||0113|7|3|00000005");
}

// A report, unlike a sale, is answered first and its print follows. The print port starts with the
// first report.
TEST_F(BridgeHandlersTest, ReportsAnswerTheHooksOutcomeAndTheirFileFollows) {
  StartBridge();
  Request(2, "2|1");
  std::vector<Received> got = Until(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, Result("1|0|0|0"));
  EXPECT_EQ(got[1].code, kPrintMessageCode);
  EXPECT_EQ(got[1].text.rfind(kReportHeader + "X REPORT", 0), 0u) << got[1].text;
  ASSERT_NE(program_->print_server(), nullptr) << "a report starts the print port";
  EXPECT_TRUE(program_->print_server()->Running());

  // The report type of each form of field 1 (the files of one second share
  // a name, so only the answers are counted here).
  struct Case {
    std::string text;
    int type;
  };
  // Only "|7|-4" gives type 1 here; "2|1" above also leads to an X report. The till part stays the
  // default 1|1|00000001, since no sale has set one.
  const Case cases[] = {{"2|0", 0}, {"2|x", 0}, {"2|", 0}, {"2", 0}, {"|7|-4", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Request(2, c.text);
    Settle();
    EXPECT_EQ(Transcript().back(),
              "TReportHook.Process till=Corner Shop|1 High St|||0113|1|1|00000001 type=" +
                  std::to_string(c.type));
  }
  // With the report hook scripted to return false, the answer's first field is 0.
  Script("false=TReportHook\n");
  Request(2, "2|1");
  Settle();
  std::vector<std::string> results;
  for (const platform::CopyData& message : till_.Messages())
    if (message.code == kResultMessageCode) results.push_back(message.bytes);
  // Seven results: the first report, the five cases and the failed one.
  ASSERT_EQ(results.size(), 7u);
  EXPECT_EQ(results.back(), Result("0|0|0|0"));
}

TEST_F(BridgeHandlersTest, AReprintSendsEachReceiptOnceThenItsAnswer) {
  StartBridge();
  Script("fixed=1\n");
  Request(1, "1|500");
  // The first three messages are the sale's, so the reprint's start at index 3.
  ASSERT_EQ(Until(3).size(), 3u);
  Request(3, "3");
  std::vector<Received> got = Until(6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[3].text.rfind(kReceiptHeader + "MERCHANT COPY", 0), 0u);
  EXPECT_EQ(got[4].text.rfind(kReceiptHeader + "CUSTOMER COPY", 0), 0u);
  EXPECT_EQ(got[5].text, Result("1|0|0|0"));
  // Nothing forwarded twice by the forwarding thread.
  Settle();
  // A seventh message within a second would mean a receipt or answer was sent twice.
  EXPECT_FALSE(till_.WaitForMessages(7, std::chrono::seconds(1)));
}

TEST_F(BridgeHandlersTest, TasksAndUnknownCodesAnswerNothingAndAFailedCallIsStillAnswered) {
  StartBridge();
  // Codes 4, 5 and 6 send nothing to the till. Only the marker file written by the TMS script
  // shows that code 5 ran, so the loop is settled on every poll.
  ccaddin::fakes::InstallTmsScript(folder_.path());
  Request(4, "");
  Request(5, "");
  Request(6, "1|500");
  EXPECT_TRUE(platform::PumpUntil(
      [&] {
        Settle();
        return std::filesystem::exists(folder_ / ccaddin::fakes::kTmsCallMarker);
      },
      Deadline::In(Millis(10000))))
      << "code 5 ran the TMS call's script";
  // A hook that fails yields a single message: the result with success 0 and the amount kept, and
  // no receipts.
  Script("fail=TTransactionHook\n");
  Request(1, "1|500");
  const std::vector<Received> got = Until(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, Result("0|500|0|0"));
  // The one transcript line is the failed sale; codes 4, 5 and 6 left none.
  EXPECT_EQ(Transcript().size(), 1u) << "code 6 ran nothing";
}

TEST_F(BridgeHandlersTest, WithoutTheAddinEveryRequestIsStillAnswered) {
  // With the library missing, each request still gets exactly one result with success 0; only the
  // sale echoes its amount.
  StartBridge(folder_ / "libMissing.so");
  Request(1, "1|500");
  Request(2, "2|1");
  Request(3, "3");
  const std::vector<Received> got = Until(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, Result("0|500|0|0"));
  EXPECT_EQ(got[1].text, Result("0|0|0|0"));
  EXPECT_EQ(got[2].text, Result("0|0|0|0"));
}

TEST_F(BridgeHandlersTest, ARequestSentDuringASaleIsAnsweredAtOnceAndRunsAfterIt) {
  StartBridge();
  const std::string release = folder_ / "release";
  Script("fixed=1\nhold=" + release + "\n");
  Request(1, "1|100");
  // The second thread waits until the first sale's call is in the transcript, so its request
  // arrives while the loop is held in that call; Request still sees its 0 at once.
  std::thread second([&] {
    // The bridge is held in the first sale's call.
    while (Transcript().empty()) std::this_thread::yield();
    Request(1, "1|200");
    testsupport::WriteText(release, "");
  });
  // Until runs the loop on the main thread, which is where the held call runs and ends once
  // `release` is written.
  std::vector<Received> got = Until(6);
  second.join();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2].text, Result("1|100|0|0"));
  EXPECT_EQ(got[5].text, Result("1|200|0|0"));
}

TEST_F(BridgeHandlersTest, ACloseDuringASaleRunsAfterItsAnswer) {
  StartBridge();
  const std::string release = folder_ / "release";
  Script("fixed=1\nhold=" + release + "\n");
  Request(1, "1|100");
  std::thread closer([&] {
    while (Transcript().empty()) std::this_thread::yield();
    // The close is posted while the sale is held. Run returns only after the sale's two receipts
    // and its result, three messages in all.
    program_->PostClose();
    testsupport::WriteText(release, "");
  });
  EXPECT_EQ(program_->Run(), 0);
  closer.join();
  EXPECT_TRUE(program_->Closed());
  const std::vector<platform::CopyData> got = till_.Messages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].bytes, Result("1|100|0|0"));
  EXPECT_FALSE(platform::FindEndpoint(kBridgeCaption)) << "the endpoint is closed";
}

// What the close on a signal does with the requests it takes from the
// queue: none of them runs, and each is answered as one the add-in could
// not run (the tasks have no answer).
TEST_F(BridgeHandlersTest, RequestsTheCloseTakesNeverRunAndAreAnsweredAsFailed) {
  StartBridge();
  Script("fixed=1\n");
  for (const auto& [code, text] : std::vector<std::pair<uint32_t, std::string>>{
           {1, "1|-250|x|42"}, {2, "2|1"}, {3, "3"}, {4, "4"}, {5, "5"}, {1, "1|700"}})
    Request(code, text);
  // BeginClose hands back every queued request without running it. Each keeps its sender and the
  // effective uid of the sending process.
  const std::vector<TillRequest> taken = program_->dialog().BeginClose([] {});
  ASSERT_EQ(taken.size(), 6u);
  for (const TillRequest& request : taken) {
    EXPECT_EQ(request.sender, kTill);
    EXPECT_EQ(request.uid, ::geteuid());
    program_->dialog().AnswerUnrun(request, Millis(5000));
  }
  Settle();
  EXPECT_TRUE(Transcript().empty()) << "no request started";
  std::vector<std::string> answers;
  for (const platform::CopyData& message : till_.Messages()) {
    EXPECT_EQ(message.code, kResultMessageCode);
    answers.push_back(message.bytes);
  }
  // Only four answers for six requests: codes 4 and 5 get none. The refund of -250 is answered
  // with 250, and every answer has success 0.
  EXPECT_EQ(answers, (std::vector<std::string>{Result("0|250|0|0"), Result("0|0|0|0"),
                                               Result("0|0|0|0"), Result("0|700|0|0")}));

  // One that comes later is kept for the close, which is told of it.
  std::atomic<int> told{0};
  // After BeginClose, a new request is queued rather than run, and the callback has already run by
  // the time Request has its 0.
  program_->dialog().BeginClose([&told] { ++told; });
  Request(1, "1|900");
  EXPECT_EQ(told, 1);
  ASSERT_EQ(program_->dialog().TakeQueued().size(), 1u);
  Settle();
  EXPECT_TRUE(Transcript().empty());
}

TEST_F(BridgeHandlersTest, TestButtonsUseTheEditValuesAndAnswerTheKeptTill) {
  StartBridge();
  Script("fixed=1\n");
  // The edited name is used for the test sale without being written to config.xml, as the last
  // check shows.
  program_->dialog().Texts().merchant_name = "Edited";
  program_->dialog().OnButton(DialogButton::kTestSale);
  Settle();
  // With no request served yet, the default till 1|1|00123456 is used and no answer is sent
  // anywhere.
  EXPECT_EQ(till_.Messages().size(), 0u) << "no till before the first request";
  EXPECT_EQ(Transcript().back(),
            "TTransactionHook.Process type=0 amount=100 till=Edited|1 High St|||0113|1|1|00123456");
  // Code 4 answers nothing but makes "till" the kept till, so the report button's answer reaches
  // till_.
  Request(4, "");
  Settle();
  program_->dialog().OnButton(DialogButton::kTestReport);
  const std::vector<Received> got = Until(2);
  EXPECT_EQ(got[0].text, Result("1|0|0|0"));
  EXPECT_NE(Transcript().back().find("type=1"), std::string::npos) << "the button's report is X";
  EXPECT_EQ(testsupport::ReadText(folder_ / "config.xml").find("Edited"), std::string::npos);
}

TEST_F(BridgeHandlersTest, AUserOutsideTheAllowedIdsIsRefusedWithoutWorkOrAnswer) {
  // Only another user's id is allowed: our own messages are refused.
  StartBridge(
      MERVASCO_CREDITCARD_DOUBLE_PATH,
      "<SECURITY><ALLOWUID>" + std::to_string(::geteuid() + 4242) + "</ALLOWUID></SECURITY>");
  Script("fixed=1\n");
  auto answer =
      platform::SendCopyData(kBridgeCaption, 1, "1|500", kTill, Deadline::In(Millis(5000)));
  EXPECT_FALSE(answer.ok());
  Settle();
  EXPECT_TRUE(Transcript().empty());
  EXPECT_TRUE(till_.Messages().empty());
  const auto refused = [this] {
    for (const std::string& line : Lines())
      if (line.find("refused a message from uid") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(platform::PumpUntil(refused, Deadline::In(Millis(5000))))
      << "a diagnostic names the refused peer";
}

// A sale, report or reprint from a till that no endpoint of its user
// serves would run with no way to answer it: it is refused and runs
// nothing, and the kept till stays where it was.
TEST_F(BridgeHandlersTest, ARequestWhoseAnswerCannotReachItsTillRunsNothing) {
  StartBridge();
  Script("fixed=1\n");
  Request(1, "1|100");
  ASSERT_EQ(Until(3).size(), 3u);
  const size_t ran = Transcript().size();
  // "gone" has no endpoint, so each of these three is refused before running and logs one line
  // that begins with `refused`.
  Request(1, "1|500", "gone");
  Request(2, "2|1", "gone");
  Request(3, "3", "gone");
  Settle();
  EXPECT_EQ(Transcript().size(), ran) << "the add-in ran nothing";
  const std::string refused = "refused a request from \"gone\" of uid " +
                              std::to_string(::geteuid()) +
                              " (its answer cannot reach it: no endpoint gone";
  size_t lines = 0;
  for (const std::string& line : Lines()) lines += line.rfind(refused, 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, 3u);
  program_->dialog().OnButton(DialogButton::kTestSale);
  // Six messages: the first sale's three and the button sale's three, the button sale sent to
  // "till", the last till served.
  EXPECT_EQ(Until(6).back().text, Result("1|100|0|0")) << "the kept till is still the last served";
}

TEST_F(BridgeHandlersTest, AnotherTillNameIsRefusedWithoutWorkOrAnswer) {
  // Only the till named "till" is allowed. "other" gets neither work nor an answer, and the
  // refusal is the last logged line.
  StartBridge(MERVASCO_CREDITCARD_DOUBLE_PATH, "<SECURITY><TILL>till</TILL></SECURITY>");
  testsupport::RecordingEndpoint other{"other"};
  Script("fixed=1\n");
  Request(1, "1|500", "other");
  Settle();
  EXPECT_TRUE(Transcript().empty());
  EXPECT_TRUE(other.Messages().empty());
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "refused a request from \"other\" (not a configured till)");
  Request(1, "1|500");
  EXPECT_EQ(Until(3).back().text, Result("1|500|0|0"));
}

}  // namespace
}  // namespace halcyra
