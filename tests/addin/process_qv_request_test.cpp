// The add-in's payment-client driver against the real payment client and
// the simulated switch and PIN pad: each member's success and failure, the
// link rule on real failures of the link, the forced-offline retry of the
// connect, and the follow-ups of the card enquiry and the authorisation.
#include "addin/core/process_qv_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "payment_client/record/payload/payload_testing.h"
#include "platform/clock.h"
#include "tests/addin/addin_session_testing.h"

namespace ccaddin::testing {
namespace {

using R = TProcessQvRequest;

// A valid-looking card number used both as the PAN the driver sends in keyed enquiries and as the
// number in the switch's scripted enquiry answers; the tests only need it to be non-empty.
constexpr const char* kEnquiryPan = "4539618207354916";

// Adds one driver to the session fixture. Every step of a test shares it, so its error text
// carries over from one call to the next, and several tests check exactly that.
class DriverTest : public AddinSessionTest {
 protected:
  R driver_;
};

// Chooses which scripted peer gets a row's request and its two answers: the switch script or the
// PIN pad script.
enum class Peer { kSwitch, kPinPad };

// One member: its request and happy answer, the status of a switch error
// packet answering it next, and whether that failure keeps the text.
struct Row {
  // Used as the trace label and inside the error packet's text "Refused: <name>", so the failure
  // check is tied to its own row.
  std::string name;
  Peer peer;
  // The request code the peer expects; the happy answer is sent back under the same code.
  std::string code;
  std::string answer;
  // Called twice per row: first it meets the happy answer, then the error packet queued right
  // behind it.
  std::function<int32_t(R&)> call;
  // The status expected from the second call. It is kUnexpected for the fuel balance and the
  // confirm rows and kFailed for all the others.
  int32_t failed;
};

TEST_F(DriverTest, EveryMemberSucceedsAndAnErrorPacketFails) {
  // ProcessReportRequest writes report.csv into this folder, so the folder must exist before that
  // row runs; its file is checked after the loop.
  const std::string report_folder = dir_ / "reports";
  std::filesystem::create_directory(report_folder);
  // The transaction row captures this by value and copies it again on every call, so the second
  // call gets a fresh record.
  const QVClientTransInfo sale = SwipedSale();
  const std::vector<Row> rows = {
      {"ProcessCardEnquiry", Peer::kSwitch, "C",
       "1,0," + std::string(kEnquiryPan) + ",2812,,,C,VISA,,826,,0,,,,,K,,,,",
       [](R& d) {
         QVClientCardEnquiry enquiry;
         return d.ProcessCardEnquiry(enquiry, QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                                     QVCARDENQUIRY_DE_DIPPED);
       },
       R::kFailed},
      {"ProcessStartTransaction", Peer::kPinPad, sim::kStartTransactionCode, "A,15",
       [](R& d) {
         QVClientStartTransaction start;
         return d.ProcessStartTransaction(start, "826", 1500, 0, 0, QVTRANSINFO_TT_SALE, "Shop",
                                          "High St", "en", "VeriFone VX810", true, true, true,
                                          true);
       },
       R::kFailed},
      {"ProcessDccEnquiry", Peer::kSwitch, "N",
       "978,2,0.8642,1157,S,,Disclaimer,Euro,TX1,Narrative,3.5:ECB",
       [this](R& d) {
         QVClientDccEnquiry dcc;
         dcc.strTrackData = card_.track2;
         dcc.strCardNumber = card_.pan;
         dcc.lDataEntry = QVDCCENQUIRY_DE_SWIPED;
         dcc.strDccCurrencyCode = "826";
         dcc.strDccAmount = "1500";
         dcc.lTransactionType = QVDCCENQUIRY_TT_SALE;
         return d.ProcessDccEnquiry(dcc);
       },
       R::kFailed},
      {"ProcessTransaction", Peer::kSwitch, "A", AuthAnswer(5501),
       [sale](R& d) {
         QVClientTransaction transaction;
         QVClientTransInfo record = sale;
         return d.ProcessTransaction(transaction, record);
       },
       R::kFailed},
      {"ProcessFuelBalanceEnquiry", Peer::kSwitch, "g", "A,2500,,,,123",
       [](R& d) {
         QVClientFuelCardBalance balance;
         return d.ProcessFuelBalanceEnquiry(balance, "7002591836470219", "826");
       },
       R::kUnexpected},
      {"ProcessReceiptInfo", Peer::kSwitch, "z",
       qvclient::testing::NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, "A"}}),
       [](R& d) {
         QVClientReceiptInfo info;
         QVClientTransInfo record;
         return d.ProcessReceiptInfo(info, record, kClient, -1);
       },
       R::kFailed},
      {"ProcessCloseBatchRequest", Peer::kSwitch, "B", "12,3,4500,1,250,20151124235959,2",
       [](R& d) {
         QVClientBatch batch;
         return d.ProcessCloseBatchRequest(batch);
       },
       R::kFailed},
      {"ProcessReportRequest", Peer::kSwitch, "R", "RPT1,0,20151124235959",
       [report_folder](R& d) {
         QVClientReport report;
         return d.ProcessReportRequest(report, report_folder, "report.csv");
       },
       R::kFailed},
      {"ProcessConfirm", Peer::kSwitch, "$", "O,,",
       [](R& d) {
         QVClientConfirmTransaction confirm;
         QVClientTransInfo record;
         return d.ProcessConfirm(confirm, record, kClient, 5501, "A1B2C3",
                                 QVCONFIRMTRANS_CT_AUTHORISE);
       },
       R::kUnexpected},
  };
  // Each row's error packet gets its own code: row i gets 41001 + i, so the ninth row (confirm)
  // gets 41009, and the logout gets 41100.
  constexpr long kFirstCode = 41001;
  // The switch script starts with the login of LoggedIn. The PIN pad requests go to a script of
  // their own, started separately with StartPad.
  SwitchScript script = LoggedIn(), pad_script;
  for (size_t i = 0; i < rows.size(); ++i) {
    SwitchScript& s = rows[i].peer == Peer::kSwitch ? script : pad_script;
    // For every row the peer expects the request twice, answering first with the happy payload and
    // then with an error packet, in row order.
    s.Expect(rows[i].code).Send(rows[i].code, rows[i].answer);
    s.Expect(rows[i].code).Error(kFirstCode + static_cast<long>(i), "Refused: " + rows[i].name);
  }
  // The logout's error first: after its success nothing is logged in.
  script.Expect("o").Error(kFirstCode + 99, "Refused: ProcessLogout").Expect("o").Send("o");
  // The pad's script has to be running before the session starts, so that ProcessStartTransaction
  // finds a PIN pad to answer.
  StartPad({}, pad_script);
  Start(script);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // A success must leave the driver's text untouched. For the first row that text is whatever
    // the session left, possibly empty.
    const std::string before = driver_.strErrorMessage();
    EXPECT_EQ(row.call(driver_), R::kOk) << driver_.strErrorMessage();
    EXPECT_EQ(driver_.strErrorMessage(), before) << "a success leaves the text";
    // The second call meets the error packet; its text must become the driver's text.
    EXPECT_EQ(row.call(driver_), row.failed);
    EXPECT_EQ(driver_.strErrorMessage(), "Refused: " + row.name);
  }
  // Shows that the report row's success really wrote its file, not just that it returned kOk.
  EXPECT_TRUE(std::filesystem::exists(report_folder + "/report.csv")) << "the report is written";
  QVClientLogin login;
  // Unlike the other members, an error packet answering the logout is reported as a link failure
  // (kLinkFailed), though the packet's text is still taken.
  EXPECT_EQ(driver_.ProcessLogout(login), R::kLinkFailed);
  EXPECT_EQ(driver_.strErrorMessage(), "Refused: ProcessLogout");
  // The second logout consumes the scripted success; after it the switch script is finished.
  EXPECT_EQ(driver_.ProcessLogout(login), R::kOk);
  EXPECT_EQ(driver_.Disconnect(session_), R::kOk);
  // Disconnecting again with nothing left to stop still gives kOk.
  EXPECT_EQ(driver_.Disconnect(session_), R::kOk) << "nothing left to stop";
  ExpectScriptRun();
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());
  EXPECT_EQ(pad_.Peer().Mismatches(), std::vector<std::string>{});
  // The batch payload begins "O,". The test's message names this as the batch of both client and
  // merchant.
  EXPECT_EQ(Payloads("B").front().substr(0, 2), "O,") << "the batch of client and merchant";
}

// The link's failures give 2, whatever the member.
TEST_F(DriverTest, LinkFailuresGiveTwo) {
  // Returns the status together with the enquiry object's own error code, so one comparison checks
  // both the driver's mapping and the payment client's code.
  const auto enquiry = [this] {
    QVClientCardEnquiry e;
    const int32_t status = driver_.ProcessCardEnquiry(e, QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                                                      QVCARDENQUIRY_DE_DIPPED);
    return std::make_pair(status, e.lErrorCode());
  };
  // Before the session is started.
  EXPECT_EQ(enquiry(), std::make_pair(R::kLinkFailed, 30003));
  QVClientTransaction transaction;
  QVClientTransInfo record = SwipedSale();
  EXPECT_EQ(driver_.ProcessTransaction(transaction, record), R::kLinkFailed);
  EXPECT_EQ(transaction.lErrorCode(), 30003);
  // On a failure the driver copies the transaction object's text as its own.
  EXPECT_EQ(driver_.strErrorMessage(), transaction.strErrorMessage());

  // Started, not logged in.
  Start(SwitchScript().Login(kPassword).Expect("C").Drop().Expect("C").Silence(), false);
  // Started but not logged in gives 30006. This call uses none of the script's enquiry steps.
  EXPECT_EQ(enquiry(), std::make_pair(R::kLinkFailed, 30006));
  QVClientLogin login;
  ASSERT_EQ(driver_.ProcessLogin(login, kMerchant, kClient, kPassword), R::kOk)
      << driver_.strErrorMessage();

  // The switch drops the link while the enquiry waits.
  EXPECT_EQ(enquiry(), std::make_pair(R::kLinkFailed, 30001));
  EXPECT_FALSE(driver_.strErrorMessage().empty());
}

// A peer that does not answer: the wait ends at its time-out, which the
// fake clock runs through at once. (The payment client reports a silent
// switch as its closed link, 30001; a silent PIN pad as the time-out.)
TEST_F(DriverTest, ASilentPeerTimesOutUnderTheFakeClock) {
  sim::PinPadOptions pad;
  // The pad never answers the start-transaction request, so the payment client's wait for it ends
  // by time-out.
  pad.faults[sim::kStartTransactionCode] = {sim::PinPadFault::kSilence};
  StartPad(pad);
  Start(LoggedIn().Expect("z").Silence());
  // From here on, time-outs pass at once instead of in real time.
  platform::ScopedFakeClock clock;
  QVClientStartTransaction start;
  EXPECT_EQ(driver_.ProcessStartTransaction(start, "826", 1500, 0, 0, QVTRANSINFO_TT_SALE, "Shop",
                                            "High St", "en", "", true, true, true, true),
            R::kLinkFailed);
  // 30056 is the pad's time-out code. The log is printed on failure to show what the client saw.
  EXPECT_EQ(start.lErrorCode(), 30056) << Log();
  EXPECT_EQ(driver_.strErrorMessage(), start.strErrorMessage());
  QVClientReceiptInfo info;
  QVClientTransInfo record;
  // The switch ignores the receipt-information request; the client reports this as 30001, a closed
  // link, not as a time-out.
  EXPECT_EQ(driver_.ProcessReceiptInfo(info, record, kClient, 5501), R::kLinkFailed);
  EXPECT_EQ(info.lErrorCode(), 30001);
  EXPECT_NE(Log().find("Error Code=30056"), std::string::npos);
}

// 10200 is a failure of the link for the authorisation only.
TEST_F(DriverTest, ErrorTenTwoHundred) {
  Start(LoggedIn()
            .Expect("A")
            .Error(10200, "Acquirer unavailable")
            .Expect("C")
            .Error(10200, "Acquirer unavailable"));
  QVClientTransaction transaction;
  QVClientTransInfo record = SwipedSale();
  // For the authorisation, 10200 counts as a link failure, and the packet's text still becomes the
  // driver's text.
  EXPECT_EQ(driver_.ProcessTransaction(transaction, record), R::kLinkFailed);
  EXPECT_EQ(driver_.strErrorMessage(), "Acquirer unavailable");
  QVClientCardEnquiry enquiry;
  // The same 10200 answering a card enquiry is an ordinary failure, kFailed.
  EXPECT_EQ(driver_.ProcessCardEnquiry(enquiry, QVCARDENQUIRY_TM_CUSTOMERPRESENT, kEnquiryPan, "",
                                       QVCARDENQUIRY_DE_DIPPED),
            R::kFailed);
  ExpectScriptRun();
}

TEST_F(DriverTest, ConnectWithItsForcedOfflineRetry) {
  // Each case sets the switch, offline working and key handling, then gives the expected status,
  // online flag and error text of one Connect.
  struct Case {
    const char* what;
    bool switch_up;
    bool offline;
    bool key_file;
    // All three refusals come in one case, one for each of addresses 1, 2 and 3, so the first
    // start of the session cannot succeed anywhere.
    bool refuse_keys;  // every session key refused on every address
    int32_t status;
    // std::nullopt means the flag must stay at its default, false.
    std::optional<bool> online;  // none: left as it was
    bool text;                   // the session's text taken
  } cases[] = {
      {"switch up", true, false, true, false, R::kOk, true, false},
      {"switch down, offline working", false, true, true, false, R::kOk, false, false},
      {"switch down, no offline working", false, false, true, false, R::kLinkFailed, std::nullopt,
       true},
      {"unreadable key file", true, false, false, false, R::kKeyFileUnusable, std::nullopt, false},
      {"first start fails, the forced-offline start works", true, true, true, true, R::kOk, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parms_.bOfflineModeEnabled = c.offline;
    // Without encryption the key file is not used. LEVEL2 makes the start depend on the key file
    // and the session-key exchange. It is used both for the unreadable-file case and for the case
    // where every key is refused.
    parms_.lEncryptionType = c.key_file && !c.refuse_keys ? QVPARMS_EC_NONE : QVPARMS_EC_LEVEL2;
    if (!c.key_file) std::filesystem::remove(KeyFilePath());
    SwitchScript script;
    // One "Key not wanted" error for each address that is tried.
    for (int i = 0; c.refuse_keys && i < 3; ++i) script.Expect("s").Error(30123, "Key not wanted");
    // A switch is only started for the cases where it is up. The refusal case listens on three
    // addresses so that every address is tried.
    if (c.switch_up)
      StartSwitch(script, c.refuse_keys ? std::vector<int>{1, 2, 3} : std::vector<int>{1});
    WriteConfigFile();
    CreditCardCommon::Settings().bExternalSwipe = true;

    R driver;
    QVClientSession session;
    QVClientParms parms;
    // In the last case the first start fails on every address, and the driver's retry with offline
    // working forced gives kOk while leaving bConnectedOnline false.
    EXPECT_EQ(driver.Connect(session, parms, dir_.path(), parms_.strConfigFileName), c.status)
        << driver.strErrorMessage();
    if (c.online) {
      EXPECT_EQ(driver.bConnectedOnline(), *c.online);
    } else {
      EXPECT_FALSE(driver.bConnectedOnline()) << "left as it was";
    }
    if (c.text) {
      EXPECT_EQ(driver.strErrorMessage(), session.strErrorMessage());
      EXPECT_FALSE(driver.strErrorMessage().empty());
    } else {
      // The cases that succeed, or fail only on the key file, leave the driver's text empty.
      EXPECT_EQ(driver.strErrorMessage(), "");
    }
    if (c.status == R::kOk) {
      EXPECT_TRUE(parms.bExternalSwipe) << "the add-in's setting wins";
      ASSERT_TRUE(QVClient::State().oParms);
      EXPECT_TRUE(QVClient::State().oParms->bExternalSwipe);
      // lPort1 is compared with the fixture's value to show the parms were loaded from the
      // configuration file just written.
      EXPECT_EQ(QVClient::State().oParms->lPort1, parms_.lPort1) << "read from the file";
    }
    if (c.switch_up && c.refuse_keys) {
      // Waits until the switch has consumed all three refusals before the fixture is torn down.
      EXPECT_TRUE(sw_->WaitScriptDone());
    }
    // One test runs several cases, so the fixture is torn down and set up again by hand. parms_ is
    // reset before SetUp so the next case starts from the defaults.
    TearDown();
    parms_ = QVClientParms();
    SetUp();
  }
}

TEST_F(DriverTest, ConnectedOnlineChangesOnlyWithAStart) {
  StartSwitch(SwitchScript(), {1});
  WriteConfigFile();
  QVClientSession session;
  QVClientParms parms;
  ASSERT_EQ(driver_.Connect(session, parms, dir_.path(), parms_.strConfigFileName), R::kOk);
  // A successful start on an up switch sets the flag true.
  EXPECT_TRUE(driver_.bConnectedOnline());
  EXPECT_EQ(driver_.Disconnect(session), R::kOk);
  // A key file that cannot be read: 3, no retry, nothing changed.
  std::filesystem::remove(KeyFilePath());
  parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
  WriteConfigFile();
  EXPECT_EQ(driver_.Connect(session, parms, dir_.path(), parms_.strConfigFileName),
            R::kKeyFileUnusable);
  // The failed connect did not start a session, so the flag keeps the true from the earlier
  // connect.
  EXPECT_TRUE(driver_.bConnectedOnline());
  // Only the first connect reached the switch: no retry was made after the key-file failure.
  EXPECT_EQ(sw_->Connections(), 1);
}

TEST_F(DriverTest, LoginRefusalsGiveFiveAndLeaveTheText) {
  SwitchScript script;
  // An error packet answering the login gives kLinkFailed and sets the text.
  script.Expect("L").Error(41001, "Login refused today");
  for (const char* refusal : {"R", "D", "P", "M"})
    script.Expect("L").Send("L", std::string(refusal) + ",20150305,140709,0,0,0");
  script.Login(kPassword);
  Start(script, false);
  QVClientLogin login;
  EXPECT_EQ(driver_.ProcessLogin(login, kMerchant, kClient, kPassword), R::kLinkFailed);
  EXPECT_EQ(driver_.strErrorMessage(), "Login refused today");
  for (const QVLOGIN_LOGINRESPONSE refusal :
       {QVLOGIN_LR_INVALIDDATETIME, QVLOGIN_LR_PASSWORDINVALID, QVLOGIN_LR_PASSWORDEXPIRED,
        QVLOGIN_LR_ALREADYLOGGEDIN}) {
    SCOPED_TRACE(refusal);
    // A refusal answer is not an error packet: it gives kLoginRefused and leaves the text
    // unchanged.
    EXPECT_EQ(driver_.ProcessLogin(login, kMerchant, kClient, kPassword), R::kLoginRefused);
    EXPECT_EQ(driver_.strErrorMessage(), "Login refused today") << "left as it was";
  }
  EXPECT_EQ(driver_.ProcessLogin(login, kMerchant, kClient, kPassword), R::kOk);
  EXPECT_EQ(driver_.strErrorMessage(), "Login refused today") << "never cleared";
  ExpectScriptRun();
  // Six logins reached the switch: 1 error, 4 refusals and 1 success.
  EXPECT_EQ(Payloads("L").size(), 6u);
}

TEST_F(DriverTest, CardEnquiryRemovesATillsCardFirst) {
  // A removal goes to the PIN pad first only when the till supplied the card data for its entry
  // type: a keyed PAN or a swiped track. An empty field, a mismatched field or a dipped entry
  // sends none.
  struct Case {
    QVCARDENQUIRY_DATAENTRY entry;
    std::string pan, track;
    bool removed;
  } cases[] = {
      {QVCARDENQUIRY_DE_KEYED, kEnquiryPan, "", true},
      {QVCARDENQUIRY_DE_KEYED, "", "", false},
      {QVCARDENQUIRY_DE_SWIPED, "", card_.track2, true},
      {QVCARDENQUIRY_DE_SWIPED, kEnquiryPan, "", false},
      {QVCARDENQUIRY_DE_DIPPED, kEnquiryPan, card_.track2, false},
  };
  const std::string answer = "1,0," + std::string(kEnquiryPan) + ",2812,,,C,VISA,,826,,0,,,,,K,,,,";
  SwitchScript script = LoggedIn();
  // One happy enquiry answer per case, followed by the two errors that are checked after the loop.
  for (size_t i = 0; i < std::size(cases); ++i) script.Expect("C").Send("C", answer);
  script.Expect("C").Error(12100, "Swipe on till").Expect("C").Error(16800, "Insert the card");
  // The pad expects exactly two removals, each carrying "0", one for each case with removed set.
  StartPad({}, SwitchScript().Expect("&", "0").Send("&").Expect("&", "0").Send("&"));
  Start(script);
  for (const Case& c : cases) {
    // Counting before and after each enquiry pins each removal to its own case.
    const size_t removals = PadPayloads("&").size();
    QVClientCardEnquiry enquiry;
    EXPECT_EQ(driver_.ProcessCardEnquiry(enquiry, QVCARDENQUIRY_TM_CUSTOMERPRESENT, c.pan, c.track,
                                         c.entry),
              R::kOk)
        << driver_.strErrorMessage();
    EXPECT_EQ(PadPayloads("&").size(), removals + (c.removed ? 1 : 0)) << c.entry << c.pan;
  }
  // The first removal went to the PIN pad before the first enquiry left.
  const std::string log = Log();
  // The pad's outgoing traffic is logged with "TX OUT : ". Finding it before the first enquiry
  // line proves the removal left first.
  const size_t removal = log.find("TX OUT : ");
  const size_t enquiry = log.find(std::string(QVClientCardEnquiry::kRequestLinePrefix));
  EXPECT_TRUE(removal != std::string::npos && removal < enquiry) << log;

  QVClientCardEnquiry enquiry_object;
  // 12100 from the switch gives kSwipeOnTill, and 16800 on the next call gives kInsertCard.
  EXPECT_EQ(driver_.ProcessCardEnquiry(enquiry_object, QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                                       QVCARDENQUIRY_DE_DIPPED),
            R::kSwipeOnTill);
  EXPECT_EQ(driver_.ProcessCardEnquiry(enquiry_object, QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                                       QVCARDENQUIRY_DE_DIPPED),
            R::kInsertCard);
  ExpectScriptRun();
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());
}

// The PIN pad asks whether its PIN entry may be bypassed: with the setting
// on, the driver refuses at once and returns the answer's status; with it
// off the caller decides.
class PinBypassTest : public DriverTest {
 protected:
  // Runs one sale through the authorisation while the pad asks its bypass question at the
  // pre-online step, and returns the driver's status.
  int32_t Authorise(bool auto_decline) {
    CreditCardCommon::Settings().bAutoDeclinePinBypass = auto_decline;
    sim::PinPadOptions pad;
    pad.faults[sim::kPreOnlineCode] = {sim::PinPadFault::kBypassQuestion};
    StartPad(pad);
    SwitchScript script = LoggedIn();
    // The switch answers the authorisation with 'Q' packets that drive the PIN pad: open card,
    // then add amount, each waiting for the pad's reply before the next.
    script.Expect("A");
    for (const char* code : {sim::kOpenCardCode, sim::kAddAmountCode})
      script.Send(code, "", 'Q').Expect(code);
    script.Send(sim::kPreOnlineCode, "", 'Q');
    // Only when the driver declines the bypass by itself does the pre-online step finish and the
    // switch send the authorisation answer. With the setting off, the driver has already returned
    // to its caller.
    if (auto_decline) script.Expect(sim::kPreOnlineCode).Send("A", AuthAnswer(5501));
    Start(script);
    sale_.lTransactionType = QVTRANSINFO_TT_SALE;
    sale_.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    sale_.lDataEntry = QVTRANSINFO_DE_DIPPED;
    sale_.strSaleAmount = "1500";
    sale_.strISOCode = "826";
    QVClientTransaction transaction;
    return driver_.ProcessTransaction(transaction, sale_);
  }
  // Kept as a member so each test can read the record's fields after Authorise returns.
  QVClientTransInfo sale_;
};

TEST_F(PinBypassTest, RefusedAtOnceWithTheSettingOn) {
  EXPECT_EQ(Authorise(true), R::kOk) << driver_.strErrorMessage();
  EXPECT_EQ(sale_.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  // The pad received the refusal "D" once, and the sale was still authorised.
  EXPECT_EQ(PadPayloads(sim::kPinBypassCode), std::vector<std::string>{"D"}) << "disallowed";
  ExpectScriptRun();
}

TEST_F(PinBypassTest, LeftToTheCallerWithTheSettingOff) {
  EXPECT_EQ(Authorise(false), R::kPinBypassToDecide);
  // With the setting off, the driver sends the pad no answer to the bypass question.
  EXPECT_EQ(PadPayloads(sim::kPinBypassCode), std::vector<std::string>{});
}

TEST_F(DriverTest, AuthorisationResults) {
  // Three error codes map to three statuses, in order: 25600 to kFallForward, 12100 to
  // kSwipeOnTill and 16800 to kInsertCard.
  Start(LoggedIn()
            .Expect("A")
            .Error(25600, "Fall forward")
            .Expect("A")
            .Error(12100, "Swipe on till")
            .Expect("A")
            .Error(16800, "Insert the card"));
  QVClientTransaction transaction;
  for (const int32_t status : {R::kFallForward, R::kSwipeOnTill, R::kInsertCard}) {
    // A fresh record for every attempt; the transaction object is reused.
    QVClientTransInfo record = SwipedSale();
    EXPECT_EQ(driver_.ProcessTransaction(transaction, record), status);
  }
  ExpectScriptRun();
}

// The receipt data of the switch after an authorisation: in mode 3 always,
// in mode 4 after an accepted currency conversion.
TEST_F(DriverTest, ReceiptInformationAfterTheAuthorisation) {
  // Whether the switch's receipt data is fetched after the authorisation, by operating mode and by
  // the answer's currency-conversion status.
  struct Case {
    int32_t mode;
    QVTRANSINFO_DCCSTATUS dcc;
    bool fetched;
  } cases[] = {
      {0, QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER, false},
      {3, QVTRANSINFO_DCC_NOTAVAILABLE, true},
      {4, QVTRANSINFO_DCC_REJECTEDBYCUSTOMER, false},
      {4, QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER, true},
  };
  const std::string receipt =
      qvclient::testing::NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, "A"}});
  SwitchScript script = LoggedIn();
  // Each case gets its own reference, so each receipt request can be matched to its authorisation:
  // the second case, for example, expects ",5502,".
  int ref = 5501;
  for (const Case& c : cases) {
    script.Expect("A").Send("A", AuthAnswer(ref, c.dcc));
    if (c.fetched) script.Expect("z", "," + std::to_string(ref) + ",").Send("z", receipt);
    ++ref;
  }
  Start(script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Read at the time of the call, so setting it between transactions changes what the driver
    // does next.
    CreditCardCommon::Settings().lOperatingMode = c.mode;
    const size_t before = Payloads("z").size();
    QVClientTransaction transaction;
    QVClientTransInfo record = SwipedSale();
    EXPECT_EQ(driver_.ProcessTransaction(transaction, record), R::kOk) << driver_.strErrorMessage();
    EXPECT_EQ(Payloads("z").size(), before + (c.fetched ? 1 : 0));
    // A fetched receipt replaces the authorisation's A1B2C3 with its field 30, 654321.
    EXPECT_EQ(record.strAuthCode, c.fetched ? "654321" : "A1B2C3");
  }
  ExpectScriptRun();
  // The receipt request is sent with an empty first field, so no client name is sent.
  EXPECT_EQ(Payloads("z").front().substr(0, 1), ",") << "no client name";
}

TEST_F(DriverTest, ConfirmFailuresAndTheCardClass) {
  // Two error packets, then a confirm the switch accepts only with the exact payload
  // "C7,5503,A,A1B2C3".
  Start(LoggedIn()
            .Expect("$")
            .Error(41001, "Confirm refused")
            .Expect("$")
            .Error(41002, "Confirm refused again")
            .Expect("$", "C7,5503,A,A1B2C3")
            .Send("$", "O,,"));
  QVClientConfirmTransaction confirm;
  QVClientTransInfo record;
  // References 5501 and 5502 in modes 0 and 1; either error packet gives kUnexpected and the
  // confirm object's text.
  for (const int32_t mode : {0, 1}) {
    CreditCardCommon::Settings().lOperatingMode = mode;
    EXPECT_EQ(driver_.ProcessConfirm(confirm, record, kClient, 5501 + mode, "A1B2C3",
                                     QVCONFIRMTRANS_CT_AUTHORISE),
              R::kUnexpected)
        << mode;
    EXPECT_EQ(driver_.strErrorMessage(), confirm.strErrorMessage());
    EXPECT_FALSE(driver_.strErrorMessage().empty());
  }
  // A loyalty card's record is confirmed as a credit/debit transaction, on
  // a record of its own.
  record.lCardClass = QVTRANSINFO_CC_LOYALTY;
  record.strEmvTransCryptogram = "9F26AB";
  EXPECT_EQ(
      driver_.ProcessConfirm(confirm, record, kClient, 5503, "A1B2C3", QVCONFIRMTRANS_CT_AUTHORISE),
      R::kOk);
  ExpectScriptRun();
  const std::string payload = Payloads("$").back();
  // The loyalty record's cryptogram does not travel in the confirm.
  EXPECT_EQ(payload.find("9F26AB"), std::string::npos) << payload;
  // No ",P" in the payload, so it was not confirmed as a fuel transaction.
  EXPECT_EQ(payload.find(",P"), std::string::npos) << "not as a fuel transaction: " << payload;
}

TEST_F(DriverTest, StartTransactionWithABlankAddress) {
  // The pad expects the shop name in both fields, because an address of only spaces counts as
  // blank and is replaced by the name.
  StartPad({}, SwitchScript()
                   .Expect(sim::kStartTransactionCode, ",Shop,Shop,")
                   .Send(sim::kStartTransactionCode, "A,15"));
  Start(LoggedIn());
  QVClientStartTransaction start;
  EXPECT_EQ(driver_.ProcessStartTransaction(start, "826", 1500, 0, 0, QVTRANSINFO_TT_SALE, "Shop",
                                            "   ", "en", "VeriFone VX810", true, true, true, true),
            R::kOk)
      << driver_.strErrorMessage();
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());
  EXPECT_EQ(pad_.Peer().Mismatches(), std::vector<std::string>{});
}

TEST_F(DriverTest, FuelProductEnquiryByEntryType) {
  // How the entry type decides which card fields the fuel product enquiry keeps and which entry
  // type it sends.
  struct Case {
    QVPETROLPRODUCT_DATAENTRY entry;
    std::string pan, track;
    QVPETROLPRODUCT_DATAENTRY sent;
    std::string restriction;
  } cases[] = {
      {QVPETROLPRODUCT_DE_KEYED, "7002591836470219", "", QVPETROLPRODUCT_DE_KEYED, "R1"},
      {QVPETROLPRODUCT_DE_SWIPED, "", "7002591836470219=2512", QVPETROLPRODUCT_DE_SWIPED, ""},
      {QVPETROLPRODUCT_DATAENTRY(5), "7002591836470219", "7002591836470219=2512",
       QVPETROLPRODUCT_DE_DIPPED, ""},
  };
  Start(LoggedIn());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    QVClientPetrolProductEnquiry enquiry;
    // A marker value, so the check can see whether the call overwrites the restriction: a keyed
    // entry gets "R1", the others get it emptied.
    enquiry.strProductRestriction = "before";
    // Not enabled for fuel processing: the enquiry fails as an operation.
    EXPECT_EQ(driver_.ProcessFuelProductEnquiry(enquiry, "7002591836470219",
                                                "7002591836470219=2512", c.entry, "R1"),
              R::kFailed);
    EXPECT_EQ(enquiry.lErrorCode(), QVClientPetrolProductEnquiry::kFuelDisabledCode);
    EXPECT_EQ(enquiry.strCardNumber, c.pan);
    EXPECT_EQ(enquiry.strTrackData, c.track);
    EXPECT_EQ(enquiry.lDataEntry, c.sent);
    EXPECT_EQ(enquiry.strProductRestriction, c.restriction);
  }
}

TEST_F(DriverTest, ActivationCode) {
  const std::string code = "7Q4K-92MX-Z1";
  // The RSA key size that parms_ carries into the activation.
  parms_.lDefaultRsaKeySize = 1024;
  // Only address 1 has a switch, scripted to enrol with this activation code.
  StartSwitch(SwitchScript().Enrol(code), {1});
  QVClientSession session;
  EXPECT_EQ(driver_.ProcessActivationCode(session, parms_, "M1", "C1", code), R::kOk)
      << driver_.strErrorMessage();
  ExpectScriptRun();
  // Nowhere to enrol.
  parms_.lPort1 = parms_.lPort2;
  EXPECT_EQ(driver_.ProcessActivationCode(session, parms_, "M1", "C1", code), R::kFailed);
  EXPECT_EQ(driver_.strErrorMessage(), session.strErrorMessage());
  EXPECT_FALSE(driver_.strErrorMessage().empty());
}

}  // namespace
}  // namespace ccaddin::testing
