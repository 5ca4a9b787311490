// The standin check against the simulated switch and, for a card read by
// the chip or tapped, the simulated PIN pad.
#include "payment_client/offline/standin_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/switch_session_testing.h"
#include "payment_client/record/trans_info.h"
#include "simulators/pinpad_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// The simulated switch's header code for a standin packet. It is used both to expect the request
// and to send the answer.
constexpr const char* kStandinCode = "@";
constexpr const char* kPan = "4111111111111111";
constexpr const char* kTrack = "4111111111111111=25121010000000000000";

// Each test gets a temporary folder. The parameters point both the offline configuration and the
// error filter at it, with a filter entry for 512 and a merchant M1 configuration listing GBP and
// JPY.
class StandinCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parms = std::make_unique<QVClientParms>();
    parms->lTallomaxProtocolVersion = PROTOCOLVER_45;
    parms->strOfflineConfigFileLocation = dir_.path();
    parms->bFilterErrors = true;
    parms->strFilterErrorFilePath = dir_.path();
    QVClient::State().oParms = std::move(parms);
    testsupport::WriteText(dir_ / "FilterError.ini", "[ALTERNATE MESSAGES]\r\n512=Switch busy\r\n");
    testsupport::WriteText(dir_ / "M1.cfg",
                           CfgText({{"CURRENCY", Numbered({"GBP,2,826", "JPY,0,392"})}}));
  }
  // The pad link is closed before the pad stops. The module state is reset last, so each test
  // starts with no parameters and no controller; Failures relies on this for its first code,
  // 30003.
  void TearDown() override {
    pinpad_link_.Disconnect();
    pad_.Stop();
    session_.reset();
    QVClient::State() = QVClient::ModuleState{};
  }

  // The switch runs `script`; the controller is logged in as M1/C1.
  ScriptedConnectionControl& Switch(const SwitchScript& script) {
    // The old session is dropped before a new one is made, so at most one simulated switch runs.
    // The returned controller's flags can be changed by the test.
    session_.reset();
    session_ = std::make_unique<SwitchSession>(script);
    ScriptedConnectionControl& control = *session_->control;
    control.logged_in = true;
    control.merchant_id = "M1";
    control.client_id = "C1";
    return control;
  }
  // The PIN pad with the example card.
  void StartPinPad() {
    // A fatal assertion here ends only this helper, not the calling test.
    sim::PinPadOptions options;
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
    options.card = card_;
    std::string error;
    ASSERT_TRUE(pad_.Start(options, {}, &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = pad_.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    ASSERT_EQ(pinpad_link_.Connect(info, false, 0), 0) << pinpad_link_.strErrorMessage();
  }
  // A swiped transaction that carries the card number and `track` directly, so no PIN pad is
  // involved.
  static QVClientTransInfo Swiped(const std::string& track = kTrack) {
    QVClientTransInfo tx;
    tx.lDataEntry = QVTRANSINFO_DE_SWIPED;
    tx.strPAN = kPan;
    tx.strTrack2Data = track;
    return tx;
  }
  // The standin request the switch received, and whether it matched.
  std::string Request() const {
    // Returns the marker text unless the switch received exactly one packet with the standin code.
    // The marker matches no expected payload, so a wrong or missing request fails the comparison.
    const std::vector<std::string> received = session_->sw.Received();
    sim::SwitchHeader h;
    std::string payload;
    if (received.size() != 1 || !sim::ParsePacket(received[0], &h, &payload) ||
        h.code != kStandinCode)
      return "<no standin request>";
    return payload;
  }

  testsupport::TempFolder dir_;
  const sim::PinPadCard card_ = sim::PinPadCard::Example();
  std::unique_ptr<SwitchSession> session_;
  sim::SimulatedPinPad pad_;
  TQVClientSocketComms pinpad_link_;
  TQvClientStandinCheck check_;
};

// A swiped card makes exactly one call, to the switch rather than the pad, with the standin
// time-out and the login's ids in the header.
TEST_F(StandinCheckTest, SwipedCardSendsTrackAndNumberOnly) {
  ScriptedConnectionControl& control =
      Switch(SwitchScript().Expect(kStandinCode).Send(kStandinCode, "A"));
  QVClientTransInfo tx = Swiped();
  EXPECT_EQ(check_.DoStandInCheck(tx), 0) << check_.strErrorMessage();
  EXPECT_EQ(Request(), std::string(kTrack) + "," + kPan);
  ASSERT_EQ(control.calls.size(), 1u);
  EXPECT_FALSE(control.calls[0].tallomax);
  EXPECT_EQ(control.calls[0].timeout_type, TQvClientStandinCheck::kStandinTimeout);
  EXPECT_EQ(control.calls[0].header.client_id, "C1");
  EXPECT_EQ(control.calls[0].header.merchant_id, "M1");
}

// The comma inside the track makes the CSV builder quote that field.
TEST_F(StandinCheckTest, TrackHoldingACommaGoesQuoted) {
  Switch(SwitchScript().Expect(kStandinCode).Send(kStandinCode, "A"));
  QVClientTransInfo tx = Swiped("41,11");
  EXPECT_EQ(check_.DoStandInCheck(tx), 0) << check_.strErrorMessage();
  EXPECT_EQ(Request(), std::string("\"41,11\",") + kPan);
}

// Both entry methods use the same pad, whose received list grows across iterations, so `asked`
// counts cumulatively. Each switch expects the pad card's track 2 and number, which shows the
// request was built from the pad's answer.
TEST_F(StandinCheckTest, ChipCardIsReadFromThePinPadFirst) {
  StartPinPad();
  size_t asked = 0;
  for (QVTRANSINFO_DATAENTRY entry : {QVTRANSINFO_DE_DIPPED, QVTRANSINFO_DE_TAPPED}) {
    SCOPED_TRACE(entry);
    ScriptedConnectionControl& control =
        Switch(SwitchScript()
                   .Expect(kStandinCode, card_.track2 + "," + card_.pan)
                   .Send(kStandinCode, "A"));
    control.pinpad_link = &pinpad_link_;
    QVClientTransInfo tx;
    tx.lDataEntry = entry;
    tx.strSaleAmount = "1250";
    tx.strISOCode = "JPY";
    EXPECT_EQ(check_.DoStandInCheck(tx), 0) << check_.strErrorMessage();
    EXPECT_EQ(session_->sw.Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(check_.strPAN(), card_.pan);
    EXPECT_EQ(check_.strTrackData(), card_.track2);
    // The transaction's own record is left as it was.
    EXPECT_EQ(tx.strPAN, "");
    EXPECT_EQ(tx.strTrack2Data, "");
    EXPECT_EQ(tx.lDataEntry, entry);
    ASSERT_EQ(control.calls.size(), 2u);
    EXPECT_TRUE(control.calls[0].tallomax);
    EXPECT_EQ(control.calls[0].packet_type, TQvClientStandinCheck::kAddAmountPacket);
    EXPECT_EQ(control.calls[0].timeout_type, TQvClientStandinCheck::kAddAmountTimeout);
    // Sale amount, cash, gratuity, currency, its numeric code and exponent.
    EXPECT_NE(control.calls[0].payload.find(",1250,,,JPY,392,0,"), std::string::npos)
        << control.calls[0].payload;
    const std::vector<std::string> at_pad = pad_.Peer().Received();
    ASSERT_EQ(at_pad.size(), ++asked);
    sim::SwitchHeader h;
    std::string payload;
    ASSERT_TRUE(sim::ParsePacket(at_pad.back(), &h, &payload));
    EXPECT_EQ(h.code, sim::kAddAmountCode);
  }
}

// Only an exact "A" gives 0. For result 2 the code and text must match, and the error packet's
// text comes from the filter file.
TEST_F(StandinCheckTest, Answers) {
  struct Case {
    const char* why;
    SwitchScript script;
    int32_t result;
    int32_t code = 0;
    const char* text = "";
  } cases[] = {
      {"A: not in standin", SwitchScript().Expect(kStandinCode).Send(kStandinCode, "A"), 0},
      {"lower-case a: in standin", SwitchScript().Expect(kStandinCode).Send(kStandinCode, "a"), 1},
      {"empty: in standin", SwitchScript().Expect(kStandinCode).Send(kStandinCode, ""), 1},
      {"D: in standin", SwitchScript().Expect(kStandinCode).Send(kStandinCode, "D"), 1},
      {"error packet: filtered", SwitchScript().Expect(kStandinCode).Error(51201, "busy"), 2, 51201,
       "Switch busy"},
      {"closed packet", SwitchScript().Expect(kStandinCode).Closed(), 2, 30001,
       "Connection to Quorvane closed"},
      {"another packet type", SwitchScript().Expect(kStandinCode).Send("C", "A"), 2, 30002,
       "Got unexpected packet from Quorvane"},
  };
  // The same check object serves every case, so the error fields are compared only where the case
  // expects a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Switch(c.script);
    QVClientTransInfo tx = Swiped();
    EXPECT_EQ(check_.DoStandInCheck(tx), c.result);
    if (c.result == 2) {
      EXPECT_EQ(check_.lErrorCode(), c.code);
      EXPECT_EQ(check_.strErrorMessage(), c.text);
    }
  }
}

// Several failures run in turn on one object. With no controller the code is 30003. When the
// controller is logged out it is 30006. With the link closed the controller's own code, 30001, is
// copied. None of these reaches a send, as the empty call list shows.
TEST_F(StandinCheckTest, Failures) {
  QVClientTransInfo tx = Swiped();
  EXPECT_EQ(check_.DoStandInCheck(tx), 2);
  EXPECT_EQ(check_.lErrorCode(), 30003);
  EXPECT_EQ(check_.strErrorMessage(), "Communications object not created. Must start client");

  ScriptedConnectionControl& control = Switch(SwitchScript().Expect(kStandinCode).Drop());
  control.logged_in = false;
  EXPECT_EQ(check_.DoStandInCheck(tx), 2);
  EXPECT_EQ(check_.lErrorCode(), 30006);
  control.logged_in = true;
  control.CloseLink();
  EXPECT_EQ(check_.DoStandInCheck(tx), 2);
  EXPECT_EQ(check_.lErrorCode(), 30001);
  // With the link reported intact, the script's Drop makes the send itself fail.
  control.still_connected = true;
  EXPECT_TRUE(control.calls.empty());

  // A send that fails gives the controller's code and text.
  EXPECT_EQ(check_.DoStandInCheck(tx), 2);
  EXPECT_NE(control.lErrorCode(), 0);
  EXPECT_EQ(check_.lErrorCode(), control.lErrorCode());
  EXPECT_EQ(check_.strErrorMessage(), control.strErrorMessage());
}

}  // namespace
}  // namespace qvclient::testing
