/*
 * Tests QVClientLogin through the request-frame fixture. The fake connection control records each
 * call, the login state and POS feature writes, and the configuration starts in serial mode with
 * three switch addresses. The tests cover the payload in both modes, and how granted, refused and
 * failed answers change the recorded login, saved password, privileges and POS features. They also
 * cover local and offline logins, card-data clearing, logout and the privilege bit layout.
 */
#include "payment_client/operations/qvclient_login.h"

#include "common/tsocket.h"
#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

using namespace frame_errors;

// The hash of "secret" at 05 Mar 2015 14:07:09 UTC, the fixture's time.
constexpr const char* kSecretFields = "20150305,140709,B8A5F104D7E83F52F104C30E98D2ED30";

class LoginTest : public RequestFrameTest {
 protected:
  // Serial mode makes payloads end in ",," unless a test switches to TCP/IP. Three distinct
  // addresses and ports show which index was chosen.
  LoginTest() {
    parms_->lOperatingMode = QVPARMS_OM_SERIALCOMMS;
    parms_->strIPAddress1 = "10.0.0.1";
    parms_->lPort1 = 7001;
    parms_->strIPAddress2 = "10.0.0.2";
    parms_->lPort2 = 7002;
    parms_->strIPAddress3 = "10.0.0.3";
    parms_->lPort3 = 7003;
  }
  QVLOGIN_LOGINRESPONSE Login(const std::string& password = "secret") {
    return login_.Login("M100", "C7", password, QVSESSION_CT_PAYTERMINAL);
  }
  // An empty password with type 0, read as "/0", means no login is kept.
  static std::string SavedPassword() {
    std::string password;
    int32_t type = -1;
    QVClient::gGetLoginDetails(password, type);
    return password + "/" + std::to_string(type);
  }

  QVClientLogin login_;
};

TEST_F(LoginTest, SerialPayloadIsFourFieldsAndTwoCommas) {
  std::string payload;
  ASSERT_EQ(login_.GetPayload("M100", "C7", "secret", QVSESSION_CT_PAYTERMINAL, payload), 0);
  EXPECT_EQ(payload, std::string(kSecretFields) + ",P,,");
}

TEST_F(LoginTest, ClientTypeLetters) {
  const struct {
    int32_t type;
    const char* letter;
  } cases[] = {{0, "P"}, {1, "C"}, {2, "R"}, {7, "R"}, {-1, "R"}};
  for (const auto& c : cases) {
    std::string payload;
    ASSERT_EQ(login_.GetPayload("", "", "secret", static_cast<QVLOGIN_CLIENTTYPE>(c.type), payload),
              0);
    EXPECT_EQ(payload, std::string(kSecretFields) + "," + c.letter + ",,") << c.type;
  }
}

TEST_F(LoginTest, TcpPayloadNamesTheSwitchAddress) {
  parms_->lOperatingMode = QVPARMS_OM_TCPIPCOMMS;
  std::string machine;
  common::TSocket().GetIPAddress("", machine);
  const std::string fields = std::string(kSecretFields) + ",P," + machine;

  // Login sets bNoRetry, and the retry index names the first address.
  EXPECT_EQ(Login(), QVLOGIN_LR_ERROR);  // no answer scripted
  ASSERT_EQ(control_->calls.size(), 1u);
  EXPECT_TRUE(login_.bNoRetry);
  // The last field is the retry index, 0, and index 0 selects the first address.
  EXPECT_EQ(control_->calls[0].payload, fields + ",10.0.0.1,7001,0");

  // Alone, without bNoRetry: the address the link is connected to, and "1".
  QVClientLogin fresh;
  // This index is used only while bNoRetry is false.
  control_->quorvane_index = 2;
  std::string payload;
  ASSERT_EQ(fresh.GetPayload("M100", "C7", "secret", QVSESSION_CT_PAYTERMINAL, payload), 0);
  EXPECT_EQ(payload, fields + ",10.0.0.2,7002,1");
  fresh.bNoRetry = true;
  fresh.iRetryIndex = 3;
  ASSERT_EQ(fresh.GetPayload("M100", "C7", "secret", QVSESSION_CT_PAYTERMINAL, payload), 0);
  EXPECT_EQ(payload, fields + ",10.0.0.3,7003,3");
}

TEST_F(LoginTest, GrantedLoginIsRecordedKeptAndItsFeaturesWritten) {
  // Privileges 5, POS features 96 and extended privileges 1.
  Answer(1, "A,20150305,140710,5,96,1");
  EXPECT_EQ(Login(), QVLOGIN_LR_LOGGEDIN);
  const auto& call = control_->calls.at(0);
  EXPECT_EQ(call.packet_type, 1);
  EXPECT_EQ(call.timeout_type, 2);
  EXPECT_EQ(call.header.merchant_id, "M100");
  EXPECT_EQ(call.header.client_id, "C7");
  EXPECT_TRUE(control_->logged_in);
  EXPECT_EQ(control_->merchant_id, "M100");
  EXPECT_EQ(login_.strGmtDate(), "20150305");
  EXPECT_EQ(login_.strGmtTime(), "140710");
  EXPECT_EQ(login_.lPrivileges(), 5);
  EXPECT_EQ(login_.lPosFeatures(), 96);
  EXPECT_TRUE(login_.ClientPrivilege(QVLOGIN_PRIV_CLOUDPAYMENT));
  EXPECT_EQ(QVClient::gGetPosFeatures(), 96);
  ASSERT_EQ(control_->pos_feature_updates.size(), 1u);
  EXPECT_EQ(control_->pos_feature_updates[0].merchant_id, "M100");
  EXPECT_EQ(control_->pos_feature_updates[0].pos_features, 96);
  // The password and pay-terminal type 0 are saved for an automatic login.
  EXPECT_EQ(SavedPassword(), "secret/0");
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(LoginTest, RefusalsAreResultsWithOneLineEach) {
  const struct {
    const char* code;
    QVLOGIN_LOGINRESPONSE response;
    const char* line;
  } cases[] = {
      {"R", QVLOGIN_LR_INVALIDDATETIME, "Invalid Client Date/Time"},
      {"D", QVLOGIN_LR_PASSWORDINVALID, "Invalid Password"},
      {"P", QVLOGIN_LR_PASSWORDEXPIRED, "Password Expired"},
      {"M", QVLOGIN_LR_ALREADYLOGGEDIN, "Client Already Logged In"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Each refusal still carries privileges 3 and features 64, and both are read.
    Answer(1, std::string(c.code) + ",20150305,140710,3,64,0");
    EXPECT_EQ(Login(), c.response);
    lines.push_back(ErrorLine(100, c.line));
    EXPECT_EQ(ErrorLines(), lines);
    EXPECT_EQ(login_.lPrivileges(), 3);
    EXPECT_EQ(login_.lPosFeatures(), 64);
    // A refusal leaves the error fields clear. Its only trace is the code-100 line.
    EXPECT_EQ(login_.lErrorCode(), 0);
    EXPECT_EQ(login_.strErrorMessage(), "");
  }
  EXPECT_FALSE(control_->logged_in);
  EXPECT_TRUE(control_->pos_feature_updates.empty());
  EXPECT_EQ(SavedPassword(), "/0");
}

TEST_F(LoginTest, FailedAnswersGiveErrorAndOneLine) {
  // Seeds the process-wide features at 8. Only an answer that splits into six fields overwrites
  // them, so the value becomes 64 at the unknown-letter case and later cases leave it there.
  QVClient::gSetPosFeatures(8);
  const struct {
    const char* why;
    int32_t type, error_code;
    std::string payload;
    int32_t code;
    std::string text;
    int32_t pos_features;  // the process-wide value afterwards
  } cases[] = {
      {"five fields", 1, 0, "A,20150305,140710,3,32", 30039,
       "Invalid number of fields in login response payload packet", 8},
      {"does not split", 1, 0, "A,\"2015", 30038,
       "A,\"2015 - Error breaking out login response payload packet", 8},
      {"unknown response: its fields are still read", 1, 0, "X,20150305,140710,3,64,0", 30040,
       "Unknown login response code value in login response payload packet", 64},
      {"error packet", 7, 4100, "Client unknown", 4100, "Client unknown", 64},
      {"closed", 18, 0, "", kClosedCode, kClosedText, 64},
      {"another type", 26, 0, "", kUnexpectedCode, kUnexpectedText, 64},
  };
  size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Answer(c.type, c.payload, c.error_code);
    EXPECT_EQ(Login(), QVLOGIN_LR_ERROR);
    EXPECT_EQ(login_.lErrorCode(), c.code);
    EXPECT_EQ(login_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(QVClient::gGetPosFeatures(), c.pos_features);
  }
  EXPECT_FALSE(control_->logged_in);
  EXPECT_TRUE(control_->pos_feature_updates.empty());
}

TEST_F(LoginTest, AlreadyLoggedInUnlessAnsweredLocally) {
  // Already logged in with no local answer: the login is refused with kLoggedInCode and nothing is
  // sent.
  LogIn();
  EXPECT_EQ(Login(), QVLOGIN_LR_ERROR);
  EXPECT_EQ(login_.lErrorCode(), kLoggedInCode);
  EXPECT_EQ(login_.strErrorMessage(), kLoggedInText);
  EXPECT_TRUE(control_->calls.empty());

  parms_->bAutoResponseLogin = true;
  parms_->bLocalPrivMailOrder = true;
  parms_->lLocalPrivReport = QVPARMS_LP_ALL;
  EXPECT_EQ(Login("other"), QVLOGIN_LR_LOGGEDIN);
  EXPECT_EQ(Login("other"), QVLOGIN_LR_LOGGEDIN);
  EXPECT_TRUE(control_->calls.empty());
  // Mail order is bit 0 and report ALL is bit 10: 0x001 | 0x400 = 0x401.
  EXPECT_EQ(login_.lPrivileges(), 0x401);
  EXPECT_EQ(SavedPassword(), "other/0");
  const std::string warning(QVClientLogin::kLocalLoginWarning);
  EXPECT_EQ(LogLines(kInfoTag), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(ErrorLines().size(), 1u);  // the 30007 only
}

TEST_F(LoginTest, OfflineLoginReadsTheCardConfiguration) {
  control_->offline = true;
  // Privileges 0x21, POS features 12 and no error from the offline client details.
  control_->offline_client = {0x21, 12, 0, ""};
  EXPECT_EQ(Login(), QVLOGIN_LR_LOGGEDIN);
  EXPECT_TRUE(control_->calls.empty());
  EXPECT_EQ(login_.lPrivileges(), 0x21);
  EXPECT_EQ(QVClient::gGetPosFeatures(), 12);
  EXPECT_TRUE(control_->logged_in);

  control_->logged_in = false;
  control_->offline_client = {0, 0, 30137, "Card Configuration file does not exist"};
  // The controller's error code passes through, and exactly one error line is written.
  EXPECT_EQ(Login(), QVLOGIN_LR_ERROR);
  EXPECT_EQ(login_.lErrorCode(), 30137);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{ErrorLine(30137, "Card Configuration file does not exist")});
}

TEST_F(LoginTest, LoginClearsTheKeptCardData) {
  QVClient::gSaveCardData("4761739001010119", "4761739001010119=25121011234567890");
  // The login fails because the frame is not started, yet the saved card data is still cleared.
  NotStarted();
  EXPECT_EQ(Login(), QVLOGIN_LR_ERROR);
  EXPECT_EQ(login_.lErrorCode(), kNotStartedCode);
  std::string pan, track;
  QVClient::gGetSavedCardData(pan, track);
  EXPECT_EQ(pan + track, "");
}

TEST_F(LoginTest, ClientPrivilegeBits) {
  // Bit 28 alone does not grant value 28, which reads bit 30. All privilege bits (-1) still deny
  // value 30 when the extended field is 0, and values -1 and 31 are out of range.
  const struct {
    const char* payload;
    int32_t privilege;
    bool granted;
  } cases[] = {
      {"A,d,t,1,0,0", 0, true},
      {"A,d,t,134217728,0,0", 27, true},    // bit 27
      {"A,d,t,268435456,0,0", 28, false},   // bit 28 is never consulted
      {"A,d,t,1073741824,0,0", 28, true},   // bit 30
      {"A,d,t,-2147483648,0,0", 29, true},  // bit 31
      {"A,d,t,0,0,1", 30, true},            // extended bit 0
      {"A,d,t,-1,0,0", 30, false},
      {"A,d,t,-1,0,1", -1, false},
      {"A,d,t,-1,0,1", 31, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(login_.BreakOutPayLoad(c.payload), QVLOGIN_LR_LOGGEDIN);
    EXPECT_EQ(login_.ClientPrivilege(static_cast<QVLOGIN_PRIVILEGES>(c.privilege)), c.granted)
        << c.payload << " " << c.privilege;
  }
  // Each value from 0 to 27 reads only its own bit. The next value, with 27 wrapping to 0, is
  // denied.
  for (int32_t p = 0; p <= 27; ++p) {
    ASSERT_EQ(login_.BreakOutPayLoad("A,d,t," + std::to_string(1 << p) + ",0,0"),
              QVLOGIN_LR_LOGGEDIN);
    EXPECT_TRUE(login_.ClientPrivilege(static_cast<QVLOGIN_PRIVILEGES>(p))) << p;
    EXPECT_FALSE(login_.ClientPrivilege(static_cast<QVLOGIN_PRIVILEGES>((p + 1) % 28))) << p;
  }
}

TEST_F(LoginTest, LocalPrivilegeLevels) {
  parms_->bLocalPrivConfiguration = true;
  const struct {
    QVPARMS_LOCALPRIVILEGE level;
    int32_t bits;
  } cases[] = {{QVPARMS_LP_NONE, 0},
               {QVPARMS_LP_SELF, 1 << 7},
               {QVPARMS_LP_ALL, 1 << 8},
               {static_cast<QVPARMS_LOCALPRIVILEGE>(3), 0}};
  for (const auto& c : cases) {
    parms_->lLocalPrivGratuity = c.level;
    EXPECT_EQ(LocalPrivileges(), (1 << 15) | c.bits) << c.level;
  }
  // Without configuration the result is 0, even though the configuration privilege was set.
  QVClient::State().oParms.reset();
  EXPECT_EQ(LocalPrivileges(), 0);
}

TEST_F(LoginTest, LogoutWipesTheKeptLogin) {
  Answer(1, "A,20150305,140710,5,96,1");
  ASSERT_EQ(Login(), QVLOGIN_LR_LOGGEDIN);
  // The logout answer is packet type 26 with no payload. The call goes with timeout type 3 and the
  // login's merchant id in the header.
  Answer(26);
  EXPECT_EQ(login_.Logout(), 0);
  EXPECT_FALSE(control_->logged_in);
  EXPECT_EQ(SavedPassword(), "/0");
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(control_->calls[1].header.merchant_id, "M100");
  EXPECT_EQ(control_->calls[1].timeout_type, 3);

  // Offline: no traffic.
  LogIn();
  // An offline logout clears the login without sending anything.
  control_->offline = true;
  EXPECT_EQ(login_.Logout(), 0);
  EXPECT_FALSE(control_->logged_in);
  EXPECT_EQ(control_->calls.size(), 2u);
}

}  // namespace
}  // namespace qvclient::testing
