/*
 * Tests for QVClientPinVerification run through the scripted request frame. Each case queues a
 * type-57 answer and calls VerifyPin or VerifyFuelCardPin. It then checks the response code, the
 * error code and text, the payload sent, and the ErrorLines and LogLines written. The fixture logs
 * in in its constructor, so every test starts past the entry checks unless it calls NotStarted.
 * LastPinEntry reads the stored result back from the configuration file.
 */
#include "payment_client/operations/qvclient_pin_verification.h"

#include <sys/stat.h>

#include <string>

#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/operations/request_frame_testing.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

// A fixed hex hash passed as strPinHash; the tests only check that it reaches the payload
// unchanged, as its fourth field.
constexpr const char* kHash = "0123456789ABCDEF0123456789ABCDEF01234567";
// The test scheme derives the PIN 9940 for this card; its SHA-1 digest.
constexpr const char* kFuelCard = "7000123412345";
constexpr const char* kFuelPinHash = "17B274C391B96B98BC8515C516E0B4917A2E7387";

class PinVerificationTest : public RequestFrameTest {
 protected:
  // Logging in here puts every test past the not-started and not-logged-in checks; NotStarted()
  // undoes the first where a test needs the entry failure.
  PinVerificationTest() { LogIn(); }
  // Clears any publish hook, so a test that makes configuration writes fail cannot fail the writes
  // of later tests.
  ~PinVerificationTest() override { platform::SetBeforePublishHook(nullptr); }

  // Three attempts, PIN length 4 to 4 and timeout 30; these numbers come back as "3,4,4," and
  // ",30" in the expected payloads.
  int32_t Verify(const std::string& answer, bool bypass = true) {
    Answer(57, answer);
    return pin_.VerifyPin(3, 4, 4, kHash, bypass, 30);
  }
  std::string ConfigPath() const { return config_folder_ / kConfigFile; }
  std::string LastPinEntry() const {
    return platform::GetProfileString("FUEL PROCESSING", "LastPinEntry", "<none>", 100,
                                      ConfigPath());
  }
  // Writes the fuel PIN scheme file next to the configuration file with owner-only permissions;
  // tests that skip this call have no scheme file.
  void WriteScheme() {
    const std::string path = config_folder_ / "FuelPinScheme.ini";
    testsupport::WriteText(path, PinScheme());
    ::chmod(path.c_str(), 0600);
  }

  QVClientPinVerification pin_;
};

TEST_F(PinVerificationTest, AnswerLettersAndLastPinEntry) {
  const struct {
    const char* answer;
    QVPINVERIFY_RESPONSECODE code;
  } cases[] = {
      {"A", QVPINVERIFY_RC_PINCORRECT},   {"B", QVPINVERIFY_RC_PINBYPASSED},
      {"D", QVPINVERIFY_RC_PININCORRECT}, {"C,ignored", QVPINVERIFY_RC_PINCANCELLED},
      {" T ", QVPINVERIFY_RC_PINTIMEOUT}, {"TIMEOUT", QVPINVERIFY_RC_PINTIMEOUT},
  };
  // Only the first field counts: "C,ignored" drops the rest, " T " shows blanks around the letter
  // are trimmed, and "TIMEOUT" also reads as timeout. After each call LastPinEntry holds the
  // numeric code, e.g. "2" after "B".
  for (const auto& c : cases) {
    ASSERT_EQ(Verify(c.answer), 0) << c.answer << ": " << pin_.strErrorMessage();
    EXPECT_EQ(pin_.lResponseCode(), c.code) << c.answer;
    EXPECT_EQ(LastPinEntry(), std::to_string(c.code)) << c.answer;
  }
  // Successful entries write no error line, whatever code the device gave.
  EXPECT_TRUE(ErrorLines().empty());
}

// Lowercase, unknown and quoted-with-blank letters, and an empty first field, fail as unknown
// (30217); an empty answer and an unclosed quote cannot be split at all (30216).
TEST_F(PinVerificationTest, UnreadableAnswersFailAsPinIncorrect) {
  const struct {
    const char* answer;
    int32_t code;
    const char* text;
  } cases[] = {
      {"a", 30217, "Unknown response code in pin verification response payload packet"},
      {"X", 30217, "Unknown response code in pin verification response payload packet"},
      {"\" A\"", 30217, "Unknown response code in pin verification response payload packet"},
      {",A", 30217, "Unknown response code in pin verification response payload packet"},
      {"", 30216, "Failed breaking out pin verification response payload packet"},
      {"\"A", 30216, "Failed breaking out pin verification response payload packet"},
  };
  // Stores 2 (bypassed) first, so the check at the end shows that none of the failures overwrote
  // it.
  ASSERT_EQ(Verify("B"), 0);
  size_t lines = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Verify(c.answer), 1) << c.answer;
    EXPECT_EQ(pin_.lErrorCode(), c.code) << c.answer;
    EXPECT_EQ(pin_.strErrorMessage(), c.text);
    EXPECT_EQ(pin_.lResponseCode(), QVPINVERIFY_RC_PININCORRECT) << c.answer;
    // Each failure adds exactly one error line, so the count grows by one per case.
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
  EXPECT_EQ(LastPinEntry(), "2") << "a failure keeps the last entry";

  // Read directly, a bad answer leaves the result as it was.
  std::string answer = "B";
  // This path has no Steps() reset, unlike VerifyPin, so the bypassed code from "B" survives the
  // failed "x".
  ASSERT_EQ(pin_.BreakOutPayLoad(answer), 0);
  answer = "x";
  EXPECT_EQ(pin_.BreakOutPayLoad(answer), 1);
  EXPECT_EQ(pin_.lResponseCode(), QVPINVERIFY_RC_PINBYPASSED);
}

TEST_F(PinVerificationTest, RequestFieldsByProtocolVersionAndBypass) {
  const struct {
    PROTOCOL_VERSION version;
    bool bypass;
    std::string payload;
  } cases[] = {
      {PROTOCOLVER_40, true, std::string("3,4,4,") + kHash + ",Y,30"},
      {PROTOCOLVER_40, false, std::string("3,4,4,") + kHash + ",N,30"},
      {PROTOCOLVER_41, true, std::string("3,4,4,") + kHash + ",Y,30,"},
      {PROTOCOLVER_46, false, std::string("3,4,4,") + kHash + ",N,30,"},
  };
  // Version 40 ends the payload at the timeout; 41 and 46 add a trailing comma, i.e. an empty last
  // field. The bypass flag goes out as Y or N in the fifth field.
  for (const auto& c : cases) {
    parms_->lTallomaxProtocolVersion = c.version;
    ASSERT_EQ(Verify("A", c.bypass), 0);
    EXPECT_EQ(control_->calls.back().payload, c.payload);
  }
}

// Only TCP/IP mode sets the PIN-pad flag (the kTrueInTcpMode rule); packet type 57 and timeout
// type 8 hold in every mode.
TEST_F(PinVerificationTest, PinPadOnlyOnTheTcpLink) {
  const struct {
    QVPARMS_OPERATINGMODE mode;
    bool pinpad;
  } cases[] = {
      {QVPARMS_OM_TCPIPCOMMS, true},
      {QVPARMS_OM_SERIALCOMMS, false},
      {QVPARMS_OM_IPTOSERIALCOMMS, false},
  };
  for (const auto& c : cases) {
    parms_->lOperatingMode = c.mode;
    ASSERT_EQ(Verify("A"), 0);
    EXPECT_EQ(control_->calls.back().tallomax, c.pinpad) << c.mode;
    EXPECT_EQ(control_->calls.back().packet_type, 57);
    EXPECT_EQ(control_->calls.back().timeout_type, 8);
  }
}

TEST_F(PinVerificationTest, EntryFailuresAreNotLogged) {
  control_->offline = true;  // no offline test: the request still goes out
  ASSERT_EQ(Verify("A"), 0);
  // After this, both methods fail with 30003 and nothing is logged. VerifyFuelCardPin fails this
  // way even with no scheme file written, so the entry check comes before the PIN is derived.
  NotStarted();
  EXPECT_EQ(pin_.VerifyPin(3, 4, 4, kHash, true, 30), 1);
  EXPECT_EQ(pin_.lErrorCode(), 30003);
  EXPECT_EQ(pin_.lResponseCode(), QVPINVERIFY_RC_PININCORRECT);
  EXPECT_EQ(pin_.VerifyFuelCardPin(kFuelCard, 3, 4, 4, true, 30), 1);
  EXPECT_EQ(pin_.lErrorCode(), 30003);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(PinVerificationTest, FuelCardPinSendsTheHashOfTheDerivedPin) {
  // The stored "4" is written first, so the last check shows the fuel-card call left it alone.
  WriteScheme();
  platform::WriteProfileString("FUEL PROCESSING", "LastPinEntry", "4", ConfigPath());
  Answer(57, "A");
  ASSERT_EQ(pin_.VerifyFuelCardPin(kFuelCard, 3, 4, 4, false, 30), 0) << pin_.strErrorMessage();
  EXPECT_EQ(pin_.lResponseCode(), QVPINVERIFY_RC_PINCORRECT);
  EXPECT_EQ(control_->calls.back().payload, std::string("3,4,4,") + kFuelPinHash + ",N,30");
  EXPECT_EQ(LastPinEntry(), "4") << "the fuel-card check keeps no entry";
  // Neither the PIN nor its digest reaches the log.
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find("9940"), std::string::npos) << line;
    EXPECT_EQ(line.find(kFuelPinHash), std::string::npos) << line;
  }
}

// Without the scheme file the call fails with 30283 before any exchange, and, unlike an entry
// failure, writes one error line.
TEST_F(PinVerificationTest, FuelCardPinWithoutTheSchemeFile) {
  EXPECT_EQ(pin_.VerifyFuelCardPin(kFuelCard, 3, 4, 4, false, 30), 1);
  EXPECT_EQ(pin_.lErrorCode(), 30283);
  EXPECT_TRUE(pin_.strErrorMessage().starts_with("Fuel card PIN scheme not configured - "))
      << pin_.strErrorMessage();
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{ErrorLine(pin_.lErrorCode(), pin_.strErrorMessage())});
  EXPECT_TRUE(control_->calls.empty());
}

TEST_F(PinVerificationTest, FailedLastPinEntryWriteFailsTheCall) {
  ASSERT_EQ(Verify("B"), 0);
  // A hook returning false makes the LastPinEntry write fail after a good "A" exchange. The call
  // then ends in the catch-all 30000 under the VerifyPin prefix, and the stored entry stays "2"
  // from the first call.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_EQ(Verify("A"), 1);
  EXPECT_EQ(pin_.lErrorCode(), 30000);
  EXPECT_TRUE(pin_.strErrorMessage().starts_with("QVClientPinVerification.VerifyPin() Failed - "))
      << pin_.strErrorMessage();
  EXPECT_EQ(pin_.lResponseCode(), QVPINVERIFY_RC_PININCORRECT);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{ErrorLine(pin_.lErrorCode(), pin_.strErrorMessage())});
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(LastPinEntry(), "2");
}

}  // namespace
}  // namespace qvclient::testing
