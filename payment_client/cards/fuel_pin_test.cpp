/*
 * Tests GetPin against a scheme file written into a temporary folder, which SetUp makes the client
 * configuration folder, with logging into its logs subfolder. The cases cover derived PINs with
 * their padding and digit order, other algorithms, each way the scheme file is refused, and that
 * neither a PIN nor the scheme reaches the log. The scheme text comes from testing::PinScheme and
 * its shared constants.
 */
#include "payment_client/cards/fuel_pin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/qvclient_log.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::WriteText;

constexpr const char* kTable1 = testing::kPinTable1;
constexpr const char* kTable2 = testing::kPinTable2;
constexpr const char* kSums = testing::kPinSums;

// Order "4321" reverses the value's four digits; tests pass another order or other sums to make a
// changed or malformed file.
std::string Scheme(const std::string& order = "4321", const std::string& sums = kSums) {
  return testing::PinScheme(order, sums);
}

class FuelPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVClient::State().oParms = std::make_unique<QVClientParms>();
    // Each test gets fresh parameters pointing at its own folder, so the scheme path is that
    // folder plus FuelPinScheme.ini.
    QVClient::State().oParms->strConfigFileLocation = dir_.path() + "/";
    QVClient::State().oLog = std::make_unique<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(dir_ / "logs", "QvClient.log", true, false, false,
                                              false);
  }
  // Resets the whole module state so that one test's parameters and log do not reach the next
  // test.
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }

  // The default mode 0600 is the one Read accepts; tests pass other modes to see the file refused.
  void WriteScheme(const std::string& text, mode_t mode = 0600) {
    WriteText(path(), text);
    ::chmod(path().c_str(), mode);
  }
  std::string path() const { return dir_ / "FuelPinScheme.ini"; }
  // GetPin(0) for a card number; the PIN, or "fail <code>".
  std::string Pin(const std::string& pan) {
    QVClientTransInfo tx;
    tx.strPAN = pan;
    // A preset value that any failing call must leave in place.
    tx.strPin = "old";
    if (pin_.GetPin(tx, 0) != 0) {
      EXPECT_EQ(tx.strPin, "old") << "a failure writes no PIN";
      return "fail " + std::to_string(pin_.lErrorCode());
    }
    return tx.strPin;
  }

  testsupport::TempFolder dir_;
  TQvFuelPin pin_;
};

TEST_F(FuelPinTest, DerivesFourDigitsInTheSchemesOrder) {
  WriteScheme(Scheme());
  const struct {
    const char* pan;
    const char* pin;
    const char* why;
  } cases[] = {
      {"7000123412345", "9940", "value 10499 keeps its last four digits, 0499, reversed"},
      {"12345", "9940", "exactly five characters"},
      {"9999999912345", "9940", "only the last five characters count"},
      {"7000123400050", "6120", "value 216 padded to 0216, reversed"},
      {"70001234123A5", "6786", "a letter reads as 0: the PIN of 12305"},
      {"7000123412305", "6786", "the same number with 0 in that place"},
      {"1234", "fail 30000", "four characters"},
      {"", "fail 30000", "no card number"},
  };
  // The first three cases share the last five characters 12345 and so share the PIN 9940. The
  // letter case matches the card number that has 0 in that place.
  for (const auto& c : cases) EXPECT_EQ(Pin(c.pan), c.pin) << c.why;

  // Repeats a failing call to inspect the runtime failure text, which names the class and the
  // method.
  Pin("1234");
  EXPECT_TRUE(pin_.strErrorMessage().starts_with("TQvFuelPin.ValidateMaxolPin() Failed - "))
      << pin_.strErrorMessage();

  // Order 1234 leaves the digits of 10499 % 10000 as they are, 0499, showing that the order is
  // read from the file on each call.
  WriteScheme(Scheme("1234"));
  EXPECT_EQ(Pin("12345"), "0499") << "the order comes from the file";
}

TEST_F(FuelPinTest, OtherAlgorithmsChangeNothing) {
  QVClientTransInfo tx;
  tx.strPAN = "12";
  tx.strPin = "kept";
  // Algorithm 1 returns before any length check, so the two-character card number passes. No
  // scheme file has been written, so nothing is read either.
  EXPECT_EQ(pin_.GetPin(tx, 1), 0);
  EXPECT_EQ(tx.strPin, "kept");
  EXPECT_EQ(pin_.lErrorCode(), 0);
}

TEST_F(FuelPinTest, SchemeNotConfigured) {
  // Replaces one key's value up to its CRLF, so it relies on the scheme text ending its lines with
  // "\r\n".
  const auto with = [](const std::string& key, const std::string& value) {
    std::string text = Scheme();
    const std::size_t at = text.find(key + "=");
    const std::size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, key + "=" + value);
  };
  const struct {
    std::string text;  // empty: no file
    mode_t mode;
    const char* reason;
    const char* why;
  } cases[] = {
      {"", 0600, "cannot open", "no scheme file"},
      {Scheme(), 0644, "open to other users", "readable by others"},
      {Scheme(), 0620, "open to other users", "writable by the group"},
      {with("Order", "1123"), 0600, "Order is not a permutation", "a digit twice in the order"},
      {with("Order", "12345"), 0600, "Order is not a permutation", "five positions"},
      {with("Table1", "371E90C5AG"), 0600, "Table1 is not", "not hexadecimal"},
      {with("Table2", "82F4BD061"), 0600, "Table2 is not", "nine entries"},
      {with("Sums", "12,23,34,45,15,13,24,35,123,234,345"), 0600, "Sums is not", "eleven sums"},
      {with("Sums", "12,23,34,45,15,13,24,35,123,234,345,145,12"), 0600, "Sums is not",
       "thirteen sums"},
      {with("Sums", "12,23,34,45,15,13,24,35,123,234,345,1"), 0600, "Sums is not", "one value"},
      {with("Sums", "12,23,34,45,15,13,24,35,123,234,345,16"), 0600, "Sums is not",
       "no sixth value"},
      {with("Sums", "12,23,34,45,15,13,24,35,123,234,345,11"), 0600, "Sums is not",
       "a value twice"},
      {"[OTHER]\r\nTable1=371E90C5A6\r\n", 0600, "Table1 missing", "no [MAXOL] section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The file is removed first so that the case with empty text runs with no file at all.
    std::filesystem::remove(path());
    if (!c.text.empty()) WriteScheme(c.text, c.mode);
    EXPECT_EQ(Pin("7000123412345"), "fail 30283");
    EXPECT_TRUE(pin_.strErrorMessage().starts_with("Fuel card PIN scheme not configured - "));
    EXPECT_NE(pin_.strErrorMessage().find(c.reason), std::string::npos) << pin_.strErrorMessage();
    // No failure text may quote a table or a part of the sums, whatever the case.
    for (const char* secret : {kTable1, kTable2, "345,145"})
      EXPECT_EQ(pin_.strErrorMessage().find(secret), std::string::npos);
  }

  // A symbolic link to a good scheme is not followed.
  WriteScheme(Scheme());
  std::filesystem::rename(path(), dir_ / "real.ini");
  // The open refuses the link at FuelPinScheme.ini even though it points at a good scheme.
  std::filesystem::create_symlink(dir_ / "real.ini", path());
  EXPECT_EQ(Pin("7000123412345"), "fail 30283");

  // Without parameters the reason is the missing configuration folder, and the code is still
  // 30283.
  QVClient::State().oParms.reset();
  EXPECT_EQ(Pin("7000123412345"), "fail 30283") << "no client configuration";
}

TEST_F(FuelPinTest, NeitherThePinNorTheSchemeIsLogged) {
  testsupport::LogFileCapture capture(dir_ / "logs");
  WriteScheme(Scheme());
  // One success and one failure both run with logging active before the log is read.
  ASSERT_EQ(Pin("7000123412345"), "9940");
  WriteScheme(Scheme("1123"));
  ASSERT_EQ(Pin("7000123412345"), "fail 30283");
  // Makes sure the log has at least one line for the check below.
  QVClient::State().oLog->Logit("fuel PIN test done");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_FALSE(lines.empty()) << "the log is written";
  for (std::string line : lines) {
    // The process and thread numbers and the time could hold the digits by chance.
    line.erase(0, line.find(']') + 1);
    // Neither PIN form nor any scheme constant may appear after the line prefix.
    for (const char* secret : {"9940", "0499", kTable1, kTable2, kSums})
      EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace qvclient
