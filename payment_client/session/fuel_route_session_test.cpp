// The fuel card's enquiry and authorisation through the real controller
// against the simulated switch and PIN pad: a swiped card enquired and
// authorised with its PIN checked on the PIN pad, a chip card whose
// restrictions come from the PIN pad, the authorisation that is never sent
// twice, and the client that goes offline in its reconnects. Neither log
// holds the card, its track or the PIN's digest in the clear.
#include <string>
#include <vector>

#include "common/encryption.h"
#include "payment_client/cards/fuel_pin.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/fuel_route_testing.h"
#include "payment_client/session/qvclient_card_enquiry.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// The switch's enquiry answer for the fuel card, read as `entry`.
std::string FuelEnquiryAnswer(const std::string& entry) {
  return EnquiryAnswer({{0, "1"},
                        {1, "0"},
                        {2, kFuelCard},
                        {6, "P"},
                        {7, "FUEL"},
                        {16, entry},
                        {17, entry == "S" ? kFuelTrack : ""}},
                       23);
}

std::string FuelAuthAnswer() {
  return Line(18, {{1, "5678"}, {3, kFuelCard}, {9, "A"}, {13, "FUEL"}, {17, "S"}});
}

// How many packets of `code` a peer received, and the payload of the last.
int Received(const sim::SimulatedSwitch& peer, const std::string& code,
             std::string* payload = nullptr) {
  const std::vector<std::string> packets = PacketsOf(peer, code);
  sim::SwitchHeader h;
  if (payload && !packets.empty()) sim::ParsePacket(packets.back(), &h, payload);
  return static_cast<int>(packets.size());
}

class FuelRouteSessionTest : public PinPadSessionTest {
 protected:
  FuelRouteSessionTest() {
    parms_.lCardEnquiryTimeout = parms_.lAuthTransactionTimeout = 10;
    parms_.bFuelProcessingEnabled = true;
    parms_.strFuelConfigFileLocation = fuel_.path();
    WriteFuelConfig(fuel_.path(), {}, dir_.path(), kPinIndicatorOffset);
  }
  // The digest of the card's PIN under the test scheme.
  static std::string Digest() {
    QVClientTransInfo t;
    t.strPAN = kFuelCard;
    TQvFuelPin pin;
    EXPECT_EQ(pin.GetPin(t, TQvFuelPin::kMaxolAlgorithm), 0) << pin.strErrorMessage();
    std::string digest;
    common::TEncryption().GenerateHash(0, t.strPin, digest);
    return digest;
  }

  testsupport::TempFolder fuel_;
};

TEST_F(FuelRouteSessionTest, SwipedCardEnquiredAndAuthorisedWithItsPin) {
  Start(SwitchScript()
            .Login("secret")
            .Expect("C", "P,S,,;7000")
            .Send("C", FuelEnquiryAnswer("S"))
            .Expect("7")
            .Send("7", FuelAuthAnswer()),
        SwitchScript().Expect("*", "3,4,4,").Send("*", "A"));
  QVClientCardEnquiry enquiry;
  ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", kFuelTrack,
                                QVCARDENQUIRY_DE_SWIPED, QVCARDENQUIRY_CC_PETROL),
            0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.lCardClass(), QVCARDENQUIRY_CC_PETROL);
  EXPECT_EQ(enquiry.strSchemeName(), "fuelcard");
  EXPECT_EQ(enquiry.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_PINENTRYBYTILL),
            QVCARDENQUIRY_RT_REQUIRED);

  QVClientTransInfo sale = FuelSale(QVTRANSINFO_DE_SWIPED);
  QVClientTransaction transaction;
  ASSERT_EQ(transaction.AuthTransaction(sale), 0) << transaction.strErrorMessage();
  EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(sale.lTransRefNo, 5678);
  EXPECT_EQ(sale.lPinValidation, QVTRANSINFO_PV_BYMERVASCO);
  EXPECT_EQ(sale.strScheme, "fuelcard");
  EXPECT_EQ(sale.strPin, "");

  const std::string digest = Digest();
  std::string verify;
  ASSERT_EQ(Received(pad_.Peer(), "*", &verify), 1);
  EXPECT_EQ(verify, "3,4,4," + digest + ",N,30");
  std::string request;
  ASSERT_EQ(Received(*sw_, "7", &request), 1);
  EXPECT_NE(request.find(std::string(kFuelCard) + "="), std::string::npos) << "the track goes";
  Finish({kFuelCard, digest});
  EXPECT_NE(Log().find("QV OUT : 4.5,"), std::string::npos);
}

TEST_F(FuelRouteSessionTest, ChipCardRestrictionsComeFromThePinPad) {
  Start(SwitchScript().Login("secret").Expect("C", "P,D,,,P").Send("C", FuelEnquiryAnswer("D")));
  QVClientCardEnquiry enquiry;
  ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", QVCARDENQUIRY_DE_DIPPED,
                                QVCARDENQUIRY_CC_PETROL),
            0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(Received(pad_.Peer(), sim::kFuelRequirementCode), 1);
  EXPECT_EQ(enquiry.lDataEntry(), QVCARDENQUIRY_DE_DIPPED);
  EXPECT_EQ(enquiry.strSchemeName(), "fuelcard");
  EXPECT_NE(enquiry.lDataFields(), 0);
  Finish({kFuelCard});
}

TEST_F(FuelRouteSessionTest, AuthorisationIsNeverSentTwice) {
  parms_.bIgnoreFuelChecks = true;
  Start(SwitchScript().Login("secret").Expect("7").Drop().Expect("7").Send("7", FuelAuthAnswer()));
  QVClientTransInfo sale = FuelSale(QVTRANSINFO_DE_SWIPED);
  QVClientTransaction transaction;
  EXPECT_EQ(transaction.AuthTransaction(sale), 1);
  EXPECT_EQ(transaction.lErrorCode(), 30001);
  EXPECT_EQ(transaction.strErrorMessage(), "Connection to Quorvane closed");
  EXPECT_EQ(Received(*sw_, "7"), 1);
}

TEST_F(FuelRouteSessionTest, OfflineAfterTheReconnects) {
  parms_.bIgnoreFuelChecks = true;
  parms_.bOfflineModeEnabled = true;
  parms_.bFilterErrors = true;
  parms_.strFilterErrorFilePath = dir_.path();
  testsupport::WriteText(dir_ / "FilterError.ini",
                         "[RETRY ERRORS]\r\nNumRetryErrors=1\r\nRetryError1=51200\r\n");
  // The switch refuses the request as busy; no other address answers.
  Start(SwitchScript().Login("secret").Expect("7").Error(51201, "busy"), {}, {1});
  QVClientTransInfo sale = FuelSale(QVTRANSINFO_DE_SWIPED);
  QVClientTransaction transaction;
  EXPECT_EQ(transaction.AuthTransaction(sale), 1);
  EXPECT_EQ(transaction.lErrorCode(), 30095);
  EXPECT_EQ(transaction.strErrorMessage(), "Offline mode not supported for this request type");
  EXPECT_EQ(Received(*sw_, "7"), 1);
}

}  // namespace
}  // namespace qvclient::testing
