/*
 * Tests TQVCLientChipFuelRequirement against a scripted connection controller that records each
 * request and replays queued answers, with logging sent to a temporary folder whose lines are read
 * back. The first test checks the exact request and every parsed field. The table tests walk
 * through payload variations and failure answers. Each case uses a fresh object and log capture,
 * so its log lines and default properties stand alone.
 */
#include "payment_client/cards/chip_fuel_requirement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::ScriptedConnectionControl;

class ChipFuelRequirementTest : public ::testing::Test {
 protected:
  // The controller is logged in as merchant M1 and client C1, so the request header must carry
  // those IDs.
  void SetUp() override {
    QVClient::State().oLog = std::make_shared<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(dir_.path(), "QvClient.log", true, false, false,
                                              false);
    control_->SetClientAsLoggedIn("M1", "C1");
    QVClient::State().oConnectionControl = control_;
  }
  // Resets the module-wide state so the log and controller do not leak into the next test.
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }

  // Answers the next request with a packet of `type` and `payload`.
  void Answer(const std::string& payload, int32_t type = 68, int32_t error_code = 0) {
    control_->answers.push_back(testing::PinPadAnswer(type, payload, error_code));
  }
  // The logged lines that hold `text`.
  int Logged(const std::string& text) const {
    int n = 0;
    for (const std::string& line : capture_.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  testsupport::TempFolder dir_;
  // Declared after dir_ so that the folder exists before the capture is built on its path.
  testsupport::LogFileCapture capture_{dir_.path()};
  std::shared_ptr<ScriptedConnectionControl> control_ =
      std::make_shared<ScriptedConnectionControl>();
  TQVCLientChipFuelRequirement fuel_;
};

TEST_F(ChipFuelRequirementTest, RequestIsABareHeaderToThePinPad) {
  // Marking the controller offline shows that FuelRequirement still sends the request and
  // succeeds.
  control_->offline = true;  // neither the offline state nor the login is looked at
  Answer("C088,C,AB12 CDE,D7,FEFFFFFF,199250311,40000");
  ASSERT_EQ(fuel_.FuelRequirement(), 0) << fuel_.strErrorMessage();
  ASSERT_EQ(control_->calls.size(), 1u);
  const auto& call = control_->calls[0];
  // The exchange goes out as packet type 0 with timeout setting 21 and the tallomax flag set,
  // while the header inside it carries type 68.
  EXPECT_EQ(call.packet_type, 0);
  EXPECT_EQ(call.timeout_type, 21);
  EXPECT_TRUE(call.tallomax);
  TQVHeaderPkt request;
  request.lPacketType = 68;
  request.lAttempt = 1;
  request.strClientID = "C1";
  request.strMerchantID = "M1";
  std::string expected;
  // The expected bytes come from a header with type 68, attempt 1 and the logged-in IDs, so any
  // other attempt number or ID would make the packets differ.
  ASSERT_EQ(request.BuildPacket(expected), 0);
  EXPECT_EQ(call.packet, expected);
  EXPECT_EQ(call.packet.substr(call.packet.find(',') + 1, 5), "0,FC,");

  EXPECT_EQ(fuel_.strValidationData(), "C088");
  EXPECT_TRUE(fuel_.bCommercialFuel());
  EXPECT_EQ(fuel_.strRegistration(), "AB12 CDE");
  EXPECT_EQ(fuel_.strSupplementaryId(), "D7");
  EXPECT_EQ(fuel_.strDateTimeRestriction(), "FEFFFFFF");
  EXPECT_EQ(fuel_.strAllowedProducts(), "199250311");
  EXPECT_EQ(fuel_.lMaxFillVolume(), 40000);
  // Nine product characters split into three codes, and each code is logged on its own line.
  EXPECT_EQ(Logged("PRODUCT="), 3);
  EXPECT_EQ(Logged("PRODUCT=250"), 1);
}

TEST_F(ChipFuelRequirementTest, AnswerFields) {
  const struct {
    const char* why;
    std::string payload;
    bool commercial;
    std::string products;
    int32_t volume;
    int product_lines;
  } cases[] = {
      {"C is commercial", "FFFF,C,,,FEFFFFFF,199,50", true, "199", 50, 1},
      {"lower-case c is not", "FFFF,c,,,FEFFFFFF,199,50", false, "199", 50, 1},
      {"S is not", "FFFF,S,,,FEFFFFFF,199,50", false, "199", 50, 1},
      {"empty is not", "FFFF,,,,FEFFFFFF,199,50", false, "199", 50, 1},
      {"eight fields: the first seven", "FFFF,C,,,FEFFFFFF,199,50,extra", true, "199", 50, 1},
      {"a volume that is not a number", "FFFF,C,,,FEFFFFFF,199,lots", true, "199", 0, 1},
      {"8 characters of products are kept, not logged", "FFFF,C,,,FEFFFFFF,19925031,5", true,
       "19925031", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new capture counts only this case's log lines, and a new object starts from default
    // properties.
    testsupport::LogFileCapture capture(dir_.path());
    TQVCLientChipFuelRequirement fuel;
    Answer(c.payload);
    ASSERT_EQ(fuel.FuelRequirement(), 0) << fuel.strErrorMessage();
    EXPECT_EQ(fuel.bCommercialFuel(), c.commercial);
    EXPECT_EQ(fuel.strAllowedProducts(), c.products);
    EXPECT_EQ(fuel.lMaxFillVolume(), c.volume);
    // A successful case logs only product lines, so the count equals the number of product codes
    // logged.
    EXPECT_EQ(capture.Lines().size(), static_cast<std::size_t>(c.product_lines));
  }
}

TEST_F(ChipFuelRequirementTest, FailuresAreReportedAndLoggedOnce) {
  const struct {
    const char* why;
    ScriptedConnectionControl::Answer answer;
    int32_t code;
    std::string text;
  } cases[] = {
      {"six fields", testing::PinPadAnswer(68, "FFFF,C,,,FEFFFFFF,199"), 30270,
       "Invalid number of fields in chip fuel requirement response packet"},
      {"an error packet", testing::PinPadAnswer(7, "Card gone", 1234), 1234, "Card gone"},
      {"closed", testing::PinPadAnswer(18, ""), 30001, "Connection to Quorvane closed"},
      {"another packet type", testing::PinPadAnswer(23, "FFFF,C,,,FEFFFFFF,199,50"), 30002,
       "Got unexpected packet from Quorvane"},
      {"the exchange fails", {1, "", "", 30005, "Timed out"}, 30005, "Timed out"},
      {"an answer header that cannot be read", {0, "4.5,0,FC,P,1,0", "", 0, ""}, 30017, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::LogFileCapture capture(dir_.path());
    TQVCLientChipFuelRequirement fuel;
    control_->answers.push_back(c.answer);
    EXPECT_EQ(fuel.FuelRequirement(), 1);
    EXPECT_EQ(fuel.lErrorCode(), c.code);
    // The unreadable-header case checks only the code, since its message text is not pinned.
    if (!c.text.empty()) {
      EXPECT_EQ(fuel.strErrorMessage(), c.text);
    }
    const std::vector<std::string> lines = capture.Lines();
    // Exactly one line shows the failure is logged once, and that line carries the same code and
    // message the object reports.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Error Code=" + std::to_string(c.code) +
                            ", Error Message=" + fuel.strErrorMessage()),
              std::string::npos)
        << lines[0];
    // A failed answer leaves the fresh object's properties at their defaults.
    EXPECT_EQ(fuel.strValidationData(), "");
    EXPECT_FALSE(fuel.bCommercialFuel());
    EXPECT_EQ(fuel.strAllowedProducts(), "");
    EXPECT_EQ(fuel.lMaxFillVolume(), 0);
  }
}

}  // namespace
}  // namespace qvclient
