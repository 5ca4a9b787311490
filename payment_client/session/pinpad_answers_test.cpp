// The simulated PIN pad's answers, read by the payment client's own link and
// payload parsers, give back the card the device was loaded with, for each
// protocol version.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "common/connection_info.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"
#include "simulators/pinpad_sim.h"

namespace qvclient {
namespace {

// Payload types of the PIN pad's answers.
constexpr int32_t kOpenCardAnswer = 9;
// Only these four payload types are parsed here. Each goes with the request code the test sends
// for it: "c", "a", "q" and "f".
constexpr int32_t kAddAmountAnswer = 11;
constexpr int32_t kPreOnlineAnswer = 13;
constexpr int32_t kCloseCardAnswer = 18;

// Each instance pairs the version string the simulator speaks with the protocol version the client
// is set to. The simulator and the link are started fresh for every parameter.
class PinPadAnswersTest
    : public ::testing::TestWithParam<std::tuple<const char*, PROTOCOL_VERSION>> {
 protected:
  // The client's protocol version goes into the module's shared settings before any packet is
  // parsed. The 4.4 run's empty terminal capabilities depend on it.
  void SetUp() override {
    auto parms = std::make_unique<QVClientParms>();
    parms->lTallomaxProtocolVersion = std::get<1>(GetParam());
    QVClient::State().oParms = std::move(parms);
    sim::PinPadOptions options;
    options.transport = sim::PinPadOptions::Transport::kTcpIpToSerial;
    options.version = std::get<0>(GetParam());
    options.card = card_;
    std::string error;
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no request goes to a
    // device that failed to start.
    ASSERT_TRUE(pad_.Start(options, {}, &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    // The port is only known once Start has succeeded, so the connection settings are filled after
    // it.
    info->lIPPortNo1 = pad_.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    // This matches the simulator's kTcpIpToSerial transport. A single attempt with a short
    // time-out makes a dead simulator fail quickly.
    info->bIpToSerial = true;
    ASSERT_EQ(link_.Connect(info, false, 0), 0) << link_.strErrorMessage();
  }
  // The link is closed before the simulator stops. The shared module state is reset so the next
  // parameter does not inherit this one's settings.
  void TearDown() override {
    link_.Disconnect();
    pad_.Stop();
    QVClient::State() = QVClient::ModuleState{};
  }
  // Asks the device and parses its answer as `payload_type` into the record.
  void Ask(const std::string& code, int32_t payload_type) {
    // Only the third field of the request changes between calls; the rest of the packet is fixed.
    ASSERT_EQ(link_.SendPacket("4.5,1," + code + ",Q,1,0,,,0"), 0) << link_.strErrorMessage();
    std::string header, payload;
    ASSERT_EQ(link_.ReadPacket(5, header, payload, false, false, false), 0)
        << link_.strErrorMessage();
    TQVPayLoadPacket parser;
    // `tx_` and `extra_` live for the whole test, so each answer adds to the fields that earlier
    // answers filled.
    ASSERT_EQ(parser.BreakOutPacket(payload_type, tx_, payload, &extra_), 0)
        << parser.strErrorMessage() << ": " << payload;
  }

  // The same card is handed to the simulator in SetUp and used as the expected values below.
  const sim::PinPadCard card_ = sim::PinPadCard::Example();
  sim::SimulatedPinPad pad_;
  TQVClientSocketComms link_;
  QVClientTransInfo tx_;
  TQVExtraPacketData extra_;
};

// The four requests run in one fixed order on one link. The checks after each one read only the
// fields that answer is expected to fill.
TEST_P(PinPadAnswersTest, AnswersParseIntoTheCardsValues) {
  Ask("c", kOpenCardAnswer);
  EXPECT_EQ(tx_.lDataEntry, QVTRANSINFO_DE_DIPPED);
  EXPECT_EQ(tx_.strPAN, card_.pan);
  EXPECT_EQ(tx_.strTrack2Data, card_.track2);
  EXPECT_EQ(tx_.strEmvApplicationIdentifier, card_.aid);
  EXPECT_EQ(tx_.strEmvApplicationLabel, card_.label);
  EXPECT_EQ(tx_.strEmvPreferredApplicationLabel, card_.preferred_label);
  EXPECT_EQ(tx_.lForceOnline, QVTRANSINFO_FO_DONTFORCE);

  Ask("a", kAddAmountAnswer);
  EXPECT_EQ(extra_.lTrueDataEntry, QVTRANSINFO_DE_DIPPED);
  EXPECT_EQ(tx_.strCardHolderName, card_.cardholder);
  EXPECT_EQ(tx_.strEmvPanSequenceNo, card_.sequence_no);
  EXPECT_EQ(tx_.strExpiryDate, card_.expiry);

  Ask("q", kPreOnlineAnswer);
  EXPECT_EQ(tx_.strEmvTransCryptogram, card_.cryptogram);
  EXPECT_EQ(tx_.strEmvTvr, card_.tvr);
  EXPECT_EQ(tx_.strEmvCvmr, card_.cvm_results);
  EXPECT_EQ(tx_.strEmvCid, card_.cid);
  EXPECT_EQ(tx_.strAvailableOfflineSpend, card_.offline_spend);
  // With 4.4 the capabilities are expected to stay empty. With 4.5 and 4.6 they must equal the
  // card's.
  const bool from_45 = std::get<1>(GetParam()) >= PROTOCOLVER_45;
  EXPECT_EQ(tx_.strEmvTerminalCapabilities, from_45 ? card_.capabilities : "");

  Ask("f", kCloseCardAnswer);
  EXPECT_EQ(tx_.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(tx_.strEmvAuc, card_.auc);
  EXPECT_EQ(tx_.strEmvTsi, card_.tsi);
  EXPECT_EQ(tx_.strEmvIacOnline, card_.iac_online);
}

INSTANTIATE_TEST_SUITE_P(Versions, PinPadAnswersTest,
                         ::testing::Values(std::make_tuple("4.4", PROTOCOLVER_44),
                                           std::make_tuple("4.5", PROTOCOLVER_45),
                                           std::make_tuple("4.6", PROTOCOLVER_46)));

}  // namespace
}  // namespace qvclient
