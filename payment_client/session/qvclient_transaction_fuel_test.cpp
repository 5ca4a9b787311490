// The fuel card's authorisation over the scripted controller: the fuel
// products against the sale, the card checks and the PIN results of the PIN
// entry device, ignored checks, the requests and answers online, the
// request that is never sent twice, and the completion.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/encryption.h"
#include "payment_client/cards/fuel_pin.h"
#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/session/fuel_route_testing.h"
#include "payment_client/session/qvclient_transaction.h"
#include "platform/ini_profile.h"

namespace qvclient::testing {
namespace {

// The last information line each failed authorisation in the table must leave behind.
constexpr const char* kFailedLine = "AUTHORISATION FAILED";
// The reference 4321 is the one FuelAnswer carries, so this line shows that the switch's answer
// was read back.
constexpr const char* kAuthorisedLine = "TRANSACTION WAS AUTHORISED. TransactionReference=4321";

// The switch's fuel authorisation answer: authorised, signature.
std::string FuelAnswer() {
  // "SWITCHFUEL" is the scheme that the online cases expect on the record when this answer is
  // used.
  return Line(18, {{1, "4321"}, {3, "700012******8901"}, {9, "A"}, {13, "SWITCHFUEL"}, {17, "S"}});
}

// The SHA-1 digest of the PIN that the test scheme derives for the card.
std::string ExpectedDigest() {
  // Only the card number is filled in before the PIN is derived, so every row, which uses the same
  // card, shares one digest.
  QVClientTransInfo t;
  t.strPAN = kFuelCard;
  TQvFuelPin pin;
  // A failing derivation is reported but does not stop the helper; the digest is then taken from
  // whatever strPin holds, and the PIN rows fail on the comparison.
  EXPECT_EQ(pin.GetPin(t, TQvFuelPin::kMaxolAlgorithm), 0) << pin.strErrorMessage();
  std::string digest;
  // This hash is what the PIN entry device request must carry in its fourth field.
  common::TEncryption().GenerateHash(0, t.strPin, digest);
  return digest;
}

// Each test starts logged in, with fuel processing on, its fuel configuration in its own temporary
// folder and a swiped fuel sale in record_.
class FuelAuthTest : public RequestFrameTest {
 protected:
  FuelAuthTest() {
    LogIn();
    parms_->bFuelProcessingEnabled = true;
    parms_->strFuelConfigFileLocation = fuel_.path();
    record_ = FuelSale(QVTRANSINFO_DE_SWIPED);
  }
  // Writes the fuel configuration with these flags, passing the client's configuration folder and
  // kPinIndicatorOffset as well.
  void Config(const std::vector<int>& flags) {
    WriteFuelConfig(fuel_.path(), flags, config_folder_.path(), kPinIndicatorOffset);
  }
  // Uses the fixture's tx_, so a test that calls it twice reads error state from the same object;
  // the table tests build a fresh transaction per row instead.
  int32_t Auth() { return tx_.AuthTransaction(record_); }
  // The exchanges with the switch, and with the PIN entry device.
  std::vector<ScriptedConnectionControl::Call> Calls(bool pinpad) const {
    std::vector<ScriptedConnectionControl::Call> calls;
    for (const auto& c : control_->calls)
      if (c.tallomax == pinpad) calls.push_back(c);
    return calls;
  }
  std::vector<std::string> InfoLines() const { return LogLines(kInfoTag); }
  // Reads LastPinEntry from the FUEL PROCESSING section of the client's configuration file, giving
  // "" when the key is absent.
  std::string LastPinEntry() const {
    return platform::GetProfileString("FUEL PROCESSING", "LastPinEntry", "", 100,
                                      config_folder_ / kConfigFile);
  }

  // Holds the fuel configuration that Config writes and that strFuelConfigFileLocation points at.
  testsupport::TempFolder fuel_;
  QVClientTransaction tx_;
  QVClientTransInfo record_;
};

// Each row is one authorisation; the PIN entry device answers the PIN
// verification (or fails it) and the switch answers when it is asked.
TEST_F(FuelAuthTest, ChecksAndPinResults) {
  // A PIN pad answer of packet type 57 whose letter picks the outcome; in the table A is correct,
  // D incorrect, B bypassed, T timed out and C cancelled.
  const auto pad = [](const std::string& letter) { return PinPadAnswer(57, letter); };
  // A failed exchange with code 30006 in place of an answer, for a PIN entry device that never
  // replies.
  const ScriptedConnectionControl::Answer silent{1, {}, {}, 30006, "PIN pad silent"};
  // result is 0 when authorised and 1 when failed; code and text are the transaction's error
  // afterwards, validation is the record's lPinValidation, and sent says whether the switch was
  // asked.
  const struct {
    const char* why;
    bool enabled;
    QVTRANSINFO_DATAENTRY entry;
    std::string sale;
    std::vector<int> flags;
    std::optional<ScriptedConnectionControl::Answer> pin;
    int32_t result, code;
    std::string text;
    QVTRANSINFO_PINVALIDATION validation;
    bool sent;
  } cases[] = {
      {"fuel processing off",
       false,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       std::nullopt,
       1,
       30232,
       "Client not enabled for fuel processing",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"products worth less than the sale",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2001",
       {},
       std::nullopt,
       1,
       30261,
       "Sale amount field does not equal sum of fuel product values",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"card refused",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {kFlagSwipedRegistration},
       std::nullopt,
       1,
       30228,
       "Invalid registration",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"no PIN needed",
       true,
       QVTRANSINFO_DE_KEYED,
       "2000",
       {},
       std::nullopt,
       0,
       0,
       "",
       QVTRANSINFO_PV_BYTILL,
       true},
      {"PIN correct",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       pad("A"),
       0,
       0,
       "",
       QVTRANSINFO_PV_BYMERVASCO,
       true},
      {"PIN incorrect",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       pad("D"),
       1,
       30231,
       "Invalid pin",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"bypassed, swiped",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {kFlagPinBypass},
       pad("B"),
       0,
       0,
       "",
       QVTRANSINFO_PV_BYPASSED,
       true},
      {"bypassed, keyed",
       true,
       QVTRANSINFO_DE_KEYED,
       "2000",
       {kFlagPinNeeded, kFlagPinBypass},
       pad("B"),
       1,
       30251,
       "Pin bypass not allowed for keyed entry",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"bypassed, keyed, allowed for keyed cards",
       true,
       QVTRANSINFO_DE_KEYED,
       "2000",
       {kFlagPinNeeded, kFlagPinBypassKeyed},
       pad("B"),
       0,
       0,
       "",
       QVTRANSINFO_PV_BYPASSED,
       true},
      {"timed out",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       pad("T"),
       1,
       30234,
       "Timed out waiting for pin entry",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"cancelled",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       pad("C"),
       1,
       30250,
       "Pin entry cancelled by customer",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"silent PIN pad, bypass, swiped: goes on",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {kFlagPinBypass},
       silent,
       0,
       30006,
       "PIN pad silent",
       QVTRANSINFO_PV_BYPASSED,
       true},
      {"silent PIN pad, bypass, tapped",
       true,
       QVTRANSINFO_DE_TAPPED,
       "2000",
       {kFlagPinNeeded, kFlagPinBypass, kFlagPinBypassKeyed},
       silent,
       1,
       30251,
       "Pin bypass not allowed for keyed entry",
       QVTRANSINFO_PV_BYTILL,
       false},
      {"silent PIN pad without bypass",
       true,
       QVTRANSINFO_DE_SWIPED,
       "2000",
       {},
       silent,
       1,
       30235,
       "Failed getting pin entry from device - possible problem with device",
       QVTRANSINFO_PV_BYTILL,
       false},
  };
  Config({});
  // Taken once, because every row's PIN request must carry this same digest.
  const std::string digest = ExpectedDigest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->bFuelProcessingEnabled = c.enabled;
    WriteFuelConfig(fuel_.path(), c.flags, config_folder_.path(), kPinIndicatorOffset);
    // Clearing the scripted state stops a switch answer that a refused row queued but never used
    // from answering the next row.
    control_->calls.clear();
    control_->answers.clear();
    control_->retrying.clear();
    record_ = FuelSale(c.entry);
    record_.strSaleAmount = c.sale;
    // Reset each run, so rows that stop before the PIN step must leave BYTILL untouched.
    record_.lPinValidation = QVTRANSINFO_PV_BYTILL;
    // Only rows that reach the PIN entry device queue an answer for it; the switch answer is
    // queued for every row, used or not.
    if (c.pin) control_->answers.push_back(*c.pin);
    RetryAnswer(44, FuelAnswer());
    // A fresh transaction per row, so no error code or message carries over from the row before.
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(record_), c.result);
    // Checked even on success: the silent pad with bypass authorises yet keeps code 30006, and a
    // tapped card is refused with the keyed-entry bypass error even when bypass for keyed cards is
    // allowed.
    EXPECT_EQ(tx.lErrorCode(), c.code);
    EXPECT_EQ(tx.strErrorMessage(), c.text);
    EXPECT_EQ(record_.lPinValidation, c.validation);
    // In every row the PIN is emptied from the record, whatever the outcome.
    EXPECT_EQ(record_.strPin, "");
    // One switch request for rows that go on and none for rows stopped earlier, since a failed
    // check or PIN result ends before the send.
    EXPECT_EQ(Calls(false).size(), c.sent ? 1u : 0u);
    const auto pin_calls = Calls(true);
    // An ASSERT inside the loop ends the whole test on a mismatch, so the later rows do not run.
    ASSERT_EQ(pin_calls.size(), c.pin ? 1u : 0u);
    if (c.pin) {
      const std::vector<std::string> fields = Fields(pin_calls[0].payload);
      ASSERT_GE(fields.size(), 6u);
      // The request carries the hashed PIN, not the PIN itself.
      EXPECT_EQ(fields[3], digest);
      EXPECT_EQ(pin_calls[0].packet_type, 57);
    }
    EXPECT_EQ(InfoLines().back(), c.result == 0 ? kAuthorisedLine : kFailedLine);
  }
  // Neither the digest nor a PIN reaches the log.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find(digest), std::string::npos);
}

// Fuel product values must sum to the sale amount once till product codes are mapped to the
// system's through FuelProductMap.ini.
TEST_F(FuelAuthTest, ProductsAgainstTheSale) {
  WriteFuelConfig(fuel_.path(), {});
  record_.strSaleAmount = "2000";
  // 1500 + 499 = 1999 against a sale of 2000, one short, so the check fails with 30261.
  record_.strPetrolProductInfo = FuelProduct("7", "1500") + FuelProduct("8", "499");
  EXPECT_EQ(Auth(), 1);
  EXPECT_EQ(tx_.lErrorCode(), 30261);
  // The log shows the separators by name.
  std::string products;
  // Spells the field and record separators as <FS> and <RS> to rebuild the product string that the
  // detail line shows.
  for (char ch : record_.strPetrolProductInfo)
    products += ch == kFuelFieldEnd ? "<FS>" : ch == kFuelRecordEnd ? "<RS>" : std::string(1, ch);
  // The error line is followed by a detail line giving both sums and the product string.
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                ErrorLine(30261, "Sale amount field does not equal sum of fuel product values"),
                "ProductInfo Value=1999, SaleAmount Value=2000, ProductInfo String=" + products}));

  // Code 12 of the till is the system's code 7.
  testsupport::WriteText(config_folder_ / "FuelProductMap.ini",
                         "[MAPPING]\r\nCount=1\r\n1=7,12\r\n");
  // After mapping, 1500 + 500 = 2000 equals the sale, and the request carries code 7 where the
  // till sent 12.
  record_.strPetrolProductInfo = FuelProduct("12", "1500") + FuelProduct("8", "500");
  RetryAnswer(44, FuelAnswer());
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  const std::vector<std::string> fields = Fields(Calls(false).at(0).payload);
  // A fuel request has 26 fields, and the 25th holds the products after mapping.
  ASSERT_EQ(fields.size(), 26u);
  EXPECT_EQ(fields[24], FuelProduct("7", "1500") + FuelProduct("8", "500"));
}

// With the checks ignored nothing is read and no PIN is asked for; a PIN
// bypass that the till's own PIN verification recorded counts once.
TEST_F(FuelAuthTest, IgnoredChecks) {
  // A local confirmation folder lets the test see whether a pending confirmation record gets
  // written.
  testsupport::TempFolder confirm;
  parms_->bLocalConfirmEnabled = true;
  parms_->strConfirmFileLocation = confirm.path();
  const std::string confirm_file = confirm / "QvClientConfirm.csv";
  parms_->bIgnoreFuelChecks = true;
  // A configuration path that does not exist: the authorisation still succeeds with checks
  // ignored, so the file is never read.
  parms_->strFuelConfigFileLocation = fuel_ / "missing";
  // A sale of 1 with no products would fail the sum check if that check ran.
  record_.strSaleAmount = "1";
  record_.strPin = "1234";
  record_.lCustomerVerification = QVTRANSINFO_CV_SIGNATURE;
  // Seeds a recorded PIN entry of "2", which this authorisation turns into a bypass and then
  // clears.
  ASSERT_TRUE(platform::WriteProfileString("FUEL PROCESSING", "LastPinEntry", "2",
                                           config_folder_ / kConfigFile)
                  .ok());
  RetryAnswer(44, FuelAnswer());
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  EXPECT_EQ(record_.lPinValidation, QVTRANSINFO_PV_BYPASSED);
  EXPECT_EQ(LastPinEntry(), "");
  EXPECT_EQ(record_.strPin, "");
  EXPECT_EQ(record_.lCustomerVerification, QVTRANSINFO_CV_SIGNATURE) << "not adjusted";
  EXPECT_EQ(record_.strScheme, "SWITCHFUEL");
  EXPECT_TRUE(Calls(true).empty());
  const std::vector<std::string> fields = Fields(Calls(false).at(0).payload);
  // The till's PIN 1234 goes into the request's 24th field, yet the record's PIN is emptied
  // afterwards.
  EXPECT_EQ(fields.at(23), "1234") << "the till's PIN goes in the request";
  EXPECT_EQ(fields.at(16), "B") << "bypassed";

  // The bypass was taken: the next card starts without it.
  record_.lPinValidation = QVTRANSINFO_PV_BYTILL;
  RetryAnswer(44, FuelAnswer());
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  EXPECT_EQ(record_.lPinValidation, QVTRANSINFO_PV_BYTILL);
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_FALSE(std::filesystem::exists(confirm_file)) << "no confirmation record";

  // Checked, the same card leaves its pending record.
  parms_->bIgnoreFuelChecks = false;
  parms_->strFuelConfigFileLocation = fuel_.path();
  WriteFuelConfig(fuel_.path(), {});
  record_ = FuelSale(QVTRANSINFO_DE_SWIPED);
  record_.strSaleAmount = "2000";
  record_.strPetrolProductInfo = FuelProduct("7", "1500") + FuelProduct("8", "500");
  RetryAnswer(44, FuelAnswer());
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  // Only the file's first five characters are compared.
  EXPECT_EQ(testsupport::ReadText(confirm_file).substr(0, 5), "H,1\r\n");
}

TEST_F(FuelAuthTest, OnlineRequestsAndAnswers) {
  parms_->bIgnoreFuelChecks = true;
  // A card authorisation answer built as packet 5 from an authorised dipped sale with reference
  // 4321, for the case where a fuel request is answered as a card.
  QVClientTransInfo auth = SaleRecord(QVTRANSINFO_DE_DIPPED);
  auth.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  auth.lTransRefNo = 4321;
  std::string auth_answer;
  TQVPayLoadPacket().BuildPacket(5, auth, auth_answer);
  const struct {
    const char* why;
    bool card_packet;
    QVTRANSINFO_DATAENTRY entry;
    std::function<void()> answer;
    // header_type is the packet type in the request header: 44 for a fuel request, or 3 when
    // bUseAuthPacketForFuel sends the card packet.
    int32_t header_type, result, code;
    std::string scheme;
  } cases[] = {
      {"dipped: no card in the request", false, QVTRANSINFO_DE_DIPPED,
       [&] { RetryAnswer(44, FuelAnswer()); }, 44, 0, 0, "SWITCHFUEL"},
      {"card packet, answered as fuel", true, QVTRANSINFO_DE_SWIPED,
       [&] { RetryAnswer(44, FuelAnswer()); }, 3, 0, 0, "SWITCHFUEL"},
      {"card packet, answered as a card", true, QVTRANSINFO_DE_SWIPED,
       [&] { RetryAnswer(3, auth_answer); }, 3, 0, 0, "VISA"},
      {"the PIN-bypass question", false, QVTRANSINFO_DE_SWIPED, [&] { RetryAnswer(39); }, 44, 3, 0,
       ""},
      {"swipe on the till", false, QVTRANSINFO_DE_SWIPED,
       [&] { RetryFailure(12100, "SWIPE ON TILL"); }, 44, 2, 12100, ""},
      {"another packet", false, QVTRANSINFO_DE_SWIPED, [&] { RetryAnswer(9); }, 44, 1, 30002, ""},
      {"the link dropped after the send", false, QVTRANSINFO_DE_SWIPED,
       [&] { RetryFailure(30001, "Connection to Quorvane closed"); }, 44, 1, 30001, ""},
      {"offline after the reconnects", false, QVTRANSINFO_DE_SWIPED, [&] { RetryOffline(); }, 44, 1,
       30095, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->bUseAuthPacketForFuel = c.card_packet;
    // Reset so that the offline row cannot leave later rows offline.
    control_->offline = false;
    control_->calls.clear();
    record_ = FuelSale(c.entry);
    record_.strPAN = kFuelCard;
    record_.strTrack2Data = kFuelTrack;
    c.answer();
    // Error lines are counted before the run so that only this row's new ones are compared.
    const size_t errors = ErrorLines().size();
    QVClientTransaction tx;
    // The result is 0 when authorised, 3 when the switch answers with packet 39, 2 for the
    // swipe-on-till failure 12100, and 1 for any other packet, a dropped link or going offline.
    EXPECT_EQ(tx.AuthTransaction(record_), c.result);
    EXPECT_EQ(tx.lErrorCode(), c.code);
    // Each case makes exactly one call, failures included: the request goes out with retrying on
    // and may_resend off.
    ASSERT_EQ(control_->calls.size(), 1u);
    const auto& call = control_->calls[0];
    EXPECT_TRUE(call.retrying);
    EXPECT_FALSE(call.may_resend) << "never sent twice";
    EXPECT_EQ(call.packet_type, 3);
    EXPECT_EQ(call.timeout_type, 13);
    EXPECT_EQ(call.header.packet_type, c.header_type);
    EXPECT_EQ(call.header.client_id, "C7");
    const std::vector<std::string> fields = Fields(call.payload);
    // The field count is fixed only for the fuel packet; the card packet has its own layout.
    if (!c.card_packet) {
      EXPECT_EQ(fields.size(), 26u);
    }
    // A dipped card sends no card data, so fields 8 to 11 are all empty.
    if (c.entry == QVTRANSINFO_DE_DIPPED) {
      EXPECT_EQ(fields[8] + fields[9] + fields[10] + fields[11], "");
    }
    // The scheme is checked only where an answer was read: SWITCHFUEL from the fuel answer, VISA
    // from the card answer.
    if (!c.scheme.empty()) {
      EXPECT_EQ(record_.strScheme, c.scheme);
    }
    // Results 1 and 2 each add exactly one error line.
    if (c.result == 1 || c.result == 2) {
      EXPECT_EQ(ErrorLines().size(), errors + 1);
    }
  }
}

// With the PIN verified on the device, the verification is PIN and signature, or offline PIN alone
// under kFlagNoSigIfPinVerified, and the scheme becomes "fuelcard" even though the switch answer
// names SWITCHFUEL.
TEST_F(FuelAuthTest, SchemeAndCardholderVerification) {
  const struct {
    bool no_signature;
    QVTRANSINFO_CUSTOMERVERIFICATION verification;
  } cases[] = {
      {true, QVTRANSINFO_CV_OFFLINEPIN},
      {false, QVTRANSINFO_CV_PINANDSIGNATURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_signature);
    if (c.no_signature)
      Config({kFlagNoSigIfPinVerified});
    else
      Config({});
    record_ = FuelSale(QVTRANSINFO_DE_SWIPED);
    control_->answers.push_back(PinPadAnswer(57, "A"));
    RetryAnswer(44, FuelAnswer());
    ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
    EXPECT_EQ(record_.lCustomerVerification, c.verification);
    EXPECT_EQ(record_.strScheme, "fuelcard");
  }
  // A bypassed PIN is no verified PIN.
  Config({kFlagNoSigIfPinVerified, kFlagPinBypass});
  record_ = FuelSale(QVTRANSINFO_DE_SWIPED);
  control_->answers.push_back(PinPadAnswer(57, "B"));
  RetryAnswer(44, FuelAnswer());
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  // A bypassed PIN leaves the verification at signature, even with kFlagNoSigIfPinVerified set.
  EXPECT_EQ(record_.lCustomerVerification, QVTRANSINFO_CV_SIGNATURE);
}

TEST_F(FuelAuthTest, OfflineRouteAndRequestLines) {
  Config({});
  control_->answers.push_back(PinPadAnswer(57, "A"));
  control_->offline = true;
  // The offline route, which has no offline card configuration here.
  EXPECT_EQ(Auth(), 1);
  // rfind at position 0 checks that the message begins with this prefix; the part after it varies.
  EXPECT_EQ(tx_.strErrorMessage().rfind("TQVCardConfiguration.GetMaxOfflineLimits() Failed - ", 0),
            0u)
      << tx_.strErrorMessage();
  EXPECT_EQ(record_.strScheme, "fuelcard") << "completed as every offline result";
  const std::vector<std::string> lines = InfoLines();
  // The enquiry request line shows the card number and the track masked.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[OFFLINE FUEL AUTH ENQUIRY REQUEST : ;700012******8901=2812101**********?]"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Pin required for fuel card"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[OFFLINE FUEL AUTH ENQUIRY RESPONSE : Successful - proceeding to "
                      "authorisation stage]"),
            lines.end());
  // No switch request is made while offline.
  EXPECT_TRUE(Calls(false).empty());
}

}  // namespace
}  // namespace qvclient::testing
