// The split tenders' confirmation against the real payment client and the
// simulated switch: a session of its own from the configuration file, one
// confirmation or cancellation per authorised tender not yet done, and a
// second call that sends only what is still missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/core/tender.h"
#include "tests/addin/addin_session_testing.h"

namespace ccaddin::testing {
namespace {

class ConfirmTendersTest : public AddinSessionTest {
 protected:
  // Tenders 0 and 1 authorised as 5501 and 5502 (codes AC1, AC2), tender
  // 2 declined.
  void Authorise() {
    for (int32_t i = 0; i < 3; ++i) {
      tender_.InitialiseTender(i, 1000 * (i + 1), 0, 0);
      tender_.UpdateTransRefNo(i, 5501 + i);
      tender_.UpdateAuthCode(i, "AC" + std::to_string(i + 1));
      tender_.UpdateState(i, i < 2 ? kTenderAuthorised : kTenderDeclined);
    }
  }
  // The switch's request for tender `i` confirmed (A) or cancelled (C).
  static std::string Request(int32_t i, const char* letter) {
    return std::string(kClient) + "," + std::to_string(5501 + i) + "," + letter + ",AC" +
           std::to_string(i + 1);
  }
  static SwitchScript& Answer(SwitchScript& s, int32_t i, const char* letter) {
    return s.Expect("$", Request(i, letter)).Send("$", "O,,");
  }
  // The confirmation requests the switch received, as Request() spells them.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& payload : Payloads("$")) {
      size_t end = 0;
      for (int comma = 0; comma < 4 && end != std::string::npos; ++comma)
        end = payload.find(',', end + (comma ? 1 : 0));
      sent.push_back(payload.substr(0, end));
    }
    return sent;
  }
  void ExpectStates() {
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(tender_.GetState(i), i < 2 ? kTenderAuthorised : kTenderDeclined) << i;
    EXPECT_EQ(tender_.GetTotalSaleAmount(), 3000) << "the totals still count them";
  }

  TTender tender_;
};

TEST_F(ConfirmTendersTest, NothingToSendMakesNoConnection) {
  StartSwitch(SwitchScript(), {1});
  WriteConfigFile();
  // No tender authorised.
  tender_.InitialiseTender(0, 1000, 0, 0);
  EXPECT_EQ(tender_.ConfirmTenders(false), 0);
  // Operating mode 1: the terminal confirms.
  Authorise();
  CreditCardCommon::Settings().lOperatingMode = 1;
  EXPECT_EQ(tender_.ConfirmTenders(false), 0);
  EXPECT_EQ(tender_.ConfirmTenders(true), 0);
  EXPECT_FALSE(tender_.IsTenderConfirmed(0));
  EXPECT_EQ(sw_->Connections(), 0);
}

TEST_F(ConfirmTendersTest, CancelsEachAuthorisedTenderInOrder) {
  SwitchScript script = LoggedIn();
  Answer(script, 0, "C");
  Answer(script, 1, "C").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  Authorise();
  EXPECT_EQ(tender_.ConfirmTenders(true), 0);
  ExpectScriptRun();
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(0, "C"), Request(1, "C")}));
  EXPECT_TRUE(tender_.IsTenderCancelled(0) && tender_.IsTenderCancelled(1));
  EXPECT_FALSE(tender_.IsTenderCancelled(2) || tender_.IsTenderConfirmed(0));
  ExpectStates();
  EXPECT_EQ(tender_.ConfirmTenders(true), 0) << "nothing left to send";
  EXPECT_EQ(Payloads("$").size(), 2u);
}

TEST_F(ConfirmTendersTest, ARefusedLoginStartsAgainForcedOffline) {
  SwitchScript script;
  script.Expect("L").Send("L", "D,20150305,140709,0,0,0").Login(kPassword);
  Answer(script, 0, "A");
  Answer(script, 1, "A").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  Authorise();
  EXPECT_EQ(tender_.ConfirmTenders(false), 0);
  ExpectScriptRun();
  EXPECT_TRUE(sw_->WaitDisconnects(2));
  EXPECT_EQ(sw_->Connections(), 2) << "stopped and started again";
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(0, "A"), Request(1, "A")}));
}

TEST_F(ConfirmTendersTest, NoSessionEvenForcedOfflineSendsNothing) {
  WriteConfigFile();  // the switch's addresses all refuse
  Authorise();
  EXPECT_EQ(tender_.ConfirmTenders(false), 1);
  EXPECT_FALSE(tender_.IsTenderConfirmed(0) || tender_.IsTenderConfirmed(1));
  ExpectStates();
}

TEST_F(ConfirmTendersTest, ASecondCallSendsOnlyWhatFailed) {
  SwitchScript script = LoggedIn();
  script.Expect("$", Request(0, "A")).Error(41001, "Not now");
  Answer(script, 1, "A").Expect("o").Send("o").Login(kPassword);
  Answer(script, 0, "A").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  Authorise();
  EXPECT_EQ(tender_.ConfirmTenders(false), 1);
  EXPECT_FALSE(tender_.IsTenderConfirmed(0));
  EXPECT_TRUE(tender_.IsTenderConfirmed(1));
  EXPECT_EQ(tender_.ConfirmTenders(false), 0);
  ExpectScriptRun();
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(0, "A"), Request(1, "A"), Request(0, "A")}));
  EXPECT_TRUE(tender_.IsTenderConfirmed(0) && tender_.IsTenderConfirmed(1));
  ExpectStates();
  // A new tender is neither.
  tender_.InitialiseTender(0, 1000, 0, 0);
  EXPECT_FALSE(tender_.IsTenderConfirmed(0));
}

// A cancellation voids a confirmed authorisation: every confirmed tender is
// cancelled, once.
TEST_F(ConfirmTendersTest, ConfirmedTendersAreCancelledOnce) {
  SwitchScript script = LoggedIn();
  Answer(script, 0, "A");
  Answer(script, 1, "A").Expect("o").Send("o").Login(kPassword);
  Answer(script, 0, "C").Expect("$", Request(1, "C")).Error(41002, "Not now");
  script.Expect("o").Send("o").Login(kPassword);
  Answer(script, 1, "C").Expect("o").Send("o");
  StartSwitch(script, {1});
  WriteConfigFile();
  Authorise();
  EXPECT_EQ(tender_.ConfirmTenders(false), 0);
  EXPECT_EQ(tender_.ConfirmTenders(true), 1);
  EXPECT_TRUE(tender_.IsTenderCancelled(0));
  EXPECT_FALSE(tender_.IsTenderCancelled(1));
  EXPECT_EQ(tender_.ConfirmTenders(true), 0);
  ExpectScriptRun();
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(0, "A"), Request(1, "A"), Request(0, "C"),
                                              Request(1, "C"), Request(1, "C")}));
  EXPECT_TRUE(tender_.IsTenderConfirmed(1) && tender_.IsTenderCancelled(1));
  ExpectStates();
}

}  // namespace
}  // namespace ccaddin::testing
