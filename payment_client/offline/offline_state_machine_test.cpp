// The offline state machine and its dialogue with the PIN pad, against a
// controller that answers from a queue of PIN-pad packets. The checks and
// completions that the machine calls are scripted by a subclass, which also
// records the path of states.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/csv_record.h"
#include "common/encryption.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/session_key.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/offline/confirm_packet.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/stored_form_testing.h"
#include "simulators/pinpad_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::CfgText;
using testing::Numbered;
using testing::ScriptedConnectionControl;
using testsupport::ReadText;
using testsupport::WriteText;

// The simulated card's number, and the track 2 that Sale puts on swiped records; step 0 expects
// the PAN read from the PIN pad to equal kCard.
constexpr char kCard[] = "4761739001010010";
constexpr char kTrack[] = "4761739001010010=2212";
// A scripted step result that throws instead.
constexpr int32_t kThrow = -99;

// The machine with its checks and completions scripted: each returns the
// result set here (a failure with its own code and text), and the card
// checks may change the entry method.
class ScriptedOffline : public TQVOfflineTransaction {
 public:
  using TQVOfflineTransaction::ConfirmTransactionOnDevice;
  using TQVOfflineTransaction::EstablishSecureTxChannel;
  using TQVOfflineTransaction::HandleEmvRequestAndResponse;
  using TQVOfflineTransaction::PrepareTransactionObjectForCloseCard;
  using TQVOfflineTransaction::ProcessFallbackRequest;

  // Starts with TRANS_ST_INITIALISE because NextState records only the states entered afterwards.
  // The tables begin each path with 0, and FallbackAnswers expects exactly {0} when no state is
  // entered.
  std::vector<int32_t> path{TRANS_ST_INITIALISE};
  // The names of the scripted calls in the order the machine made them.
  std::vector<std::string> steps;
  // Result per step name: an absent name gives 0, 1 also sets error 31000, and kThrow throws.
  std::map<std::string, int32_t> results;
  // The entry method the card checks leave; -1 leaves it.
  int32_t entry_after_checks = -1;

 private:
  // Records the state the machine asks for and returns it unchanged, so the machine moves exactly
  // as it would without the override; the first argument is ignored.
  int32_t NextState(int32_t, int32_t lNextState) override {
    path.push_back(lNextState);
    return lNextState;
  }
  int32_t Step(const std::string& name) {
    steps.push_back(name);
    // count is checked first so that operator[] never inserts a name that was not scripted.
    const int32_t result = results.count(name) ? results[name] : 0;
    if (result == kThrow) throw std::runtime_error("boom");
    // Gives each failing step its own code and a text naming the step, so a test can tell which
    // error survives to the end.
    if (result == 1) SetError(31000, name + " failed");
    return result;
  }
  int32_t DoCardChecks(int32_t, QVClientTransInfo& t, TQVExtraPacketData&) override {
    // The entry method changes before Step runs, so even a failing check leaves the changed entry
    // on the record.
    if (entry_after_checks >= 0) t.lDataEntry = QVTRANSINFO_DATAENTRY(entry_after_checks);
    return Step("DoCardChecks");
  }
  int32_t GetCardEnquiryResponseData(QVClientTransInfo&, TQVExtraPacketData&) override {
    return Step("GetCardEnquiryResponseData");
  }
  int32_t DoTransactionChecks(int32_t, QVClientTransInfo&, TQVExtraPacketData&) override {
    return Step("DoTransactionChecks");
  }
  int32_t getLimitValues(QVClientTransInfo&, TQVExtraPacketData&) override {
    return Step("getLimitValues");
  }
  int32_t CompleteNonChippedTransaction(int32_t, QVClientTransInfo&, TQVExtraPacketData&) override {
    return Step("CompleteNonChippedTransaction");
  }
  int32_t CompleteChippedTransaction(int32_t, QVClientTransInfo&, TQVExtraPacketData&) override {
    return Step("CompleteChippedTransaction");
  }
};

// One packet the client sent.
struct Sent {
  // The header's packet type and direction, then the payload split into CSV fields.
  int32_t type = 0, direction = 0;
  std::vector<std::string> fields;
};

class OfflineStateMachineTest : public testing::StoredFormTest {
 protected:
  // Points every folder parameter at temporary folders and selects protocol version 45 with the
  // client's own PIN-pad link. It then writes a card configuration with a VISA range starting 4, a
  // FUEL range starting 7 and GBP as the one currency.
  void SetUp() override {
    StoredFormTest::SetUp();
    parms_->strOfflineConfigFileLocation = config_.path();
    parms_->strConfigFileLocation = config_.path();
    parms_->strOfflineTransFileLocation = store_.path();
    parms_->strFilterErrorFilePath = config_.path();
    parms_->lTallomaxProtocolVersion = PROTOCOLVER_45;
    parms_->bInternalTallomaxComms = true;
    control_->merchant_id = "M1";
    control_->client_id = "C1";
    WriteText(config_ / "M1.cfg",
              CfgText({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA", "FUEL,7,7,13,19,P,FUEL"})},
                       {"CURRENCY", Numbered({"GBP,2,826"})}}));
    std::filesystem::create_directories(logs_.path());
    // Installed in the global client state so the machine's log lines land in a file that Log()
    // can read.
    QVClient::State().oLog = std::make_unique<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(logs_.path(), "QvClient.log", true, false, false,
                                              false);
  }
  void TearDown() override {
    // Dropped before the base teardown so no later test writes to this test's log folder.
    QVClient::State().oLog.reset();
    StoredFormTest::TearDown();
  }

  // A 1000 GBP sale with reference 12 and auth code 12345. Only a swiped record carries track 2;
  // the confirm tests check that reference in the sent packet.
  static QVClientTransInfo Sale(QVTRANSINFO_DATAENTRY entry) {
    QVClientTransInfo t;
    t.InitFields();
    t.lDataEntry = entry;
    t.lTransactionType = QVTRANSINFO_TT_SALE;
    t.strSaleAmount = "1000";
    t.strISOCode = "GBP";
    t.lTransRefNo = 12;
    t.strAuthCode = "12345";
    if (entry == QVTRANSINFO_DE_SWIPED) t.strTrack2Data = kTrack;
    return t;
  }

  // The PIN pad's answers.
  static ScriptedConnectionControl::Answer Packet(int32_t type, const std::string& payload,
                                                  int32_t error_code = 0) {
    return testing::PinPadAnswer(type, payload, error_code);
  }
  // A failure from the link itself, with no PIN-pad packet, carrying the given code and text.
  static ScriptedConnectionControl::Answer Failure(int32_t code, const std::string& text) {
    return {1, "", "", code, text};
  }
  // The answers of the simulated PIN pad's application for `card`.
  static sim::PinPadApplication App(sim::PinPadCard card = sim::PinPadCard::Example()) {
    return sim::PinPadApplication(std::move(card), "4.5");
  }
  void Answer(std::initializer_list<ScriptedConnectionControl::Answer> answers) {
    // Appended after whatever is still queued, so several calls script a longer dialogue.
    for (const auto& a : answers) control_->answers.push_back(a);
  }

  // Each recorded call is split into CSV header and payload; EXPECT_EQ flags any call that does
  // not parse, and the header's type and direction are kept with the payload fields.
  std::vector<Sent> SentPackets() const {
    std::vector<Sent> out;
    for (const auto& call : control_->calls) {
      std::string head, payload;
      int32_t length = 0;
      EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader(call.packet, head, payload, length), 0);
      TQVHeaderPkt header;
      EXPECT_EQ(header.BreakOutPacket(head), 0);
      Sent s{header.lPacketType, header.lPacketDirection, {}};
      int16_t count = 0;
      common::CSVRecord().BreakOutFields(s.fields, count, payload);
      out.push_back(s);
    }
    return out;
  }
  std::vector<int32_t> SentTypes() const {
    std::vector<int32_t> types;
    for (const Sent& s : SentPackets()) types.push_back(s.type);
    return types;
  }
  std::string Log() const { return ReadText(logs_ / "QvClient.log"); }
  static bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
  }

  testsupport::TempFolder config_, store_, logs_;
  // Shared by the single-run tests. Table tests make a fresh ScriptedOffline per case so that path
  // and steps start empty.
  ScriptedOffline offline_;
};

// ---- The paths through the states.

TEST_F(OfflineStateMachineTest, StatePaths) {
  // Each case runs a fresh machine against its own answers and checks the result, the path of
  // states, the sent packet types and the order of scripted steps.
  const auto app = App();
  sim::PinPadCard fell_back = sim::PinPadCard::Example();
  // Entry "S" makes the pre-online answer of fallback_app send the machine back through the card
  // checks, as in the case "chip card falls back at pre-online".
  fell_back.entry = "S";
  const auto fallback_app = App(fell_back);
  // Only "A" sets the fallback flag, as FallbackAnswers shows, so the chip dialogues go on past
  // it.
  const auto fallback_ok = Packet(41, "A");
  struct Case {
    const char* name;
    int32_t request;
    QVTRANSINFO_DATAENTRY entry;
    std::function<void(QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline&)> setup;
    std::vector<ScriptedConnectionControl::Answer> answers;
    std::vector<int32_t> path;
    int32_t result;
    std::vector<int32_t> sent;
    std::vector<std::string> steps;
  };
  const auto none = [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline&) {};
  const Case cases[] = {
      {"swiped authorisation",
       1,
       QVTRANSINFO_DE_SWIPED,
       none,
       {},
       {0, 6, 7, 8},
       0,
       {},
       {"DoCardChecks", "DoTransactionChecks", "CompleteNonChippedTransaction"}},
      {"dipped sale",
       1,
       QVTRANSINFO_DE_DIPPED,
       none,
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(33, app.PreOnlineAnswer()),
        Packet(36, app.CloseCardAnswer())},
       {0, 2, 6, 7, 3, 4, 8},
       0,
       {41, 32, 33, 36},
       {"DoCardChecks", "DoTransactionChecks", "CompleteChippedTransaction"}},
      {"chip refund that went on from the stripe",
       1,
       QVTRANSINFO_DE_DIPPED,
       [](QVClientTransInfo& t, TQVExtraPacketData& e, ScriptedOffline& o) {
         t.lTransactionType = QVTRANSINFO_TT_REFUND;
         e.lTrueDataEntry = QVTRANSINFO_DE_DIPPED;
         // The checks turn the dipped refund into a swiped one, so pre-online (33) is skipped and
         // the non-chipped completion runs after close card.
         o.entry_after_checks = QVTRANSINFO_DE_SWIPED;
       },
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(36, app.CloseCardAnswer())},
       {0, 2, 6, 7, 8},
       0,
       {41, 32, 36},
       {"DoCardChecks", "DoTransactionChecks", "CompleteNonChippedTransaction"}},
      {"enquiry of a swiped chip card",
       0,
       QVTRANSINFO_DE_SWIPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         // Without bOfflineAutoAskForChip, an enquiry whose checks find a chip ends with 4 and no
         // PIN-pad traffic; ChipFoundByTheChecksIsReadWhenAsked covers the parameter set.
         o.entry_after_checks = QVTRANSINFO_DE_DIPPED;
       },
       {},
       {0, 6, 8},
       4,
       {},
       {"DoCardChecks"}},
      {"online enquiry of a swiped chip card",
       6,
       QVTRANSINFO_DE_SWIPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         o.entry_after_checks = QVTRANSINFO_DE_DIPPED;
       },
       {},
       {0, 6, 8},
       4,
       {},
       {"DoCardChecks"}},
      {"swiped enquiry answered",
       0,
       QVTRANSINFO_DE_SWIPED,
       none,
       {},
       {0, 6, 8},
       0,
       {},
       {"DoCardChecks", "GetCardEnquiryResponseData"}},
      {"save of a swiped chip card keeps its entry",
       2,
       QVTRANSINFO_DE_SWIPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         // Request 2 keeps the non-chipped path although the checks report a chip.
         o.entry_after_checks = QVTRANSINFO_DE_DIPPED;
       },
       {},
       {0, 6, 7, 8},
       0,
       {},
       {"DoCardChecks", "DoTransactionChecks", "CompleteNonChippedTransaction"}},
      {"limits enquiry", 5, QVTRANSINFO_DE_NONE, none, {}, {0, 10}, 0, {}, {"getLimitValues"}},
      {"failed limits enquiry",
       5,
       QVTRANSINFO_DE_NONE,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         o.results["getLimitValues"] = 1;
       },
       {},
       {0, 10},
       1,
       {},
       {"getLimitValues"}},
      {"failed chip save completion",
       2,
       QVTRANSINFO_DE_DIPPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         o.results["CompleteChippedTransaction"] = 1;
       },
       {},
       {0, 6, 7, 10},
       1,
       {},
       {"DoCardChecks", "DoTransactionChecks", "CompleteChippedTransaction"}},
      {"failed card checks of a dipped card close it",
       1,
       QVTRANSINFO_DE_DIPPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline& o) {
         // A failed check on a dipped card still closes it (36) before the path ends in 9 and 10.
         o.results["DoCardChecks"] = 1;
       },
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(36, app.CloseCardAnswer())},
       {0, 2, 6, 9, 10},
       1,
       {41, 32, 36},
       {"DoCardChecks"}},
      {"PIN pad asks the bypass question",
       1,
       QVTRANSINFO_DE_DIPPED,
       none,
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(39, "")},
       {0, 2, 6, 7, 3, 8},
       3,
       {41, 32, 33},
       {"DoCardChecks", "DoTransactionChecks"}},
      {"bypass answered, card closed",
       4,
       QVTRANSINFO_DE_DIPPED,
       none,
       {Packet(33, app.PreOnlineAnswer()), Packet(36, app.CloseCardAnswer())},
       {0, 5, 4, 8},
       0,
       {39, 36},
       {"DoCardChecks", "DoTransactionChecks", "CompleteChippedTransaction"}},
      {"close card answered with fall forward",
       1,
       QVTRANSINFO_DE_DIPPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline&) {},
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(33, app.PreOnlineAnswer()),
        Packet(36, "W" + app.CloseCardAnswer().substr(1))},
       {0, 2, 6, 7, 3, 4, 8},
       5,
       {41, 32, 33, 36},
       {"DoCardChecks", "DoTransactionChecks"}},
      {"chip card falls back at pre-online",
       1,
       QVTRANSINFO_DE_DIPPED,
       [](QVClientTransInfo&, TQVExtraPacketData&, ScriptedOffline&) {},
       {fallback_ok, Packet(32, app.AddAmountAnswer()), Packet(33, fallback_app.PreOnlineAnswer()),
        Packet(7, "Card removed", 4321)},
       {0, 2, 6, 7, 3, 6, 7, 8},
       0,
       {41, 32, 33, 36},
       {"DoCardChecks", "DoTransactionChecks", "DoCardChecks", "DoTransactionChecks",
        "CompleteNonChippedTransaction"}},
      {"PIN pad wants the card swiped on the till",
       1,
       QVTRANSINFO_DE_DIPPED,
       none,
       {fallback_ok, Packet(7, "Swipe card", 12100)},
       {0, 2, 8},
       2,
       {41, 32},
       {}},
      {"unknown request type", 11, QVTRANSINFO_DE_DIPPED, none, {}, {0, 10}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->calls.clear();
    control_->answers.assign(c.answers.begin(), c.answers.end());
    ScriptedOffline offline;
    QVClientTransInfo t = Sale(c.entry);
    TQVExtraPacketData extra;
    c.setup(t, extra, offline);
    // The error text is printed to explain a failing comparison.
    EXPECT_EQ(offline.ProcessRequest(c.request, t, extra), c.result) << offline.strErrorMessage();
    EXPECT_EQ(offline.path, c.path);
    EXPECT_EQ(SentTypes(), c.sent);
    EXPECT_EQ(offline.steps, c.steps);
    // A leftover answer means the machine stopped earlier than the script expected.
    EXPECT_TRUE(control_->answers.empty());
    for (const auto& call : control_->calls) {
      EXPECT_TRUE(call.tallomax);
      // Every PIN-pad call in these paths uses timeout type 21 and packet type 0; the confirm
      // tests expect 30 and 50 instead.
      EXPECT_EQ(call.timeout_type, 21);
      EXPECT_EQ(call.packet_type, 0);
    }
  }
}

TEST_F(OfflineStateMachineTest, ChipFoundByTheChecksIsReadWhenAsked) {
  // With this parameter, a chip found by the checks on a swiped sale is read from the PIN pad
  // instead of ending the enquiry with 4.
  parms_->bOfflineAutoAskForChip = true;
  const auto app = App();
  // An enquiry reads the chip; an authorisation goes on to the checks and
  // then the chip dialogue.
  struct Case {
    int32_t request;
    std::vector<ScriptedConnectionControl::Answer> answers;
    std::vector<int32_t> path, sent;
  };
  // The enquiry reads the chip with open card (31) and enters 6 a second time. The authorisation
  // skips the fallback question and add amount and goes straight to pre-online and close card.
  const Case cases[] = {
      {0, {Packet(31, app.OpenCardAnswer())}, {0, 6, 1, 6, 8}, {31}},
      {1,
       {Packet(33, app.PreOnlineAnswer()), Packet(36, app.CloseCardAnswer())},
       {0, 6, 7, 3, 4, 8},
       {33, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    control_->calls.clear();
    control_->answers.assign(c.answers.begin(), c.answers.end());
    ScriptedOffline offline;
    offline.entry_after_checks = QVTRANSINFO_DE_DIPPED;
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_SWIPED);
    TQVExtraPacketData extra;
    EXPECT_EQ(offline.ProcessRequest(c.request, t, extra), 0) << offline.strErrorMessage();
    EXPECT_EQ(offline.path, c.path);
    EXPECT_EQ(SentTypes(), c.sent);
  }
}

TEST_F(OfflineStateMachineTest, FailedClearAddAmountClosesTheCardAndKeepsItsError) {
  // A preset session key and IV make the channel count as agreed, so mode 1 sends no key exchange.
  parms_->lE2EEMode = QVPARMS_E2EEMODE(1);
  control_->tx_session_key = "00";
  control_->tx_init_vector = "00";
  const auto app = App();
  // Add amount succeeds at reader index -1, then the clear-text read at -2 fails with 4321, and
  // the last answer serves the one close card.
  Answer({Packet(41, "A"), Packet(32, app.AddAmountAnswer()), Packet(7, "Card removed", 4321),
          Packet(36, app.CloseCardAnswer())});
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.ProcessRequest(1, t, extra), 1);
  // The close card that follows does not overwrite the clear read's code and text.
  EXPECT_EQ(offline_.lErrorCode(), 4321);
  EXPECT_EQ(offline_.strErrorMessage(), "Card removed");
  EXPECT_EQ(offline_.path, (std::vector<int32_t>{0, 2, 9, 10}));
  const auto sent = SentPackets();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].fields.at(0), "-1");
  EXPECT_EQ(sent[2].fields.at(0), "-2") << "the clear-text read";
  EXPECT_EQ(sent[3].type, 36) << "one close card";
  EXPECT_EQ(sent[3].fields.at(1), "") << "no response code";
  // The close card goes with no response code and auth source 6, and the record ends with the
  // offline device-generated source.
  EXPECT_EQ(sent[3].fields.at(2), "6") << "auth source: offline, device";
  EXPECT_EQ(extra.lCardReaderIndex, -1);
  EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_OFFLINEDEVGEN);
}

TEST_F(OfflineStateMachineTest, ClearTextReadsByEndToEndMode) {
  const auto app = App();
  struct Case {
    int32_t mode;
    bool on_ped;
    std::vector<std::string> indexes;  // of the open cards sent
  };
  const Case cases[] = {
      {0, false, {"0"}}, {1, false, {"-1", "-2"}}, {2, false, {"-1", "-2"}}, {2, true, {"-1"}}};
  control_->tx_session_key = "00";
  control_->tx_init_vector = "00";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    parms_->lE2EEMode = QVPARMS_E2EEMODE(c.mode);
    parms_->bStoreOfflineTxsOnPed = c.on_ped;
    control_->calls.clear();
    Answer({Packet(41, "A"), Packet(31, app.OpenCardAnswer())});
    // A second open-card answer is queued only when the case expects the clear read.
    if (c.indexes.size() == 2) Answer({Packet(31, app.OpenCardAnswer())});
    ScriptedOffline offline;
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_TAPPED);
    TQVExtraPacketData extra;
    EXPECT_EQ(offline.ProcessRequest(0, t, extra), 0) << offline.strErrorMessage();
    std::vector<std::string> indexes;
    for (const Sent& s : SentPackets())
      if (s.type == 31) indexes.push_back(s.fields.at(0));
    EXPECT_EQ(indexes, c.indexes);
    // The reader index stays at -1 in either end-to-end mode.
    EXPECT_EQ(extra.lCardReaderIndex, c.mode == 0 ? 0 : -1);
  }
}

TEST_F(OfflineStateMachineTest, PetrolCardGetsAClearReadInEveryEndToEndMode) {
  parms_->lE2EEMode = QVPARMS_E2EEMODE(2);
  parms_->bStoreOfflineTxsOnPed = true;
  control_->tx_session_key = "00";
  control_->tx_init_vector = "00";
  sim::PinPadCard card = sim::PinPadCard::Example();
  // A keyed card starting 7 falls in the FUEL range of M1.cfg, and it gets the clear read even in
  // the setting where a VISA card gets none, the last case of ClearTextReadsByEndToEndMode.
  card.entry = "K";
  card.pan = "7000123412341234";
  const auto app = App(card);
  Answer({Packet(41, "A"), Packet(31, app.OpenCardAnswer()), Packet(31, app.OpenCardAnswer())});
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_KEYED);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.ProcessRequest(0, t, extra), 0) << offline_.strErrorMessage();
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{41, 31, 31}));
}

TEST_F(OfflineStateMachineTest, CancelAndConfirmGoToTheirStore) {
  struct Case {
    int32_t request;
    bool on_ped, fuel;
    std::vector<int32_t> sent;
    std::string letter;  // of the confirm type sent
  };
  // On the PIN pad, requests 3 and 9 send confirm type C, 7 sends A and 8 sends D. A fuel
  // transaction, or a till that keeps its own store, sends nothing.
  const Case cases[] = {{3, true, false, {50}, "C"}, {9, true, false, {50}, "C"},
                        {7, true, false, {50}, "A"}, {8, true, false, {50}, "D"},
                        {3, true, true, {}, ""},     {7, false, false, {}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + (c.fuel ? " fuel" : ""));
    parms_->bStoreOfflineTxsOnPed = c.on_ped;
    control_->calls.clear();
    // An answer is queued only for cases that reach the PIN pad, so a stray send would find the
    // queue empty.
    if (!c.sent.empty()) Answer({Packet(50, "O,0800,CONFIRMED")});
    ScriptedOffline offline;
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    TQVExtraPacketData extra;
    extra.bFuelTransaction = c.fuel;
    extra.strClientID = "C1";
    const int32_t result = offline.ProcessRequest(c.request, t, extra);
    EXPECT_EQ(SentTypes(), c.sent);
    if (c.sent.empty()) {
      // The till's own store, which holds nothing.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(offline.lErrorCode(), TQVOfflineTransaction::kFileNotFound);
      EXPECT_EQ(offline.path, (std::vector<int32_t>{0, 10}));
      continue;
    }
    EXPECT_EQ(result, 0) << offline.strErrorMessage();
    EXPECT_EQ(offline.path, (std::vector<int32_t>{0, 8}));
    EXPECT_EQ(control_->calls.at(0).packet_type, 50);
    EXPECT_EQ(control_->calls.at(0).timeout_type, 30);
    const Sent sent = SentPackets().at(0);
    EXPECT_EQ(sent.fields.at(2), c.letter);
    // The second field carries the record's reference, 12 from Sale, and the message is the
    // answer's third field.
    EXPECT_EQ(sent.fields.at(1), "12") << "the reference";
    EXPECT_EQ(t.strMessage, "CONFIRMED");
    EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_ONLINEAUTH);
  }
}

TEST_F(OfflineStateMachineTest, ErrorsAtTheEnd) {
  parms_->bFilterErrors = true;
  // The filter file gives alternate texts by key; only the texts the three runs below expect are
  // checked.
  WriteText(config_ / "FilterError.ini",
            "[ALTERNATE MESSAGES]\r\n310=Card not accepted\r\n300=Please try again\r\n"
            "301=Unknown\r\n");
  TQVExtraPacketData extra;
  // A step's error, filtered at the end.
  ScriptedOffline filtered;
  filtered.results["DoCardChecks"] = 1;
  QVClientTransInfo swiped = Sale(QVTRANSINFO_DE_SWIPED);
  EXPECT_EQ(filtered.ProcessRequest(1, swiped, extra), 1);
  // The step's code 31000 is kept while its text is replaced by the filtered one.
  EXPECT_EQ(filtered.lErrorCode(), 31000);
  EXPECT_EQ(filtered.strErrorMessage(), "Card not accepted");

  // A runtime failure inside the machine: 30000, not filtered.
  ScriptedOffline failing;
  failing.results["DoCardChecks"] = kThrow;
  EXPECT_EQ(failing.ProcessRequest(1, swiped, extra), 1);
  EXPECT_EQ(failing.lErrorCode(), 30000);
  // An exception inside the machine becomes 30000 with the method name and the exception text, and
  // this text is not filtered.
  EXPECT_EQ(failing.strErrorMessage(), "TQVOfflineTransaction.ProcessRequest() Failed - boom");

  // An unknown request type.
  ScriptedOffline unknown;
  EXPECT_EQ(unknown.ProcessRequest(10, swiped, extra), 1);
  EXPECT_EQ(unknown.lErrorCode(), 30135);
  EXPECT_EQ(unknown.strErrorMessage(), "Unknown");
  // The same object is run again with filtering off: the raw text comes back, so filtering is
  // applied at the end of each call from the current parameters.
  parms_->bFilterErrors = false;
  EXPECT_EQ(unknown.ProcessRequest(10, swiped, extra), 1);
  EXPECT_EQ(unknown.strErrorMessage(), "Unknown transaction state");
  EXPECT_TRUE(control_->calls.empty());
}

// ---- One EMV step.

TEST_F(OfflineStateMachineTest, EmvStepsSendAndAccept) {
  const auto app = App();
  struct Case {
    int32_t step;
    int32_t sent, direction;
    ScriptedConnectionControl::Answer answer;
  };
  // Step index to packet type: 0 open card 31, 1 add amount 32, 2 pre-online 33, 3 close card 36,
  // 4 the bypass answer 39 sent with direction 1, and 5 the fallback question 41.
  const Case cases[] = {
      {0, 31, 0, Packet(31, app.OpenCardAnswer())},  {1, 32, 0, Packet(32, app.AddAmountAnswer())},
      {2, 33, 0, Packet(33, app.PreOnlineAnswer())}, {3, 36, 0, Packet(36, app.CloseCardAnswer())},
      {4, 39, 1, Packet(33, app.PreOnlineAnswer())}, {5, 41, 0, Packet(41, "A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    control_->calls.clear();
    Answer({c.answer});
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    // Forced online on the record, yet step 0 sends "don't force".
    t.lForceOnline = QVTRANSINFO_FO_FORCE;
    TQVExtraPacketData extra;
    EXPECT_EQ(offline_.HandleEmvRequestAndResponse(c.step, t, extra), 0)
        << offline_.strErrorMessage();
    const Sent sent = SentPackets().at(0);
    EXPECT_EQ(sent.type, c.sent);
    EXPECT_EQ(sent.direction, c.direction);
    if (c.step == 0) {
      EXPECT_EQ(sent.fields.at(7), CodeTables::GetForceOnlineStr(QVTRANSINFO_FO_DONTFORCE));
    }
    if (c.step == 0) {
      EXPECT_EQ(t.strPAN, kCard);
    }
    if (c.step == 4) {
      // The bypass answer sent is D, which refuses PIN bypass.
      EXPECT_EQ(sent.fields.at(0), "D") << "no PIN bypass allowed";
    }
    if (c.step == 5) {
      EXPECT_EQ(extra.lFallbackResponse, QVTRANSINFO_RC_AUTHORISED);
    }
    // Any other answer type is refused.
    Answer({Packet(c.sent == 31 ? 32 : 31, "")});
    EXPECT_EQ(offline_.HandleEmvRequestAndResponse(c.step, t, extra), 1);
    EXPECT_EQ(offline_.lErrorCode(), 30002);
    EXPECT_EQ(offline_.strErrorMessage(), "Got unexpected packet from Quorvane");
  }
}

TEST_F(OfflineStateMachineTest, EmvAnswersOutsideTheStep) {
  const auto app = App();
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  const QVClientTransInfo before = t;
  TQVExtraPacketData extra;
  // The PIN-bypass question leaves the record untouched.
  Answer({Packet(39, "")});
  // A bypass question during pre-online returns 3 and leaves the record as it was; during close
  // card it is an error.
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(2, t, extra), 3);
  EXPECT_EQ(t.lResponseCode, before.lResponseCode);
  EXPECT_EQ(t.strEmvAip, before.strEmvAip);
  Answer({Packet(39, "")});
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(3, t, extra), 1) << "only for pre-online";

  // Packet 18 gives 30001 and packet 9 gives 30002, each with its own text.
  Answer({Packet(18, "")});
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30001);
  EXPECT_EQ(offline_.strErrorMessage(), "Connection to Quorvane closed");

  Answer({Packet(9, "")});
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30002);

  // "W" in the answer: fall forward, and the line.
  sim::PinPadCard card = sim::PinPadCard::Example();
  card.response = "W";
  // A W in the pre-online answer gives 5 and writes a log line.
  Answer({Packet(33, App(card).PreOnlineAnswer())});
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(2, t, extra), 5);
  EXPECT_TRUE(Has(Log(), "Fall forard response code received from ped"));

  // An answer that does not parse.
  Answer({Packet(31, "D,1")});
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), TQVPayLoadPacket::kTxOpenCardShort.code);

  // A request that cannot be built sends nothing.
  control_->calls.clear();
  // Sale plus this cash amount is too large to build the fallback request, so it fails with 30000
  // and the builder's name before anything is sent.
  QVClientTransInfo overflowing = Sale(QVTRANSINFO_DE_TAPPED);
  overflowing.strCashAmount = "2147483647";
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(5, overflowing, extra), 1);
  EXPECT_EQ(offline_.lErrorCode(), 30000);
  EXPECT_EQ(offline_.strErrorMessage(),
            "TQVPayloadPacket.BuildTxFallbackRequest() Failed - Overflow");
  // A step number outside 0 to 5 fails with the method's own prefix.
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(7, t, extra), 1) << "no such step";
  EXPECT_EQ(offline_.strErrorMessage().rfind(
                "TQVOfflineTransaction.HandleEmvRequestAndResponse() Failed - ", 0),
            0u);
  EXPECT_TRUE(control_->calls.empty());
}

TEST_F(OfflineStateMachineTest, EmvFailuresRemapped) {
  const char kCannotConnect[] = "Cannot connect to Tallomax";
  const char kSmartCard[] = "Smart card device not responding";
  struct Case {
    int32_t step;
    int32_t code;
    bool external_swipe;
    int32_t result;
    int32_t fallback_response;
    const char* line;  // or null
  };
  // Columns are step, error code, external swipe, result, fallback response, and the log line
  // expected. 12100 always gives 2. 30011 and 30079 give 2 and "Cannot connect", and 15000 at
  // close card gives 2 and the smart-card line, but with external swipe these give 1 and no line.
  // At step 5 those three codes give 0 with fallback response 1. Any other code gives 1.
  const Case cases[] = {
      {1, 12100, false, 2, 0, nullptr},        {1, 12100, true, 2, 0, nullptr},
      {5, 12100, false, 2, 0, nullptr},        {1, 30011, false, 2, 0, kCannotConnect},
      {1, 30011, true, 1, 0, nullptr},         {0, 30079, false, 2, 0, kCannotConnect},
      {3, 15000, false, 2, 0, kSmartCard},     {3, 15000, true, 1, 0, nullptr},
      {5, 15000, false, 0, 1, kSmartCard},     {5, 30011, true, 0, 1, nullptr},
      {5, 30079, false, 0, 1, kCannotConnect}, {1, 4321, false, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.code) +
                 (c.external_swipe ? " external" : ""));
    parms_->bExternalSwipe = c.external_swipe;
    // Only the lines that this case's two runs add are searched.
    const size_t log_before = Log().size();
    // Both ways of failing: an error packet and the link's own failure.
    for (bool from_link : {false, true}) {
      // The error packet and the link failure must be treated alike: the same result, and the code
      // and text kept as given.
      Answer({from_link ? Failure(c.code, "failed") : Packet(7, "failed", c.code)});
      QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
      TQVExtraPacketData extra;
      EXPECT_EQ(offline_.HandleEmvRequestAndResponse(c.step, t, extra), c.result);
      EXPECT_EQ(offline_.lErrorCode(), c.code) << "the error stays";
      EXPECT_EQ(offline_.strErrorMessage(), "failed");
      EXPECT_EQ(extra.lFallbackResponse, c.fallback_response);
    }
    const std::string added = Log().substr(log_before);
    if (c.line) {
      EXPECT_TRUE(Has(added, c.line)) << added;
    } else {
      EXPECT_FALSE(Has(added, kCannotConnect) || Has(added, kSmartCard)) << added;
    }
  }
}

// ---- Fallback query.

TEST_F(OfflineStateMachineTest, FallbackPayloads) {
  struct Case {
    const char* name;
    int32_t request, e2ee;
    QVTRANSINFO_DATAENTRY entry;
    bool clear;
    std::string payload;
  };
  // The sale's letter as the code tables write it, expected as the third payload field.
  const std::string letter = CodeTables::GetTransTypeStr(QVTRANSINFO_TT_SALE, false);
  // Dipped, end-to-end keyed and clear-asked queries send only the reader index and W; the index
  // is -1 under mode 1. The others send the total 1250 (1000 sale, 200 cash, 50 gratuity) and the
  // sale letter, then a closing letter: C for an enquiry and A for an authorisation; a save
  // instead carries the track 2 and ends empty.
  const Case cases[] = {
      {"dipped", 1, 0, QVTRANSINFO_DE_DIPPED, false, "0,,,,W"},
      {"keyed, end-to-end", 0, 1, QVTRANSINFO_DE_KEYED, false, "-1,,,,W"},
      {"asked to clear", 1, 0, QVTRANSINFO_DE_TAPPED, true, "0,,,,W"},
      {"tapped enquiry", 0, 0, QVTRANSINFO_DE_TAPPED, false, "0,1250," + letter + ",,C"},
      {"tapped authorisation", 1, 0, QVTRANSINFO_DE_TAPPED, false, "0,1250," + letter + ",,A"},
      {"swiped save", 2, 0, QVTRANSINFO_DE_SWIPED, false, "0,1250," + letter + "," + kTrack + ","},
  };
  control_->tx_session_key = "00";
  control_->tx_init_vector = "00";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parms_->lE2EEMode = QVPARMS_E2EEMODE(c.e2ee);
    control_->calls.clear();
    Answer({Packet(41, "A")});
    QVClientTransInfo t = Sale(c.entry);
    t.strCashAmount = "200";
    t.strGratuity = "50";
    bool fallback = false;
    EXPECT_EQ(offline_.ProcessFallbackRequest(c.request, t, fallback, c.clear), 0)
        << offline_.strErrorMessage();
    EXPECT_TRUE(fallback);
    ASSERT_EQ(control_->calls.size(), 1u);
    std::string head, payload;
    int32_t length = 0;
    TQVHeaderPkt::CheckForCSVHeader(control_->calls[0].packet, head, payload, length);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST_F(OfflineStateMachineTest, FallbackAnswers) {
  // Only A allows the fallback; D, R, W and an empty answer all clear the flag.
  for (const char* letter : {"A", "D", "R", "W", ""}) {
    SCOPED_TRACE(letter);
    Answer({Packet(41, letter)});
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_TAPPED);
    bool fallback = true;
    EXPECT_EQ(offline_.ProcessFallbackRequest(1, t, fallback, false), 0);
    EXPECT_EQ(fallback, std::string(letter) == "A");
  }
  // A failed query leaves the answer as it was.
  Answer({Packet(7, "busy", 4321)});
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_TAPPED);
  bool fallback = true;
  EXPECT_EQ(offline_.ProcessFallbackRequest(1, t, fallback, false), 1);
  EXPECT_TRUE(fallback);
  // Without its own link to the PIN pad nothing is sent and it is allowed.
  parms_->bInternalTallomaxComms = false;
  control_->calls.clear();
  fallback = false;
  EXPECT_EQ(offline_.ProcessFallbackRequest(1, t, fallback, false), 0);
  EXPECT_TRUE(fallback);
  EXPECT_TRUE(control_->calls.empty());
  // The failed query of the preparation ends the request.
  parms_->bInternalTallomaxComms = true;
  Answer({Packet(7, "busy", 4321)});
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.ProcessRequest(1, t, extra), 1);
  // A failed query during preparation ends the request before any state is entered.
  EXPECT_EQ(offline_.path, (std::vector<int32_t>{0}));
}

// ---- Close-card preparation.

TEST_F(OfflineStateMachineTest, CloseCardPreparation) {
  struct Case {
    const char* name;
    QVTRANSINFO_DATAENTRY entry;
    int32_t true_entry;
    QVTRANSINFO_RESPONSECODE code;
    QVTRANSINFO_FORCEONLINE force;
    const char* sale;
    QVTRANSINFO_RESPONSECODE code_after;
    QVTRANSINFO_AUTHSOURCE source_after;
  };
  const auto kNone = QVTRANSINFO_AS_NONE;
  const auto kDevice = QVTRANSINFO_AS_DEVICEGENAUTH;
  // The floor limit is 5000. A tapped sale of 5000 is authorised, 5001 or one forced online is
  // referred, a declined dipped sale stays declined, an unconfirmed one is referred, and fall
  // forward stays with auth source none.
  const Case cases[] = {
      {"tapped at the floor limit", QVTRANSINFO_DE_TAPPED, 3, QVTRANSINFO_RC_NONE,
       QVTRANSINFO_FO_QVDECIDE, "5000", QVTRANSINFO_RC_AUTHORISED, kDevice},
      {"tapped over it", QVTRANSINFO_DE_TAPPED, 3, QVTRANSINFO_RC_NONE, QVTRANSINFO_FO_QVDECIDE,
       "5001", QVTRANSINFO_RC_REFERRED, kDevice},
      {"tapped, decided online", QVTRANSINFO_DE_TAPPED, 3, QVTRANSINFO_RC_NONE,
       QVTRANSINFO_FO_FORCE, "1", QVTRANSINFO_RC_REFERRED, kDevice},
      {"dipped and declined", QVTRANSINFO_DE_DIPPED, 2, QVTRANSINFO_RC_DECLINED,
       QVTRANSINFO_FO_QVDECIDE, "1", QVTRANSINFO_RC_DECLINED, kDevice},
      {"dipped, unconfirmed", QVTRANSINFO_DE_DIPPED, 2, QVTRANSINFO_RC_UNCONFIRMED,
       QVTRANSINFO_FO_QVDECIDE, "1", QVTRANSINFO_RC_REFERRED, kDevice},
      {"chip card gone to the stripe", QVTRANSINFO_DE_SWIPED, 2, QVTRANSINFO_RC_FALLFORWARD,
       QVTRANSINFO_FO_QVDECIDE, "1", QVTRANSINFO_RC_FALLFORWARD, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVClientTransInfo t = Sale(c.entry);
    t.lResponseCode = c.code;
    t.lForceOnline = c.force;
    t.strSaleAmount = c.sale;
    TQVExtraPacketData extra;
    extra.lTrueDataEntry = c.true_entry;
    extra.lFloorLimit = 5000;
    EXPECT_EQ(offline_.PrepareTransactionObjectForCloseCard(t, extra), 0);
    EXPECT_EQ(t.lResponseCode, c.code_after);
    EXPECT_EQ(t.lAuthSource, c.source_after);
  }
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_TAPPED);
  // A sale amount that is not a number fails with a type-mismatch error.
  t.strSaleAmount = "ten";
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.PrepareTransactionObjectForCloseCard(t, extra), 1);
  EXPECT_EQ(offline_.strErrorMessage(),
            "TQVOfflineTransaction.PrepareTransactionObjectForCloseCard() Failed - Type mismatch");
}

// ---- Secure channel.

TEST_F(OfflineStateMachineTest, SecureChannelIsAgreedOnce) {
  const sim::RsaKeyPair& pad_key = SwitchKey();
  const std::string key_file = ReadText(folder_ / std::string(TQvEncryptionKeyFile::kFileName));
  struct Case {
    int32_t level;
    int bits;
  };
  // Encryption level 2 must generate a 128-bit session key and level 3 a 256-bit one.
  for (const Case& c : {Case{2, 128}, Case{3, 256}}) {
    SCOPED_TRACE(c.level);
    parms_->lE2EEMode = QVPARMS_E2EEMODE(1);
    parms_->lEncryptionType = QVPARMS_ENCRYPTION(c.level);
    // Clearing the key and IV forces each case to agree a new channel.
    control_->tx_session_key.clear();
    control_->tx_init_vector.clear();
    control_->generated_key_bits.clear();
    control_->calls.clear();
    const size_t log_before = Log().size();
    // The public-key answer (24) and the accepted session key (25) serve the first open card's
    // exchange, and the two open-card answers serve the two steps.
    Answer({Packet(24, pad_key.public_hex + ",9,20301231,1024"), Packet(25, "A"),
            Packet(31, App().OpenCardAnswer()), Packet(31, App().OpenCardAnswer())});
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    TQVExtraPacketData extra;
    extra.lCardReaderIndex = -1;
    ASSERT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 0) << offline_.strErrorMessage();
    ASSERT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 0) << offline_.strErrorMessage();
    // The second open card reuses the channel: only one 24 and one 25 are sent.
    EXPECT_EQ(SentTypes(), (std::vector<int32_t>{24, 25, 31, 31})) << "one key exchange";
    EXPECT_EQ(control_->generated_key_bits, std::vector<int>{c.bits});
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(control_->calls[i].tallomax);
    // The PIN pad opens the session key with its private key.
    const Sent session = SentPackets().at(1);
    std::string opened;
    bool found = false;
    // Every field is tried, because which one carries the encrypted session key is not fixed here.
    for (const std::string& field : session.fields) {
      if (sim::RsaDecrypt(pad_key.private_hex, field, &opened)) {
        found = true;
        break;
      }
    }
    EXPECT_TRUE(found) << "the session key under the PIN pad's key";
    const std::string added = Log().substr(log_before);
    std::string hash;
    ASSERT_EQ(common::TEncryption().GenerateHash(0, pad_key.public_hex, hash), 0);
    // The fingerprint is the first 16 characters of the hash of the PIN pad's public key, and it
    // must appear in the log exactly once per exchange.
    const std::string line = "PIN pad public key fingerprint=" + hash.substr(0, 16);
    EXPECT_TRUE(Has(added, line)) << added;
    EXPECT_EQ(added.find(line), added.rfind(line)) << "once";
    EXPECT_FALSE(Has(Log(), control_->tx_session_key)) << "no key in the log";
    EXPECT_FALSE(Has(Log(), control_->tx_init_vector)) << "no IV in the log";
    EXPECT_EQ(ReadText(folder_ / std::string(TQvEncryptionKeyFile::kFileName)), key_file)
        << "the PIN pad's key stays out of the key file";
  }
}

TEST_F(OfflineStateMachineTest, SecureChannelFailures) {
  // Mode 0: nothing exchanged.
  EXPECT_EQ(offline_.EstablishSecureTxChannel(), 0);
  EXPECT_TRUE(control_->calls.empty());
  parms_->lE2EEMode = QVPARMS_E2EEMODE(1);
  Answer({Packet(7, "no key", 4321)});
  EXPECT_EQ(offline_.EstablishSecureTxChannel(), 1);
  // An error answer to the key request keeps its code.
  EXPECT_EQ(offline_.lErrorCode(), 4321);
  Answer({Packet(24, SwitchKey().public_hex + ",9,20301231,1024")});
  control_->fail_key_generation = true;
  EXPECT_EQ(offline_.EstablishSecureTxChannel(), 1);
  // A key-generation failure keeps the scripted control's message.
  EXPECT_EQ(offline_.strErrorMessage(), "no key scripted");
  control_->fail_key_generation = false;
  Answer({Packet(24, SwitchKey().public_hex + ",9,20301231,1024"), Packet(25, "D")});
  EXPECT_EQ(offline_.EstablishSecureTxChannel(), 1);
  // A session key refused with D fails with the session key's rejection code.
  EXPECT_EQ(offline_.lErrorCode(), TQVClientSessionKey::kRejectedCode);
  // An EMV step whose channel fails sends nothing of its own.
  control_->tx_session_key.clear();
  control_->calls.clear();
  Answer({Packet(7, "no key", 4321)});
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 1);
  EXPECT_EQ(SentTypes(), std::vector<int32_t>{24});
}

// ---- Confirmation on the PIN pad.

TEST_F(OfflineStateMachineTest, ConfirmOnThePinPad) {
  struct Case {
    int32_t request;
    ScriptedConnectionControl::Answer answer;
    int32_t result, code;
  };
  // Requests 8 and 9 succeed on a 50 or a 53 answer respectively. An error packet or a link
  // failure keeps its code, 18 gives 30001, 9 gives 30002, and a confirm answer with too few
  // fields gives kResponseShortError.
  const Case cases[] = {
      {8, Packet(50, "0,,DECLINED"), 0, 0},
      {9, Packet(53, "0,,CANCELLED"), 0, 0},
      {7, Packet(7, "Not stored", 4321), 1, 4321},
      {7, Packet(18, ""), 1, 30001},
      {7, Packet(9, ""), 1, 30002},
      {7, Packet(50, "0,1"), 1, TQvConfirmPacket::kResponseShortError},
      {7, Failure(30011, "silent"), 1, 30011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    control_->calls.clear();
    Answer({c.answer});
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    TQVExtraPacketData extra;
    extra.strClientID = "C1";
    EXPECT_EQ(offline_.ConfirmTransactionOnDevice(c.request, t, extra), c.result);
    if (c.result == 1) {
      EXPECT_EQ(offline_.lErrorCode(), c.code);
    }
    const Sent sent = SentPackets().at(0);
    EXPECT_EQ(sent.type, 50);
    // The confirm request carries 18 or 19 fields.
    EXPECT_TRUE(sent.fields.size() == 18 || sent.fields.size() == 19) << sent.fields.size();
    // Request 8 sends D, 9 sends C and every other request A.
    EXPECT_EQ(sent.fields.at(2), c.request == 8 ? "D" : c.request == 9 ? "C" : "A");
    EXPECT_EQ(control_->calls.at(0).timeout_type, 30);
    EXPECT_TRUE(control_->calls.at(0).tallomax);
    if (c.result == 0) {
      EXPECT_EQ(t.strMessage, c.request == 8 ? "DECLINED" : "CANCELLED");
    }
  }
}

// ---- Against the simulated PIN pad over TCP.

class SimulatedPinPadTest : public OfflineStateMachineTest {
 protected:
  // The key index configured on the simulated PIN pad.
  static constexpr long kPadKeyIndex = 9;

  // Stop runs first so each case gets a new simulator and a new socket, and control_->link then
  // points at the live connection.
  void Start(const sim::PinPadCard& card, std::map<std::string, sim::PinPadFaultSpec> faults = {},
             sim::SwitchScript script = {}) {
    sim::PinPadOptions options;
    options.rsa = SwitchKey();
    options.rsa_key_index = kPadKeyIndex;
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
    options.card = card;
    options.faults = std::move(faults);
    Stop();
    pad_ = std::make_unique<sim::SimulatedPinPad>();
    link_ = std::make_unique<TQVClientSocketComms>();
    std::string error;
    ASSERT_TRUE(pad_->Start(options, std::move(script), &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = pad_->Port();
    info->lConnectionAttempts = 1;
    // One connect attempt with a timeout of 5, so a simulator that did not start fails at once.
    info->lConnectTimeout = 5;
    ASSERT_EQ(link_->Connect(info, false, 0), 0) << link_->strErrorMessage();
    control_->link = link_.get();
  }
  void Stop() {
    // The link is unhooked before it is disconnected so nothing uses a closed socket.
    control_->link = nullptr;
    if (link_) link_->Disconnect();
    if (pad_) pad_->Stop();
  }
  void TearDown() override {
    Stop();
    OfflineStateMachineTest::TearDown();
  }
  // The code and the first field of every packet the PIN pad received.
  std::vector<std::pair<std::string, std::string>> Received() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& packet : pad_->Peer().Received()) {
      sim::SwitchHeader header;
      std::string payload;
      EXPECT_TRUE(sim::ParsePacket(packet, &header, &payload)) << packet;
      out.emplace_back(header.code, payload.substr(0, payload.find(',')));
    }
    return out;
  }

  std::unique_ptr<sim::SimulatedPinPad> pad_;
  std::unique_ptr<TQVClientSocketComms> link_;
};

TEST_F(SimulatedPinPadTest, DippedSale) {
  Start(sim::PinPadCard::Example());
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.ProcessRequest(1, t, extra), 0) << offline_.strErrorMessage();
  EXPECT_EQ(offline_.path, (std::vector<int32_t>{0, 2, 6, 7, 3, 4, 8}));
  using Got = std::vector<std::pair<std::string, std::string>>;
  // The simulator's codes for the four requests of the scripted dipped sale, all at reader index
  // 0.
  EXPECT_EQ(Received(), (Got{{"x", "0"}, {"a", "0"}, {"q", "0"}, {"f", "0"}}));
  EXPECT_EQ(t.strPAN, kCard);
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
}

TEST_F(SimulatedPinPadTest, EndToEndSaleReadsTheCardAgainInClear) {
  parms_->lE2EEMode = QVPARMS_E2EEMODE(1);
  control_->tx_session_key = "00";
  control_->tx_init_vector = "00";
  Start(sim::PinPadCard::Example());
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  EXPECT_EQ(offline_.ProcessRequest(1, t, extra), 0) << offline_.strErrorMessage();
  using Got = std::vector<std::pair<std::string, std::string>>;
  // End-to-end mode sends -1, and add amount is followed by the clear read at -2, which supplies
  // the clear card number.
  EXPECT_EQ(Received(), (Got{{"x", "-1"}, {"a", "-1"}, {"a", "-2"}, {"q", "-1"}, {"f", "-1"}}));
  EXPECT_EQ(extra.strE2eeClearTextCardNumber, kCard) << "from the clear read";
}

// The first EMV step agrees the channel's key with the device: its public
// key, then a session key it opens; the next step exchanges none.
TEST_F(SimulatedPinPadTest, SecureChannelAgreedWithTheDevice) {
  parms_->lE2EEMode = QVPARMS_E2EEMODE(1);
  // Level 2 gives the 128-bit key that the simulator reports taking.
  parms_->lEncryptionType = QVPARMS_EC_LEVEL2;
  Start(sim::PinPadCard::Example(), {}, sim::SwitchScript().PublicKey().SessionKey());
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  extra.lCardReaderIndex = -1;
  ASSERT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 0) << offline_.strErrorMessage();
  ASSERT_EQ(offline_.HandleEmvRequestAndResponse(0, t, extra), 0) << offline_.strErrorMessage();
  std::vector<std::string> codes;
  for (const auto& [code, index] : Received()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<std::string>{"k", "s", "c", "c"}));
  const std::vector<std::string> events = pad_->Peer().Events();
  EXPECT_NE(std::find_if(events.begin(), events.end(),
                         [](const std::string& e) { return e == "session key taken: 128 bits"; }),
            events.end());
  EXPECT_EQ(control_->generated_key_bits, std::vector<int>{128});
  // With reader index -1 the middle six digits of the PAN come back masked.
  EXPECT_EQ(t.strPAN.substr(6, 6), "******") << "masked for reader index -1";
}

TEST_F(SimulatedPinPadTest, DevicesDecisions) {
  struct Case {
    const char* name;
    std::function<void(sim::PinPadCard&)> card;
    std::map<std::string, sim::PinPadFaultSpec> faults;
    int32_t result;
    std::vector<std::string> codes;
  };
  // A W at close card gives 5. The bypass fault at pre-online stops the request at 3 after q.
  // Error 30011 at add amount gives 2 with no close card. A wrong answer type closes the card and
  // gives 1. A refused fallback does not stop a dipped sale.
  const Case cases[] = {
      {"fall forward at close card",
       [](sim::PinPadCard& c) { c.close_response = "W"; },
       {},
       5,
       {"x", "a", "q", "f"}},
      {"PIN-bypass question",
       [](sim::PinPadCard&) {},
       {{sim::kPreOnlineCode, {sim::PinPadFault::kBypassQuestion}}},
       3,
       {"x", "a", "q"}},
      {"PIN pad timed out at add amount",
       [](sim::PinPadCard&) {},
       {{sim::kAddAmountCode, {sim::PinPadFault::kError, 30011}}},
       2,
       {"x", "a"}},
      {"wrong answer type: the card is closed",
       [](sim::PinPadCard&) {},
       {{sim::kAddAmountCode, {sim::PinPadFault::kOtherType}}},
       1,
       {"x", "a", "f"}},
      {"fallback refused still runs",
       [](sim::PinPadCard& c) { c.fallback = "D"; },
       {},
       0,
       {"x", "a", "q", "f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::PinPadCard card = sim::PinPadCard::Example();
    c.card(card);
    Start(card, c.faults);
    ScriptedOffline offline;
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    TQVExtraPacketData extra;
    EXPECT_EQ(offline.ProcessRequest(1, t, extra), c.result) << offline.strErrorMessage();
    std::vector<std::string> codes;
    for (const auto& [code, index] : Received()) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST_F(SimulatedPinPadTest, ConfirmInTheDevicesStore) {
  parms_->bStoreOfflineTxsOnPed = true;
  // Run once with a card that returns EMV data in its confirmation and once with one that does
  // not.
  for (bool with_emv : {false, true}) {
    SCOPED_TRACE(with_emv);
    sim::PinPadCard card = sim::PinPadCard::Example();
    card.confirm_with_emv = with_emv;
    Start(card);
    ScriptedOffline offline;
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    TQVExtraPacketData extra;
    extra.strClientID = "C1";
    // Request 8 on the PIN pad's store sends one packet with code $ and nothing else.
    EXPECT_EQ(offline.ProcessRequest(8, t, extra), 0) << offline.strErrorMessage();
    EXPECT_EQ(t.strMessage, "CONFIRMED");
    // The AIP is copied only when the confirmation carries EMV data.
    EXPECT_EQ(t.strEmvAip, with_emv ? card.aip : "");
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].first, "$");
  }
}

// ---- The whole request against a real card configuration.

class ConfiguredPinPadTest : public SimulatedPinPadTest {
 protected:
  void SetUp() override {
    SimulatedPinPadTest::SetUp();
    // The full offline configuration replaces the small one from SetUp, so the real checks run
    // against it.
    testing::OfflineConfig().Write(config_);
  }
  // The simulated chip card, valid for years to come.
  static sim::PinPadCard Card() {
    sim::PinPadCard card = sim::PinPadCard::Example();
    // Track 2 and expiry far enough ahead that the real card checks accept the card.
    card.track2 = std::string(kCard) + "=3012";
    card.expiry = "3012";
    return card;
  }
  std::vector<QVClientTransInfo> Stored() { return testing::StoredRecords(store_.path(), false); }
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (const auto& [code, index] : Received()) codes.push_back(code);
    return codes;
  }
};

TEST_F(ConfiguredPinPadTest, SwipedCardEnquiryAnswers) {
  sim::PinPadCard card = Card();
  card.fallback = "A";
  Start(card);
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_SWIPED);
  t.strTrack2Data = card.track2;
  TQVExtraPacketData extra;
  // The real machine, not the scripted one, so the configured checks and completions run.
  TQVOfflineTransaction offline;
  ASSERT_EQ(offline.ProcessRequest(0, t, extra), 0) << offline.strErrorMessage();
  EXPECT_EQ(t.strScheme, "VISA");
  // The configuration allows every transaction type, sets no extra data fields and allows GBP with
  // its exponent 2.
  EXPECT_EQ(extra.lAllowedTransactionsBitmap, testing::kAllTypes);
  EXPECT_EQ(extra.lDataFieldsBitmap, 0) << "no extra fields configured";
  EXPECT_EQ(extra.strAllowedCurrencies, "GBP2");
  EXPECT_EQ(Codes(), std::vector<std::string>{"x"}) << "the fallback question";
}

TEST_F(ConfiguredPinPadTest, ChipSaleApprovedAndStored) {
  Start(Card());
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData extra;
  TQVOfflineTransaction offline;
  ASSERT_EQ(offline.ProcessRequest(1, t, extra), 0) << offline.strErrorMessage();
  EXPECT_EQ(Codes(), (std::vector<std::string>{"x", "a", "q", "f"}));
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_OFFLINEDEVGEN);
  EXPECT_EQ(t.strMessage, "AUTH CODE:" + t.strAuthCode);
  // The floor limit comes from the configuration written in SetUp.
  EXPECT_EQ(extra.lFloorLimit, 1000);
  const std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // The stored record carries its own reference 1, not the 12 that Sale set, and an auth code
  // equal to GenerateLocalAuthCode of that record and to the one returned.
  EXPECT_EQ(stored[0].lTransRefNo, 1);
  EXPECT_EQ(stored[0].strAuthCode, TQVOfflineTransaction::GenerateLocalAuthCode(stored[0]));
  EXPECT_EQ(stored[0].strAuthCode, t.strAuthCode);
  EXPECT_EQ(stored[0].strMerchantNo, "MN100");
}

// The PIN pad's decision at close card, and what the completion makes of it.
TEST_F(ConfiguredPinPadTest, ChipOutcomes) {
  struct Case {
    const char* reason;
    std::function<void(sim::PinPadCard&)> card;
    QVTRANSINFO_CARDCLASS card_class;
    QVTRANSINFO_RESPONSECODE outcome;
    const char* message;  // "AUTH CODE:" is followed by the code
  };
  // A decline with force online O becomes a referral, and a plain decline stays declined. A petrol
  // card referred at close card is approved only when the card's method is signature S.
  const Case cases[] = {
      {"declined over the floor limit: referred",
       [](sim::PinPadCard& c) {
         c.close_response = "D";
         c.force_online = "O";
       },
       QVTRANSINFO_CC_CREDITDEBIT, QVTRANSINFO_RC_REFERRED, "CALL AUTH CENTRE"},
      {"declined for another reason", [](sim::PinPadCard& c) { c.close_response = "D"; },
       QVTRANSINFO_CC_CREDITDEBIT, QVTRANSINFO_RC_DECLINED, "DECLINED"},
      {"a petrol card referred but signed: approved",
       [](sim::PinPadCard& c) {
         c.close_response = "R";
         c.cvm = "S";
       },
       QVTRANSINFO_CC_PETROL, QVTRANSINFO_RC_AUTHORISED, "AUTH CODE:"},
      {"a petrol card referred without signature: declined",
       [](sim::PinPadCard& c) { c.close_response = "R"; }, QVTRANSINFO_CC_PETROL,
       QVTRANSINFO_RC_DECLINED, "DECLINED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    sim::PinPadCard card = Card();
    c.card(card);
    Start(card);
    QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
    t.lCardClass = c.card_class;
    TQVExtraPacketData extra;
    TQVOfflineTransaction offline;
    ASSERT_EQ(offline.ProcessRequest(1, t, extra), 0) << offline.strErrorMessage();
    EXPECT_EQ(t.lResponseCode, c.outcome);
    EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_OFFLINEDEVGEN);
    const std::string expected =
        std::string(c.message) == "AUTH CODE:" ? c.message + t.strAuthCode : c.message;
    EXPECT_EQ(t.strMessage, expected);
    // The last stored record must carry the same outcome as the returned one.
    EXPECT_EQ(Stored().back().lResponseCode, c.outcome);
  }
}

// A chip refund goes on from the card's stripe when the PIN pad allows it.
TEST_F(ConfiguredPinPadTest, ChipRefundBecomesSwiped) {
  sim::PinPadCard card = Card();
  card.fallback = "A";
  Start(card);
  QVClientTransInfo t = Sale(QVTRANSINFO_DE_DIPPED);
  t.lTransactionType = QVTRANSINFO_TT_REFUND;
  TQVExtraPacketData extra;
  TQVOfflineTransaction offline;
  ASSERT_EQ(offline.ProcessRequest(1, t, extra), 0) << offline.strErrorMessage();
  // The refund ends as swiped with fallback to the magnetic stripe.
  EXPECT_EQ(t.lDataEntry, QVTRANSINFO_DE_SWIPED);
  EXPECT_EQ(t.lForceOnline, QVTRANSINFO_FO_FALLBACKTOMAGSTRIPE);
  EXPECT_EQ(t.strMessage, "REFUND ACCEPTED");
  const std::vector<std::string> codes = Codes();
  ASSERT_GE(codes.size(), 3u);
  // Only the first three codes are checked: the fallback question is asked again after add amount.
  EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + 3),
            (std::vector<std::string>{"x", "a", "x"}))
      << "the fallback question after the card checks";
}

}  // namespace
}  // namespace qvclient
