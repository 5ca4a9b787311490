// The fuel-card balance against the simulated switch and the PIN check on
// the simulated PIN pad, over a started client session through the real
// controller over TCP; the packet log keeps neither the card nor the PIN
// hash in the clear.
#include <string>

#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_pin_verification.h"
#include "payment_client/session/client_session_testing.h"
#include "platform/ini_profile.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

constexpr const char* kCard = "7000120345678901";
// The PIN hash the test passes to the PIN check. Finish requires that neither it nor the card
// number appears in the log in the clear.
constexpr const char* kHash = "17B274C391B96B98BC8515C516E0B4917A2E7387";

class FuelSessionTest : public PinPadSessionTest {
 protected:
  FuelSessionTest() { parms_.lGiftCardAdminTimeout = parms_.lCardEnquiryTimeout = 10; }
  void Finish() { PinPadSessionTest::Finish({kCard, kHash}); }
};

TEST_F(FuelSessionTest, BalanceAtTheSwitch) {
  // The three "g" exchanges, in order: an answer with balance 2500 and reference 123, then error
  // 16000, then error 16001.
  Start(SwitchScript()
            .Login("secret")
            .Expect("g", std::string(kCard) + ",,Q,826,0,")
            .Send("g", "A,2500,,,,123")
            .Expect("g")
            .Error(16000, "CARD NOT SUPPORTED")
            .Expect("g")
            .Error(16001, "DECLINED"));
  QVClientFuelCardBalance balance;
  ASSERT_EQ(balance.FuelCardBalance(kCard, "826"), 0) << balance.strErrorMessage();
  EXPECT_EQ(balance.lResponseCode(), QVFUELCARD_RC_AUTHORISED);
  EXPECT_EQ(balance.lCardBalance(), 2500);
  EXPECT_EQ(balance.lTransactionReference(), 123);

  // Error 16000 still gives 0, with the card-not-supported response code and the error code kept.
  EXPECT_EQ(balance.FuelCardBalance(kCard, "826"), 0) << balance.strErrorMessage();
  EXPECT_EQ(balance.lResponseCode(), QVFUELCARD_RC_CARDNOTSUPPORTED);
  EXPECT_EQ(balance.lErrorCode(), 16000);

  // Error 16001 gives 1 with the declined response code; the balance keeps the 2500 from the first
  // answer.
  EXPECT_EQ(balance.FuelCardBalance(kCard, "826"), 1);
  EXPECT_EQ(balance.lResponseCode(), QVFUELCARD_RC_DECLINED);
  EXPECT_EQ(balance.lErrorCode(), 16001);
  EXPECT_EQ(balance.lCardBalance(), 2500);
  Finish();
  // Each of the three requests is logged once, with the merchant and card numbers masked to their
  // first six and last four digits, as in 700012******8901.
  EXPECT_EQ(Count(Log(), "QV OUT : 4.5,26,g,Q,1,0,C7,123456***0123,700012******8901,,Q,826,0,"),
            3u);
}

TEST_F(FuelSessionTest, PinCheckOnThePinPad) {
  // With the bypass flag true, the PIN pad request ends ",Y,30" and the answer "B" reads as
  // bypassed. With the flag false, it ends ",N,30" and the answer "Q" reads as a wrong PIN.
  Start(SwitchScript().Login("secret"), SwitchScript()
                                            .Expect("*", std::string("3,4,4,") + kHash + ",Y,30")
                                            .Send("*", "B")
                                            .Expect("*")
                                            .Send("*", "Q"));
  QVClientPinVerification pin;
  ASSERT_EQ(pin.VerifyPin(3, 4, 4, kHash, true, 30), 0) << pin.strErrorMessage();
  EXPECT_EQ(pin.lResponseCode(), QVPINVERIFY_RC_PINBYPASSED);
  // A bypass is also recorded in the client's configuration file, as LastPinEntry=2 in its FUEL
  // PROCESSING section.
  EXPECT_EQ(platform::GetProfileString("FUEL PROCESSING", "LastPinEntry", "", 10,
                                       dir_ / parms_.strConfigFileName),
            "2");

  EXPECT_EQ(pin.VerifyPin(3, 4, 4, kHash, false, 30), 1);
  EXPECT_EQ(pin.lErrorCode(), 30217);
  EXPECT_EQ(pin.lResponseCode(), QVPINVERIFY_RC_PININCORRECT);
  Finish();
  const std::string log = Log();
  // In the PIN pad packet log, the hash is replaced by "****"; each of the two requests appears
  // once.
  EXPECT_EQ(Count(log, "TX OUT : 3.3,51,*,Q,1,0,C7,123456***0123,3,4,4,****,Y,30"), 1u);
  EXPECT_EQ(Count(log, "TX OUT : 3.3,51,*,Q,1,0,C7,123456***0123,3,4,4,****,N,30"), 1u);
}

}  // namespace
}  // namespace qvclient::testing
