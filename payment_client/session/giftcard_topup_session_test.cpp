// Gift cards and mobile top-ups over a started client session, against the
// simulated switch through the real controller over TCP, with the packets in
// the clear so that the log's copy is the packet: one call of each with the
// card data the switch echoes masked in the log, and the requests that move
// value, which a lost link never sends twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payment_client/operations/qvclient_giftcard_admin.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_topup.h"
#include "payment_client/operations/qvclient_topup_testing.h"
#include "payment_client/session/client_session_testing.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

constexpr const char* kGiftCard = "6001987654321098";
constexpr const char* kTopupCard = "6331100123456789";
constexpr const char* kTopupTrack = ";6331100123456789=25121015550199?";
// The top-up authorisation's type code: the pound sign of Windows-1252.
constexpr const char* kTopupAuthCode = "\xA3";

class GiftCardTopupSessionTest : public LoggedInSessionTest {
 protected:
  void Start(const SwitchScript& script, std::vector<int> ports = {1, 2, 3}) {
    parms_.bFilterErrors = false;
    parms_.lConnectAttempts = 2;
    parms_.lGiftCardAdminTimeout = 10;
    parms_.lTopupEnquiryTimeout = parms_.lTopupAuthTimeout = 10;
    StartLoggedIn(script, std::move(ports));
  }
  void Finish() {
    EXPECT_TRUE(sw_->WaitScriptDone());
    EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  }
  // The log's packet lines, without their date prefix and process tag.
  std::vector<std::string> PacketLines(const std::string& tag) const {
    std::vector<std::string> lines;
    const std::string log = Log();
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
      lines.push_back(log.substr(at + tag.size(), log.find("\r\n", at) - at - tag.size()));
    return lines;
  }
};

TEST_F(GiftCardTopupSessionTest, OneCallOfEachWithTheEchoedCardMasked) {
  TopupEnquiryAnswer enquiry_answer;
  enquiry_answer.card_number = kTopupCard;
  enquiry_answer.track_data = kTopupTrack;
  enquiry_answer.values = "5-20,5";
  enquiry_answer.ids = "101";
  enquiry_answer.texts = "";
  TopupAuthAnswer auth_answer;
  auth_answer.card_number = kTopupCard;
  Start(SwitchScript()
            .Login("secret")
            .Expect("g", ",B,GBP,2500,R7")
            .Send("g", "A,4000")
            .Expect("?", ",P")
            .Send("?", enquiry_answer.Payload())
            .Expect(kTopupAuthCode, "2512,,826,1000,101,Z,01,R8")
            .Send(kTopupAuthCode, auth_answer.Payload()));

  QVClientGiftCardAdmin admin;
  ASSERT_EQ(admin.GiftcardAdmin(QVGIFTCARD_AF_TOPUPCARD, kGiftCard, "", "GBP", 2500, "R7"), 0)
      << admin.strErrorMessage();
  EXPECT_EQ(admin.lResponseCode(), QVGIFTCARD_RC_AUTHORISED);
  EXPECT_EQ(admin.lCardBalance(), 4000);

  QVClientTopUpEnquiry enquiry;
  ASSERT_EQ(
      enquiry.TopupEnquiry(kTopupCard, kTopupTrack, QVTOPUP_DE_SWIPED, QVTOPUPENQUIRY_TP_PAYPOINT),
      0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.lOptionCount(), 4);

  QVClientTopupAuthorisation auth;
  ASSERT_EQ(auth.TopupAuth(kTopupCard, "", "2512", QVTOPUP_DE_KEYED, QVTOPUP_AT_SALE, "826", 1000,
                           101, QVTOPUPAUTH_TP_PAYZONE, QVTOPUPAUTH_PM_EFT, "R8"),
            0)
      << auth.strErrorMessage();
  EXPECT_EQ(auth.lResponseCode(), QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(auth.lPayPointRefNo(), 99);
  Finish();

  // The switch took the authorisation under its pound-sign code.
  const std::vector<std::string> auths = PacketsOf(*sw_, kTopupAuthCode);
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_NE(auths[0].find(",\xA3,Q,"), std::string::npos) << auths[0];

  // The answers as the log holds them: the card data they echo is masked;
  // the header keeps the length that was sent, and the log writes the pound
  // sign's byte by its number.
  EXPECT_EQ(PacketLines("QV IN  : "),
            (std::vector<std::string>{
                PacketLines("QV IN  : ").front(),  // the login's answer
                "4.5,6,g,P,1,0,,,A,4000",
                "4.5,102,?,P,1,0,,,33,2,633110******6789,"
                ";633110******6789=2512101*******?,2512,Ringo,TOPUP,Bal 1,Bal 2,\"5-20,5\",GBP,"
                "101,",
                "4.5,139,<ASCII 163>,P,1,0,,,9001,ACQ42,633110******6789,2512,AB12,"
                "TOP-UP OK,THANK YOU,1,A,07700900123,M55,T66,Ringo,TOPUP,2,Twenty,"
                "Keep this receipt,PRINT,1500,-20,100",
            }));
  const std::string log = Log();
  for (const char* secret : {kGiftCard, kTopupCard, kTopupTrack, "=25121015550199"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The switch takes the request and answers that the link is closed: a
// gift-card top-up or a top-up authorisation fails, sent once; a top-up
// enquiry goes again to the second address.
TEST_F(GiftCardTopupSessionTest, RequestsThatMoveValueAreNeverSentTwice) {
  const struct {
    const char* code;
    std::function<int32_t(int32_t& error)> call;
  } cases[] = {
      {"g",
       [](int32_t& error) {
         QVClientGiftCardAdmin r;
         const int32_t result =
             r.GiftcardAdmin(QVGIFTCARD_AF_TOPUPCARD, kGiftCard, "", "GBP", 2500, "R7");
         error = r.lErrorCode();
         return result;
       }},
      {kTopupAuthCode,
       [](int32_t& error) {
         QVClientTopupAuthorisation r;
         const int32_t result =
             r.TopupAuth(kTopupCard, "", "2512", QVTOPUP_DE_KEYED, QVTOPUP_AT_SALE, "826", 1000,
                         101, QVTOPUPAUTH_TP_PAYZONE, QVTOPUPAUTH_PM_EFT, "R8");
         error = r.lErrorCode();
         return result;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    parms_.strLogFileName = "case" + std::to_string(++n) + ".log";
    Start(SwitchScript().Login("secret").Expect(c.code).Closed(), {1, 2});
    int32_t error = 0;
    EXPECT_EQ(c.call(error), 1);
    EXPECT_EQ(error, 30001);
    EXPECT_EQ(Requests(c.code), 1);
    Finish();
    session_.StopClient();
    sw_->Stop();
  }
}

TEST_F(GiftCardTopupSessionTest, TopupEnquiryIsSentAgainAtTheSecondAddress) {
  Start(SwitchScript()
            .Login("secret")
            .Expect("?")
            .Closed()
            .Expect("?", std::string("K,") + kTopupCard + ",,Z")
            .Send("?", TopupEnquiryAnswer().Payload()),
        {1, 2});
  QVClientTopUpEnquiry enquiry;
  ASSERT_EQ(enquiry.TopupEnquiry(kTopupCard, "", QVTOPUP_DE_KEYED, QVTOPUPENQUIRY_TP_PAYZONE), 0)
      << enquiry.strErrorMessage();
  EXPECT_EQ(enquiry.lOptionCount(), 3);
  EXPECT_EQ(Requests("?"), 2);
  Finish();
}

}  // namespace
}  // namespace qvclient::testing
