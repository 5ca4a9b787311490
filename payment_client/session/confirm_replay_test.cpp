// The replay of stored confirmations at a start-up connection, against the
// simulated switch on three loopback ports: each switch index on its own
// connection, the records that went through removed, those that did not
// kept, and the replay at a retry's reconnect. The confirmation file is read
// back through TQVConfirmFile.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "payment_client/link/header_pkt.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_transaction.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_codec.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// Header code of a replayed confirmation. StoredSent keeps only packets with this code, the
// scripts expect and answer it, and the retry test sees it as "_:C1" between the two saves.
constexpr const char* kStoredCode = "_";
// These two INFO lines open and close each replay. ReplayLines collects everything from one to the
// other, both included.
constexpr const char* kCheckingLine = "Checking for local transaction confirmation requests...";
constexpr const char* kFinishedLine = "Local transaction confirmation request processing finished.";

// One record to store. index is the switch index it is filed under; the tests send index 0 to the
// offline processing. type is the confirm-type letter: "A" is replayed, while "H" stays in the
// file unsent, as record 14 of EachIndexOnItsOwnConnection shows.
struct Record {
  int32_t index;
  std::string merchant, client;
  int32_t ref;
  std::string type = "A";
};

// Start-up replay tests against the real session, with packets in the clear, local confirmation on
// and a confirm folder of its own inside the test's folder.
class ReplayTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLocalConfirmEnabled = true;
    parms_.strConfirmFileLocation = dir_ / "confirm";
    parms_.strOfflineTransFileLocation = dir_.path();
    parms_.lConfirmTransTimeout = 10;
    // The folder must exist before Write or the session opens the file.
    // NoFileWritesOnlyTheFirstAndLastLines recreates it empty to get the case of no file.
    std::filesystem::create_directory(parms_.strConfirmFileLocation);
  }

  // Appends the records in the given order, which Left reports back. The auth code is built from
  // the reference, so reference 11 carries "AC11". The packet points at the local t, which lives
  // through BuildRequestPacket.
  void Write(const std::vector<Record>& records) {
    TQVConfirmFile file;
    ASSERT_EQ(file.InitTransactionFile(parms_.strConfirmFileLocation, "", false), 0);
    for (const Record& r : records) {
      QVClientTransInfo t;
      TQvConfirmPacket packet;
      packet.lConfirmType = TQvConfirmPacket::ConfirmTypeFromLetter(r.type);
      packet.strClientID = r.client;
      packet.lTransRefNo = r.ref;
      packet.strAuthCode = "AC" + std::to_string(r.ref);
      packet.oTxInfo = &t;
      std::string request;
      ASSERT_EQ(packet.BuildRequestPacket(request, true, false), 0);
      ASSERT_EQ(file.AddTransaction(r.index, r.merchant, r.client, request), 0)
          << file.strErrorMessage();
    }
  }
  // The references left in the file, in file order.
  std::vector<int32_t> Left() {
    TQVConfirmFile file;
    EXPECT_EQ(file.InitTransactionFile(parms_.strConfirmFileLocation, "", false), 0);
    std::vector<int32_t> refs;
    // Record numbers start at 1. The first number that GetRecordByRecordIndex rejects ends the
    // walk, so an empty or absent file gives no references.
    for (int32_t n = 1;; ++n) {
      int32_t index = 0;
      std::string merchant, client, request;
      if (file.GetRecordByRecordIndex(index, merchant, client, request, n) != 0) break;
      QVClientTransInfo t;
      TQvConfirmPacket packet;
      packet.oTxInfo = &t;
      EXPECT_EQ(packet.BreakOutRequestPacket(request), 0);
      refs.push_back(packet.lTransRefNo);
    }
    return refs;
  }
  // The stored confirmations the switch received: merchant, client, payload.
  std::vector<sim::SwitchHeader> StoredSent() const {
    // Packets that do not parse are skipped. The payload is dropped because the checks need only
    // the header's merchant and client.
    std::vector<sim::SwitchHeader> sent;
    for (const std::string& raw : sw_->Received()) {
      sim::SwitchHeader h;
      std::string payload;
      if (sim::ParsePacket(raw, &h, &payload) && h.code == kStoredCode) sent.push_back(h);
    }
    return sent;
  }
  // The replay's lines, from the first to the last.
  std::vector<std::string> ReplayLines() const {
    std::vector<std::string> lines;
    const std::string log = Log();
    bool in = false;
    // Splits on LF and strips a trailing CR, so CRLF and LF lines both compare equal to the
    // constants.
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Only INFO lines count. The 9 characters skipped are the length of "INFO   : ".
      const size_t info = line.find("INFO   : ");
      if (info == std::string::npos) continue;
      line = line.substr(info + 9);
      // The flag is set before the push and cleared after it, so both bracket lines are kept. A
      // second replay, such as the one at a reconnect, appends its own bracketed run.
      if (line == kCheckingLine) in = true;
      if (in) lines.push_back(line);
      if (line == kFinishedLine) in = false;
    }
    return lines;
  }
  // The start-up replay sends under each record's ids, but it leaves the controller with no login,
  // no merchant or client, and not offline.
  void ExpectNoLogin() {
    auto control = Controller();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->IsClientLoggedIn());
    EXPECT_EQ(control->GetCurrentMerchantID(), "");
    EXPECT_EQ(control->GetCurrentClientID(), "");
    EXPECT_FALSE(control->InOfflineMode());
  }
};

TEST_F(ReplayTest, NoFileWritesOnlyTheFirstAndLastLines) {
  // Removing and recreating the folder leaves no confirmation file at all. With an empty script
  // the switch expects nothing, yet the replay still logs its two bracket lines.
  std::filesystem::remove_all(parms_.strConfirmFileLocation);
  std::filesystem::create_directory(parms_.strConfirmFileLocation);
  StartSwitch(SwitchScript());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_EQ(ReplayLines(), (std::vector<std::string>{kCheckingLine, kFinishedLine}));
}

// Three records of index 1, the second refused; index 2 unreachable; index
// 0 through the offline processing, which has no store here; pending
// records stay unsent; each confirmation carries its record's ids.
TEST_F(ReplayTest, EachIndexOnItsOwnConnection) {
  // Index 1 has four records, but one is "H", hence "3 ... found". Records 11 and 13 go through
  // and 12 is refused, hence "2 ... processed". Index 0 finds 1 record and processes none. Index 2
  // finds 3, but its address refuses the connection.
  Write({{0, "M1", "C1", 10},
         {1, "M1", "C1", 11},
         {1, "M2", "C2", 12},
         {1, "M1", "C1", 13},
         {1, "M1", "C1", 14, "H"},
         {2, "M1", "C1", 21},
         {2, "M1", "C1", 22},
         {2, "M2", "C2", 23}});
  // The switch listens on addresses 1 and 3 only, so index 2's connection is refused. The third
  // answer comes back with header code "$", yet record 13 is still removed.
  StartSwitch(SwitchScript()
                  .Expect(kStoredCode, ",11,")
                  .Send(kStoredCode, "O,,")
                  .Expect(kStoredCode, ",12,")
                  .Error(4100, "REFUSED")
                  .Expect(kStoredCode, ",13,")
                  .Send("$", "O,,"),
              {1, 3});
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});

  const std::vector<std::string> lines = ReplayLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), kCheckingLine);
  EXPECT_EQ(lines.back(), kFinishedLine);
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("1 transaction confirmation requests found for QuorvaneIndex(0)"));
  EXPECT_TRUE(has("0 transaction confirmation request(s) processed for QuorvaneIndex(0)"));
  EXPECT_TRUE(has("3 transaction confirmation requests found for QuorvaneIndex(1)"));
  EXPECT_TRUE(has("2 transaction confirmation request(s) processed for QuorvaneIndex(1)"));
  EXPECT_TRUE(has("3 transaction confirmation requests found for QuorvaneIndex(2)"));
  EXPECT_FALSE(has("0 transaction confirmation request(s) processed for QuorvaneIndex(2)"))
      << "an unreachable index reports nothing more";

  // In file order these remain: 10 (no offline store), 12 (refused), 14 (pending) and 21 to 23
  // (unreachable). Only 11 and 13 are gone.
  EXPECT_EQ(Left(), (std::vector<int32_t>{10, 12, 14, 21, 22, 23}));
  const std::vector<sim::SwitchHeader> sent = StoredSent();
  // Only the three index-1 confirmations reached the switch. Record 12 went under its own M2/C2,
  // not the previous record's ids.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].merchant_id + "/" + sent[0].client_id, "M1/C1");
  EXPECT_EQ(sent[1].merchant_id + "/" + sent[1].client_id, "M2/C2");
  ExpectNoLogin();
}

// Records made offline go to the offline processing: stored on the PIN pad,
// their confirmations go there over the PIN-pad side the replay started.
TEST_F(ReplayTest, OfflineRecordsConfirmedOnThePinPad) {
  // Both records are index 0, and with bStoreOfflineTxsOnPed their confirmations go to the pad,
  // not the switch. The pad accepts reference 10 and refuses 11, so only 11 is left and the log
  // reports 1 processed.
  Write({{0, "M1", "C1", 10}, {0, "M1", "C1", 11}});
  sim::SimulatedPinPad pad;
  sim::PinPadOptions options;
  options.transport = sim::PinPadOptions::Transport::kTcpPlain;
  std::string error;
  ASSERT_TRUE(pad.Start(options,
                        SwitchScript()
                            .Expect("$", "C1,10,")
                            .Send("$", "O,,")
                            .Expect("$", "C1,11,")
                            .Error(4100, "REFUSED"),
                        &error))
      << error;
  parms_.bStoreOfflineTxsOnPed = true;
  parms_.bInternalTallomaxComms = true;
  parms_.strTallomaxIPAddress = "127.0.0.1";
  parms_.lTallomaxPortNo = pad.Port();
  parms_.lTallomaxConnectionAttempts = 1;
  parms_.lTallomaxConnectionTimeout = 5;
  StartSwitch(SwitchScript());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(pad.Peer().WaitScriptDone());
  EXPECT_EQ(pad.Peer().Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(Left(), std::vector<int32_t>{11});
  const std::vector<std::string> lines = ReplayLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "1 transaction confirmation request(s) processed for QuorvaneIndex(0)"),
            lines.end());
  ExpectNoLogin();
  // TearDown stops the session and the switch but knows nothing of this local pad, so the test
  // stops both itself, the session first.
  session_.StopClient();
  pad.Stop();
}

// Another process adds a record while the replay's confirmation is at the
// switch: the replay removes only what it sent.
TEST_F(ReplayTest, RecordAddedMeanwhileSurvives) {
  // The responder runs on each "_" packet, so both 11 and 12 make it write one record 99. The
  // result is two 99s and neither 11 nor 12: the replay removes what it sent, not the records
  // added meanwhile.
  Write({{1, "M1", "C1", 11}, {1, "M1", "C1", 12}});
  sim::SwitchOptions options;
  options.ports.assign(1, 0);
  options.rsa = SwitchRsaKey();
  // Packets with other codes get a default reply.
  options.responder = [&](const sim::SwitchHeader& h, const std::string&) {
    sim::SwitchOptions::Reply reply;
    if (h.code != kStoredCode) return reply;
    Write({{1, "M9", "C9", 99}});
    sim::SwitchHeader answer;
    answer.code = kStoredCode;
    reply.packets.push_back(sim::EncodePacket(answer, "O,,"));
    return reply;
  };
  // Started by hand because the responder needs options that StartSwitch does not set. Its one
  // port becomes address 1; addresses 2 and 3 keep SetUp's refusing listener.
  sw_ = std::make_unique<sim::SimulatedSwitch>();
  std::string error;
  ASSERT_TRUE(sw_->Start(options, SwitchScript(), &error)) << error;
  parms_.lPort1 = sw_->Port(0);
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_EQ(Left(), (std::vector<int32_t>{99, 99}));
}

// A save whose link closes reconnects to the next address, where the
// replay runs first under its record's ids; the save then goes again as
// it was.
TEST_F(ReplayTest, RetryReconnectReplaysThenResends) {
  // Two connect attempts let the save reconnect after the switch closes the link.
  parms_.lConnectAttempts = 2;
  parms_.lSaveTransactionTimeout = 10;
  Write({{2, "M1", "C1", 21}});
  // All three addresses point at this switch. The record is index 2, so it is not sent at the
  // first connection to address 1. It goes only once the retry moves to address 2, before the save
  // is sent again.
  StartSwitch(SwitchScript()
                  .Expect("S")
                  .Closed()
                  .Expect(kStoredCode, ",21,")
                  .Send(kStoredCode, "O,,")
                  .Expect("S")
                  .Send("S", "5501,,"));
  // The real controller is used, not the counting one, so that the connect's replay actually runs
  // at the reconnect.
  auto control = std::make_shared<QvConnectionController>();
  ASSERT_EQ(control->CreateObjects(parms_), 0);
  QVClient::State().oConnectionControl = control;
  ASSERT_EQ(control->Connect(false, false, 1, false, false), 0) << control->strErrorMessage();
  // The save's header takes C7 from this login. The replayed confirmation goes under its record's
  // C1, as the id list at the end shows.
  control->SetClientAsLoggedIn("M7", "C7");

  QVClientTransInfo sale;
  sale.lTransRefNo = 5501;
  sale.lTransactionType = QVTRANSINFO_TT_SALE;
  sale.strSaleAmount = "1234";
  QVClientTransaction tx;
  EXPECT_EQ(tx.SaveTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  // The record replayed at the reconnect was removed from the file.
  EXPECT_EQ(Left(), std::vector<int32_t>{});
  std::vector<std::string> ids;
  for (const std::string& raw : sw_->Received()) {
    sim::SwitchHeader h;
    std::string payload;
    if (sim::ParsePacket(raw, &h, &payload)) ids.push_back(h.code + ":" + h.client_id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"S:C7", "_:C1", "S:C7"}));
}

}  // namespace
}  // namespace qvclient::testing
