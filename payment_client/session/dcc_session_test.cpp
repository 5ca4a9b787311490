// Currency conversion and receipt information over a started client session:
// the enquiry and the receipt information against the simulated switch, the
// prompt against the simulated PIN pad, through the real controller over
// TCP.
#include <memory>
#include <string>

#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// The track starts with the card number followed by '='; Finish lists the card number and the text
// after '=' as strings the log must never hold in the clear.
constexpr const char* kPan = "4444333322221111";
constexpr const char* kTrack = "4444333322221111=25121010000000000000";

class DccSessionTest : public PinPadSessionTest {
 protected:
  // Both timeouts are set when the fixture is built, before any test calls Start.
  DccSessionTest() { parms_.lDccEnquiryTimeout = parms_.lReceiptInfoTimeout = 10; }
  // Neither the card number nor the track reaches the log in the clear.
  void Finish() { PinPadSessionTest::Finish({kPan, "25121010000000000000"}); }
};

TEST_F(DccSessionTest, EnquiryAtTheSwitchThenPromptOnThePinPad) {
  // The switch answers the first "N" request with the conversion, and the second with error 12100.
  // The PIN pad script expects one "d" request whose fields follow the prompt's order: base code,
  // foreign code, rate, base amount, foreign amount, rate source and margin. Its answer "A" reads
  // as authorised.
  Start(SwitchScript()
            .Login("secret")
            .Expect("N", std::string(kTrack) + "," + kPan + ",S,826,1000,A,,0")
            .Send("N", "978,2,0.8642,1157,S,,Disclaimer,Euro,TX1,Narrative,3.5:ECB")
            .Expect("N")
            .Error(12100, "Swipe card on till"),
        SwitchScript().Expect("d", "A,826,978,0.8642,1000,1157,ECB,3.5").Send("d", "A"));
  QVClientDccEnquiry enquiry;
  enquiry.strTrackData = kTrack;
  enquiry.strCardNumber = kPan;
  enquiry.lDataEntry = QVDCCENQUIRY_DE_SWIPED;
  enquiry.strDccCurrencyCode = "826";
  enquiry.strDccAmount = "1000";
  enquiry.lTransactionType = QVDCCENQUIRY_TT_SALE;
  ASSERT_EQ(enquiry.DccEnquiry(), 0) << enquiry.strErrorMessage();
  ASSERT_TRUE(enquiry.bDccAllowed());

  QvClientDccPrompt prompt;
  prompt.strBaseCurrencyCode = enquiry.strDccCurrencyCode;
  prompt.strForeignCurrencyCode = enquiry.strCurrencyCode();
  // The rate goes in as a double, yet the PIN pad request must carry it as exactly "0.8642".
  prompt.dExchangeRate = 0.8642;
  prompt.strBaseAmount = enquiry.strDccAmount;
  prompt.strForeignAmount = enquiry.strAmount();
  prompt.strRateSource = "ECB";
  prompt.strMargin = "3.5";
  ASSERT_EQ(prompt.DccPrompt(), 0) << prompt.strErrorMessage();
  EXPECT_EQ(prompt.lResponseCode(), QVDCCPROMPT_RC_AUTHORISED);
  // The PIN pad script must be finished before the second enquiry, which only uses the switch.
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());

  // The second "N" exchange gets error 12100, which the enquiry turns into its kSwipeOnTill result
  // while keeping 12100 as its error code.
  EXPECT_EQ(enquiry.DccEnquiry(), QVClientDccEnquiry::kSwipeOnTill);
  EXPECT_EQ(enquiry.lErrorCode(), 12100);
  Finish();
}

// The automatic conversion before a sale: accepted on the PIN pad, the
// request carries the converted total as the sale amount and asks for no
// gratuity besides it.
TEST_F(DccSessionTest, AcceptedConversionAuthorisesTheConvertedTotal) {
  // With automatic conversion, AuthTransaction sends the enquiry first. Its amount is the sale
  // plus the gratuity: 1000 + 150 = 1150. The switch converts this to 994, and the "A" request
  // then carries 994 with 1150 as the base total. Afterwards the sale holds 1150 as its conversion
  // amount, its gratuity is "0" and its cash amount stays empty.
  parms_.bAutomaticDcc = true;
  parms_.lAuthTransactionTimeout = 10;
  QVClientTransInfo answer;
  answer.lTransactionType = QVTRANSINFO_TT_SALE;
  answer.lTransRefNo = 5501;
  answer.strSaleAmount = "994";
  answer.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  answer.strAuthCode = "A1B2C3";
  std::string answer_payload;
  TQVPayLoadPacket packet;
  // The switch's authorisation answer is built by the client's own packet builder, so its layout
  // matches what AuthTransaction parses.
  ASSERT_EQ(packet.BuildPacket(5, answer, answer_payload), 0) << packet.strErrorMessage();
  Start(SwitchScript()
            .Login("secret")
            .Expect("N", std::string(kTrack) + "," + kPan + ",S,826,1150,A,,0")
            .Send("N", "978,2,0.8642,994,S,,Disclaimer,Euro,TX1,Narrative,3.5:ECB")
            .Expect("A", ",978,826,0.8642,994,,0,1150,")
            .Send("A", answer_payload),
        SwitchScript().Expect("d", "A,826,978,0.8642,1150,994,ECB,3.5").Send("d", "A"));

  QVClientTransInfo sale;
  sale.lTransactionType = QVTRANSINFO_TT_SALE;
  sale.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  sale.lDataEntry = QVTRANSINFO_DE_SWIPED;
  sale.strPAN = kPan;
  sale.strTrack2Data = kTrack;
  sale.strISOCode = "826";
  sale.strSaleAmount = "1000";
  sale.strGratuity = "150";
  QVClientTransaction tx;
  ASSERT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(sale.strDccAmount, "1150");
  EXPECT_EQ(sale.strGratuity, "0");
  EXPECT_EQ(sale.strCashAmount, "");
  Finish();
}

TEST_F(DccSessionTest, ReceiptInformationFromTheSwitch) {
  // ReceiptInfo("C100", -1, ...) is sent as "C100,-1,". Fields 0, 30 and 33 of the numbered answer
  // fill the transaction date, the auth code and the response code, where "A" reads as authorised.
  Start(SwitchScript()
            .Login("secret")
            .Expect("z", "C100,-1,")
            .Send("z", NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, "A"}})));
  QVClientReceiptInfo info;
  QVClientTransInfo record;
  ASSERT_EQ(info.ReceiptInfo("C100", -1, record), 0) << info.strErrorMessage();
  EXPECT_EQ(record.strTransactionDate, "20150305");
  EXPECT_EQ(record.strAuthCode, "654321");
  EXPECT_EQ(record.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  Finish();
}

}  // namespace
}  // namespace qvclient::testing
