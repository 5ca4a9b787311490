// The retrying exchange against the simulated switch on three loopback
// ports: which failures are retried, the reconnects' order and offline
// fall-back, the new login after a reconnect, the requests that are never
// sent twice, and the replay and upload that a reconnect inside them skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/link/header_pkt.h"
#include "payment_client/offline/standin_check.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/client_session_testing.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// Type 4 goes both into the header and into the exchange as its packet type. "B" is the code under
// which the simulated switch sees that request, and 6 is passed as the packet timeout type.
constexpr int32_t kBatchType = 4;
constexpr const char* kBatchCode = "B";
constexpr int32_t kBatchTimeout = 6;
constexpr int32_t kBusyCode = 51201;  // a retry error of the filter file
// This code is not a retry error, so the cases expect it to fail at once with the filtered text
// "Refused by the switch". kBusyCode, by contrast, is retried, and its filtered text is "Switch
// busy".
constexpr int32_t kRefusedCode = 60012;
// Text passed to FilterFile is appended after RetryError2. Extra keys such as LoginOnRetry or
// RetryDeclinedLogin therefore land in the [RETRY ERRORS] section.
constexpr const char* kFilterFile =
    "[ALTERNATE MESSAGES]\r\n512=Switch busy\r\n600=Refused by the switch\r\n"
    "[RETRY ERRORS]\r\nNumRetryErrors=2\r\nRetryError1=30001\r\nRetryError2=51200\r\n";
// The fallback starts with a remembered address and a transaction count of 3. A failed TCP retry
// that resets the fallback is expected to clear both.
constexpr const char* kFallbackFile =
    "[IP FALLBACK]\r\nEnabled=TRUE\r\nMaxTransactions=10\r\n"
    "IPAddress=127.0.1\r\nCurrentTransactionCount=3\r\n";

class RetryTest : public SessionTest {
 protected:
  // Short timeouts keep failing exchanges quick, and two connect attempts allow a retry at most
  // two reconnects. The filter file is written to the test's directory before any controller reads
  // it.
  void SetUp() override {
    SessionTest::SetUp();
    parms_.bFilterErrors = true;
    parms_.strFilterErrorFilePath = dir_.path();
    parms_.lBatchTimeout = 5;
    parms_.lLoginTimeout = 5;
    parms_.lLogoutTimeout = 5;
    parms_.lCardEnquiryTimeout = 5;
    parms_.lConnectAttempts = 2;
    FilterFile("");
  }
  void FilterFile(const std::string& more) {
    testsupport::WriteText(dir_ / "FilterError.ini", kFilterFile + more);
  }

  // The switch on the addresses `ports`, a controller connected to address
  // `start` alone.
  std::shared_ptr<CountingController> Connect(const SwitchScript& script, std::vector<int> ports,
                                              int32_t start = 1) {
    // Every address first gets refusing_'s port, so a reconnect to an address the switch is not
    // started on is refused.
    parms_.lPort1 = parms_.lPort2 = parms_.lPort3 = refusing_.port();
    StartSwitch(script, ports);
    ports_ = ports;
    auto control = InstallController();
    // A value-returning helper cannot use ASSERT. A failed connect is reported here and the case
    // carries on.
    EXPECT_EQ(control->Connect(false, false, start, false, false), 0) << control->strErrorMessage();
    return control;
  }
  // A batch request of M1/C1 through the retrying exchange.
  int32_t SendBatch(bool may_resend = true) {
    TQVHeaderPkt header;
    header.lPacketType = kBatchType;
    // Five is the length of the "batch" payload, which follows the header text that BuildPacket
    // produces.
    header.lPayLoadLength = 5;
    header.lAttempt = 1;
    header.strClientID = "C1";
    header.strMerchantID = "M1";
    // bTallomaxPacket is false, so on a failed send, whether the switch had the request follows
    // Comm().bRequestSent().
    return Controller()->SendAndReceiveAndRetry(header, kBatchType, kBatchTimeout, "batch",
                                                in_header_, in_payload_, false, nullptr,
                                                may_resend);
  }
  // The addresses (1 to 3) the switch was reached on, in order.
  std::vector<int> Reached() const {
    // Each "connected on port" event is mapped back through ports_, since the switch's i-th port
    // belongs to address ports_[i]. A repeated connect to the same address is listed again.
    std::vector<int> reached;
    for (const std::string& e : sw_->Events())
      for (size_t i = 0; i < ports_.size(); ++i)
        if (e == "connected on port " + std::to_string(sw_->Port(i))) reached.push_back(ports_[i]);
    return reached;
  }

  // Joins the events with newlines, so that Count can find a phrase in them.
  std::string EventText() const {
    std::string all;
    for (const std::string& e : sw_->Events()) all += e + "\n";
    return all;
  }

  // Set by Connect for Reached. A test that starts its own switch sets it itself.
  std::vector<int> ports_;
  std::string in_header_, in_payload_;
};

TEST_F(RetryTest, RetryPolicy) {
  // One row per policy. The defaults give a switch on all three addresses, two attempts, filtering
  // on, offline off and a resendable request answered on the first address.
  struct Case {
    const char* why;
    SwitchScript script{};
    std::vector<int> ports = {1, 2, 3};  // where the switch listens
    int32_t attempts = 2;
    bool filter = true;
    std::string filter_more{};
    bool offline = false;
    bool may_resend = true;
    int32_t result = 0;
    int32_t code = 0;
    std::string text{};
    std::vector<int> reached;
    int requests = 0;
    // True when kRetryLine appears in the case's log. ReconnectForRetry writes that line only
    // while reconnects are left.
    bool retried = false;        // reconnects were made
    std::string payload = "ok";  // of the answer
  };
  // These are login answers sent in place of the batch answer. The first is retried even with
  // filtering off. The second is retried only with RetryDeclinedLogin; otherwise its payload comes
  // back as the answer.
  const std::string login_five = "M,20250101,120000,0,0,0";
  const std::string login_declined = "D,20250101,120000,0,0,0";
  // With 2 attempts the budget equals the cap, so offline is switched off before the first
  // reconnect. That reconnect, to unlisted address 2, fails, offline comes back on at budget 1,
  // and address 3 answers. With 1 attempt the budget is below the cap, so the failed reconnect to
  // address 2 ends offline with result 1.
  const std::vector<Case> cases = {
      {.why = "filtering off: an error answer fails at once",
       .script = SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"),
       .filter = false,
       .result = -1,
       .code = kBusyCode,
       .text = "busy",
       .reached = {1},
       .requests = 1},
      {.why = "filtering off: a closed packet is retried",
       .script =
           SwitchScript().Expect(kBatchCode).Closed().Expect(kBatchCode).Send(kBatchCode, "ok"),
       .filter = false,
       .reached = {1, 2},
       .requests = 2,
       .retried = true},
      {.why = "filtering off: login answer 5 is retried",
       .script = SwitchScript()
                     .Expect(kBatchCode)
                     .Send("L", login_five)
                     .Expect(kBatchCode)
                     .Send(kBatchCode, "ok"),
       .filter = false,
       .reached = {1, 2},
       .requests = 2,
       .retried = true},
      {.why = "a declined login answer is an answer without RetryDeclinedLogin",
       .script = SwitchScript().Expect(kBatchCode).Send("L", login_declined),
       .reached = {1},
       .requests = 1,
       .payload = login_declined},
      {.why = "RetryDeclinedLogin retries a declined login answer",
       .script = SwitchScript()
                     .Expect(kBatchCode)
                     .Send("L", login_declined)
                     .Expect(kBatchCode)
                     .Send(kBatchCode, "ok"),
       .filter_more = "RetryDeclinedLogin=TRUE\r\n",
       .reached = {1, 2},
       .requests = 2,
       .retried = true},
      {.why = "lConnectAttempts 0: nothing is disconnected",
       .script = SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"),
       .attempts = 0,
       .result = -1,
       .code = kBusyCode,
       .text = "Switch busy",
       .reached = {1},
       .requests = 1},
      {.why = "lConnectAttempts 1: one reconnect, which may fall back to offline",
       .script = SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"),
       .ports = {1, 3},
       .attempts = 1,
       .offline = true,
       .result = 1,
       .reached = {1},
       .requests = 1,
       .retried = true},
      {.why = "lConnectAttempts 2: the first reconnect does not fall back to offline",
       .script = SwitchScript()
                     .Expect(kBatchCode)
                     .Error(kBusyCode, "busy")
                     .Expect(kBatchCode)
                     .Send(kBatchCode, "ok"),
       .ports = {1, 3},
       .offline = true,
       .reached = {1, 3},
       .requests = 2,
       .retried = true},
      {.why = "lConnectAttempts 5 counts as 2",
       .script = SwitchScript()
                     .Expect(kBatchCode)
                     .Error(kBusyCode, "busy")
                     .Expect(kBatchCode)
                     .Send(kBatchCode, "ok"),
       .ports = {1, 3},
       .attempts = 5,
       .offline = true,
       .reached = {1, 3},
       .requests = 2,
       .retried = true},
      {.why = "every address unreachable with offline working: offline",
       .script = SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"),
       .ports = {1},
       .offline = true,
       .result = 1,
       .reached = {1},
       .requests = 1,
       .retried = true},
      {.why = "every address unreachable: the switch's error, filtered",
       .script = SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"),
       .ports = {1},
       .result = -1,
       .code = kBusyCode,
       .text = "Switch busy",
       .reached = {1},
       .requests = 1,
       .retried = true},
      {.why = "a non-retry error fails filtered",
       .script = SwitchScript().Expect(kBatchCode).Error(kRefusedCode, "no"),
       .result = -1,
       .code = kRefusedCode,
       .text = "Refused by the switch",
       .reached = {1},
       .requests = 1},
      {.why = "a request that may not be resent is not, once the switch had it",
       .script = SwitchScript().Expect(kBatchCode).Drop().Expect(kBatchCode).Send(kBatchCode, "ok"),
       .may_resend = false,
       .result = -1,
       .code = 30001,
       .text = "Connection to Quorvane closed",
       .reached = {1},
       .requests = 1},
      {.why = "nor after a closed packet",
       .script = SwitchScript().Expect(kBatchCode).Closed(),
       .may_resend = false,
       .result = -1,
       .code = 30001,
       .text = "Connection to Quorvane closed",
       .reached = {1},
       .requests = 1},
      {.why = "but after an error packet with a retry code: the switch refused it",
       .script = SwitchScript()
                     .Expect(kBatchCode)
                     .Error(kBusyCode, "busy")
                     .Expect(kBatchCode)
                     .Send(kBatchCode, "ok"),
       .may_resend = false,
       .reached = {1, 2},
       .requests = 2,
       .retried = true},
      {.why = "a request that may be resent goes to the next address",
       .script = SwitchScript().Expect(kBatchCode).Drop().Expect(kBatchCode).Send(kBatchCode, "ok"),
       .reached = {1, 2},
       .requests = 2,
       .retried = true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A log file per case, so the kRetryLine count sees only that case's lines.
    parms_.strLogFileName = "case" + std::to_string(++n) + ".log";
    parms_.bFilterErrors = c.filter;
    parms_.lConnectAttempts = c.attempts;
    parms_.bOfflineModeEnabled = c.offline;
    FilterFile(c.filter_more);
    auto control = Connect(c.script, c.ports);
    // With may_resend false, a Drop after the request went out sets reached_switch, so the
    // recorded failure, 30001, is returned without a second send. A closed packet sets
    // reached_switch too. An error packet leaves it false, because the switch refused the request,
    // so the batch goes again to address 2.
    EXPECT_EQ(SendBatch(c.may_resend), c.result) << control->strErrorMessage();
    if (c.result == -1) {
      EXPECT_EQ(control->lErrorCode(), c.code);
      EXPECT_EQ(control->strErrorMessage(), c.text);
    }
    if (c.result == 0) {
      EXPECT_EQ(in_payload_, c.payload);
    }
    // Result 1 is the value the exchange returns when the controller ended in offline mode.
    EXPECT_EQ(control->InOfflineMode(), c.result == 1);
    EXPECT_EQ(Reached(), c.reached);
    EXPECT_EQ(Requests(kBatchCode), c.requests);
    // RestoreOffline puts back any setting ReconnectForRetry cleared, on every way out, the
    // offline return included.
    EXPECT_EQ(QVClient::State().oParms->bOfflineModeEnabled, c.offline) << "restored";
    // A budget of 0 skips the Disconnect in ReconnectForRetry, which returns false at once. The
    // link to address 1 stays up and the busy error is filtered.
    if (c.attempts == 0) {
      EXPECT_TRUE(control->oComm()->IsClientStarted()) << "still linked";
    }
    EXPECT_EQ(Count(Log(), QvConnectionController::kRetryLine), c.retried ? 1u : 0u) << Log();
    // Each row is torn down, so the next row installs a fresh controller and switch.
    control->DestroyObjects();
    QVClient::State().oConnectionControl.reset();
    sw_->Stop();
  }
}

// On a serial link a retry error ends the exchange at once. There is one connection, the link is
// kept, the busy code is filtered, and no retry line is logged.
TEST_F(RetryTest, SerialLinkIsNeverRetried) {
  StartSerialSwitch(SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"));
  auto control = InstallController();
  ASSERT_EQ(control->Connect(false, false, 0, false, false), 0) << control->strErrorMessage();
  EXPECT_EQ(SendBatch(), -1);
  EXPECT_EQ(control->lErrorCode(), kBusyCode);
  EXPECT_EQ(control->strErrorMessage(), "Switch busy");
  EXPECT_EQ(sw_->Connections(), 1);
  EXPECT_TRUE(control->oComm()->IsClientStarted());
  EXPECT_EQ(Count(Log(), QvConnectionController::kRetryLine), 0u);
}

// NextQuorvaneIndex walks 1, 2, 3 and wraps, so starting on 3 the reconnects go to 1 and then 2.
// Two drops use up the budget of two, so the third address reached is the last chance.
TEST_F(RetryTest, ReconnectOrder) {
  // Each address drops the request; the third answers.
  const SwitchScript script = SwitchScript()
                                  .Expect(kBatchCode)
                                  .Drop()
                                  .Expect(kBatchCode)
                                  .Drop()
                                  .Expect(kBatchCode)
                                  .Send(kBatchCode, "ok");
  for (const auto& [start, order] :
       std::vector<std::pair<int32_t, std::vector<int>>>{{1, {1, 2, 3}}, {3, {3, 1, 2}}}) {
    SCOPED_TRACE(start);
    auto control = Connect(script, {1, 2, 3}, start);
    EXPECT_EQ(SendBatch(), 0) << control->strErrorMessage();
    EXPECT_EQ(Reached(), order);
    control->DestroyObjects();
    QVClient::State().oConnectionControl.reset();
    sw_->Stop();
  }
}

// Only address 1 listens, so both reconnects fail. On TCP the failure reinitialises the fallback
// with all three addresses and resets it. That rewrites the config file's remembered address and
// count.
TEST_F(RetryTest, FailedRetryOnTcpClearsTheAddressFallback) {
  testsupport::WriteText(dir_ / parms_.strConfigFileName, kFallbackFile);
  auto control = Connect(SwitchScript().Expect(kBatchCode).Error(kBusyCode, "busy"), {1});
  EXPECT_EQ(SendBatch(), -1);
  const std::string config = testsupport::ReadText(dir_ / parms_.strConfigFileName);
  EXPECT_NE(config.find("IPAddress=\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("CurrentTransactionCount=0\r\n"), std::string::npos) << config;
}

// With LoginOnRetry=TRUE, each reconnect reads the saved login, logs out, and logs in again after
// connecting.
class LoginOnRetryTest : public RetryTest {
 protected:
  void SetUp() override {
    RetryTest::SetUp();
    FilterFile("LoginOnRetry=TRUE\r\n");
  }
  // Logs in as M1/C1 with "secret", an integrated till.
  void LogIn() {
    // The password is what the script's later Login("secret") steps expect on each new login.
    QVClientLogin login;
    ASSERT_EQ(login.Login("M1", "C1", "secret", QVSESSION_CT_COMINTEGRATED), QVLOGIN_LR_LOGGEDIN)
        << login.strErrorMessage();
  }
  // The payload of the n-th request (from 0) the switch received.
  std::string Request(size_t n, std::string* code) const {
    // Returns empty and leaves *code untouched when fewer than n+1 requests arrived.
    const std::vector<std::string> received = sw_->Received();
    if (n >= received.size()) return {};
    sim::SwitchHeader h;
    std::string payload;
    sim::ParsePacket(received[n], &h, &payload);
    *code = h.code;
    return payload;
  }
};

TEST_F(LoginOnRetryTest, LogsOutReconnectsLogsInAndSendsAgain) {
  // The flow: login, batch refused as busy, saved login read, logout "o", reconnect to address 2,
  // new login, then the batch is sent again and answered.
  auto control = Connect(SwitchScript()
                             .Login("secret")
                             .Expect(kBatchCode)
                             .Error(kBusyCode, "busy")
                             .Expect("o")
                             .Send("o")
                             .Login("secret")
                             .Expect(kBatchCode)
                             .Send(kBatchCode, "ok"),
                         {1, 2, 3});
  LogIn();
  EXPECT_EQ(SendBatch(), 0) << control->strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(Reached(), (std::vector<int>{1, 2}));
  std::string code;
  // Requests 0 to 3 are the login, the batch, the logout and the new login.
  const std::string relogin = Request(3, &code);
  EXPECT_EQ(code, "L");
  // Date, time, hash, client type, local address, switch address, port, index.
  EXPECT_NE(relogin.find(",C,"), std::string::npos) << relogin;
  // The last field is iRetryIndex, which is set from the address the reconnect reached.
  EXPECT_EQ(relogin.substr(relogin.rfind(',')), ",2") << relogin;
  EXPECT_EQ(Count(EventText(), "login granted"), 2u);
  EXPECT_TRUE(control->IsClientLoggedIn());
}

TEST_F(LoginOnRetryTest, RefusedNewLoginMovesOnAndTheLostLinkIsReported) {
  // Addresses 2 and 3 expect another password, so each new login is declined and disconnected. The
  // drop's 30001 was recorded first and is kept, because a declined login records only when
  // nothing is recorded yet.
  auto control = Connect(
      SwitchScript().Login("secret").Expect(kBatchCode).Drop().Login("other").Login("other"),
      {1, 2, 3});
  LogIn();
  EXPECT_EQ(SendBatch(), -1);
  EXPECT_EQ(control->lErrorCode(), 30001);
  EXPECT_EQ(control->strErrorMessage(), "Connection to Quorvane closed");
  EXPECT_EQ(Reached(), (std::vector<int>{1, 2, 3}));
  // The batch is not sent again, as no new login succeeded.
  EXPECT_EQ(Requests(kBatchCode), 1);
  EXPECT_FALSE(control->IsClientLoggedIn());
}

// With lConnectAttempts 1 and offline on, each closed packet costs one reconnect: first to address
// 2, then from 2 to 3. Inside StoredWorkScope the reconnect starts neither replay nor upload.
// Outside it, one of each is expected.
TEST_F(RetryTest, ReconnectInsideReplayOrUploadStartsNeither) {
  parms_.bLocalConfirmEnabled = true;
  parms_.bOfflineModeEnabled = true;
  parms_.lConnectAttempts = 1;
  const SwitchScript script = SwitchScript()
                                  .Expect(kBatchCode)
                                  .Closed()
                                  .Expect(kBatchCode)
                                  .Send(kBatchCode, "ok")
                                  .Expect(kBatchCode)
                                  .Closed()
                                  .Expect(kBatchCode)
                                  .Send(kBatchCode, "ok");
  auto control = Connect(script, {1, 2, 3});
  // Zeroed after Connect, so only the two exchanges are counted.
  control->replays = control->uploads = 0;
  {
    const QvConnectionController::StoredWorkScope scope(*control);
    EXPECT_EQ(SendBatch(), 0) << control->strErrorMessage();
  }
  EXPECT_EQ(control->replays, 0);
  EXPECT_EQ(control->uploads, 0);
  EXPECT_EQ(SendBatch(), 0) << control->strErrorMessage();
  EXPECT_EQ(control->replays, 1);
  EXPECT_EQ(control->uploads, 1);
}

// Inherits LoginOnRetry's filter file and the LogIn and Request helpers. The standin check goes
// through check_ with tx_.
class StandInReConnectTest : public LoginOnRetryTest {
 protected:
  // A swiped card's standin check through the controller.
  int32_t MoveAway() {
    // The script's "@" request expects the track 2 data followed by the PAN set here.
    tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
    tx_.strPAN = "4111111111111111";
    tx_.strTrack2Data = "4111111111111111=2512";
    return Controller()->StandInReConnect(tx_, check_);
  }
  int Logouts() const { return Requests("o"); }

  QVClientTransInfo tx_;
  TQvClientStandinCheck check_;
};

// All three addresses equal the current one, so there is no alternative. StandInReConnect returns
// 0 before reading the login, logging out or disconnecting.
TEST_F(StandInReConnectTest, ThreeEqualAddressesStayWithoutALogout) {
  parms_.strIPAddress2 = parms_.strIPAddress3 = parms_.strIPAddress1;
  auto control = Connect(SwitchScript().Login("secret"), {1});
  LogIn();
  EXPECT_EQ(MoveAway(), 0);
  EXPECT_EQ(Logouts(), 0);
  EXPECT_TRUE(control->IsClientLoggedIn());
  EXPECT_EQ(Reached(), std::vector<int>{1});
}

// Level 3 encryption with a key file: each InternalConnect takes a session key before the login,
// so two keys are accepted. Address 2, the first alternative, gives a check answer that ends the
// search, and the controller stays there with index 2.
TEST_F(StandInReConnectTest, MovesToTheFirstAddressNotInStandin) {
  WriteKeyFile();
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  auto control = Connect(SwitchScript()
                             .SessionKey()
                             .Login("secret")
                             .Expect("o")
                             .Send("o")
                             .SessionKey()
                             .Login("secret")
                             .Expect("@", "4111111111111111=2512,4111111111111111")
                             .Wrap(3)
                             .Send("@", "A"),
                         {1, 2, 3});
  LogIn();
  EXPECT_EQ(MoveAway(), 0) << control->strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(AcceptedKeys(), (std::vector<std::string>{"256 bits", "256 bits"}));
  EXPECT_EQ(Reached(), (std::vector<int>{1, 2}));
  EXPECT_EQ(control->GetQuorvaneIndex(), 2);
  EXPECT_TRUE(control->IsClientLoggedIn());
  EXPECT_EQ(control->GetCurrentMerchantID(), "M1");
}

// Addresses 2 and 3 both report standin, and each is followed by a logout. The controller then
// reopens the remembered address 1 and logs in, giving the order 1, 2, 3, 1.
TEST_F(StandInReConnectTest, InStandinEverywhereEndsBackAtTheFirstAddress) {
  auto control = Connect(SwitchScript()
                             .Login("secret")
                             .Expect("o")
                             .Send("o")
                             .Login("secret")
                             .Expect("@")
                             .Send("@", "D")
                             .Expect("o")
                             .Send("o")
                             .Login("secret")
                             .Expect("@")
                             .Send("@", "D")
                             .Expect("o")
                             .Send("o")
                             .Login("secret"),
                         {1, 2, 3});
  LogIn();
  EXPECT_EQ(MoveAway(), 0) << control->strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(Reached(), (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(Log().find("Error Code="), std::string::npos) << "each check was answered";
  EXPECT_EQ(control->GetQuorvaneIndex(), 1);
  EXPECT_TRUE(control->IsClientLoggedIn());
}

// Address 1 is stopped before MoveAway. After 2 and 3 report standin, reopening the remembered
// address fails, so StandInReConnect returns 1 with the connect's error left on the controller.
TEST_F(StandInReConnectTest, FirstAddressThatCannotBeReopenedFails) {
  // Address 1 is a switch of its own, gone once the client has left it.
  sim::SimulatedSwitch first;
  ASSERT_TRUE(first.Start(sim::SwitchOptions{}, SwitchScript().Login("secret")));
  const SwitchScript in_standin =
      SwitchScript().Login("secret").Expect("@").Send("@", "D").Expect("o").Send("o");
  StartSwitch(
      SwitchScript(in_standin).Login("secret").Expect("@").Send("@", "D").Expect("o").Send("o"),
      {2, 3});
  ports_ = {2, 3};
  parms_.lPort1 = first.Port();
  auto control = InstallController();
  ASSERT_EQ(control->Connect(false, false, 1, false, false), 0) << control->strErrorMessage();
  LogIn();
  first.Stop();
  EXPECT_EQ(MoveAway(), 1);
  EXPECT_NE(control->lErrorCode(), 0);
  EXPECT_FALSE(control->strErrorMessage().empty());
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(Reached(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(control->IsClientLoggedIn());
}

}  // namespace
}  // namespace qvclient::testing
