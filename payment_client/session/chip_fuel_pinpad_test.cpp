// The chip fuel requirement of an Allstar card, asked of the simulated PIN
// pad over TCP through the process's real connection controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "payment_client/cards/chip_fuel_requirement.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/session/connection_controller.h"
#include "simulators/pinpad_sim.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

// Each case builds its own PIN pad, folder and controller and resets the module state at the end,
// so no case can see another's connection.
TEST(ChipFuelPinPadTest, SevenFieldsThenTheDevicesErrors) {
  const struct {
    const char* why;
    sim::PinPadFault fault;
    int16_t status;
    // This is the error code expected back. The error-packet case returns the 4321 configured on
    // the fault. An answer of another type gives 30002 instead.
    int32_t code;
  } cases[] = {
      {"the card's seven fields", sim::PinPadFault::kNone, 0, 0},
      {"an error packet", sim::PinPadFault::kError, 1, 4321},
      {"an answer of another type", sim::PinPadFault::kOtherType, 1, 30002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempFolder dir;
    sim::PinPadOptions options;
    options.transport = sim::PinPadOptions::Transport::kTcpPlain;
    options.card.fuel_products = "199311";
    // Only the fuel-requirement request is faulted. The 4321 is the code the pad puts in its error
    // packet.
    options.faults[sim::kFuelRequirementCode] = {c.fault, 4321};
    sim::SimulatedPinPad pad;
    std::string error;
    ASSERT_TRUE(pad.Start(options, {}, &error)) << error;

    QVClientParms parms;
    parms.strConfigFileLocation = dir.path();
    parms.strLogFilePath = dir.path();
    parms.strTallomaxIPAddress = "127.0.0.1";
    parms.lTallomaxPortNo = pad.Port();
    parms.lTallomaxConnectionAttempts = 1;
    parms.lTallomaxConnectionTimeout = 5;
    parms.lTallomaxGeneralTimeout = 10;
    auto control = std::make_shared<QvConnectionController>();
    QVClient::State().oConnectionControl = control;
    // The requirement object below is handed no controller, so the one installed in the module
    // state must be created and started before it runs.
    ASSERT_EQ(control->CreateObjects(parms), 0) << control->strErrorMessage();
    ASSERT_EQ(control->oComm()->StartClient(false, true, 0, false), 0);
    // Logs in as merchant M1, client C1. The request header checked below must carry C1.
    control->SetClientAsLoggedIn("M1", "C1");

    TQVCLientChipFuelRequirement fuel;
    EXPECT_EQ(fuel.FuelRequirement(), c.status) << fuel.strErrorMessage();
    EXPECT_EQ(fuel.lErrorCode(), c.code);
    if (c.status == 0) {
      EXPECT_EQ(fuel.strValidationData(), "C088");
      EXPECT_TRUE(fuel.bCommercialFuel());
      EXPECT_EQ(fuel.strRegistration(), "AB12 CDE");
      EXPECT_EQ(fuel.strAllowedProducts(), "199311");
      EXPECT_EQ(fuel.lMaxFillVolume(), 40000);
    }
    // In every case, error or not, the pad got exactly one request: an FC packet from C1 with an
    // empty payload.
    const auto received = pad.Peer().Received();
    ASSERT_EQ(received.size(), 1u);
    sim::SwitchHeader header;
    std::string payload;
    ASSERT_TRUE(sim::ParsePacket(received[0], &header, &payload));
    EXPECT_EQ(header.code, "FC");
    EXPECT_EQ(header.client_id, "C1");
    EXPECT_EQ(payload, "");

    control->DestroyObjects();
    pad.Stop();
    // Clearing the module state drops the controller and settings so the next case starts as a
    // fresh process would.
    QVClient::State() = QVClient::ModuleState{};
  }
}

}  // namespace
}  // namespace qvclient
