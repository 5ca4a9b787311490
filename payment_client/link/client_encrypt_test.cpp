/*
 * Exercises TQVClientEncrypt with the built crypto library: round trips at each level, the rule
 * that only code K overrides the level when opening, the codes and messages of failures, PIN-pad
 * detection, and exchange with a simulated switch over a link. Each case wraps or opens kLogin and
 * checks that the clear header and payload come back unchanged. The fixture keeps one encrypter
 * and reuses its output strings across cases.
 */
#include "payment_client/link/client_encrypt.h"

#include <gtest/gtest.h>

#include "common/encryption.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/switch_session_testing.h"
#include "tests/support/fixed_keys.h"

namespace qvclient {
namespace {

// The fixed key and IV used by every enciphering case; kOtherKey serves only to show that
// deciphering under a different key fails.
constexpr const char* kKey = testsupport::kAesKey256;
constexpr const char* kIv = testsupport::kAesIv2;
constexpr const char* kOtherKey =
    "1F1E1D1C1B1A191817161514131211100F0E0D0C0B0A09080706050403020100";
// A clear login packet; its header ends at the eighth comma, and the 13 in it is the length of
// "user,password".
constexpr const char* kLogin = "4.5,13,L,Q,1,0,C1,M1,user,password";
constexpr const char* kLoginHeader = "4.5,13,L,Q,1,0,C1,M1,";

class ClientEncryptTest : public ::testing::Test {
 protected:
  // Every test switches to the built crypto library, and TearDown restores the default so later
  // tests do not inherit the switch.
  void SetUp() override { testing::UseBuiltCryptoLibrary(); }
  void TearDown() override { common::SetCryptoLibrary(common::kDefaultCryptoLibrary); }

  // The wrapper's header and payload.
  static std::pair<std::string, std::string> Split(const std::string& packet) {
    std::string header, payload;
    int32_t length = 0;
    TQVHeaderPkt::CheckForCSVHeader(packet, header, payload, length);
    return {header, payload};
  }

  TQVClientEncrypt encrypt_;
  std::string wrapped_, header_, payload_;
};

TEST_F(ClientEncryptTest, LevelZeroPassesThePacketOnUnchanged) {
  ASSERT_EQ(encrypt_.BuildPacket(0, kLogin, wrapped_, kKey, kIv, false, "M1", "C1", false), 0);
  EXPECT_EQ(wrapped_, kLogin);
  ASSERT_EQ(encrypt_.BreakOutPacket(0, kLogin, header_, payload_, "", ""), 0);
  EXPECT_EQ(header_, kLoginHeader);
  EXPECT_EQ(payload_, "user,password");
}

TEST_F(ClientEncryptTest, WrapsAndOpensAtEachLevel) {
  struct Case {
    int32_t level;
    bool activation, response;
    const char* code;
    const char* ids;
  } cases[] = {
      {1, false, false, "3", ","},    {2, false, false, "4", ","}, {3, false, true, "9", ","},
      {4, false, false, "S", ","},    {7, false, false, "", ","},  {2, true, false, "K", "C1,M1"},
      {3, true, false, "K", "C1,M1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    SCOPED_TRACE(c.activation);
    ASSERT_EQ(encrypt_.BuildPacket(c.level, kLogin, wrapped_, kKey, kIv, c.response, "M1", "C1",
                                   c.activation),
              0)
        << encrypt_.strErrorMessage();
    const auto [header, payload] = Split(wrapped_);
    // The wrapper header carries the payload length, type Y, and P for a response or Q otherwise.
    EXPECT_EQ(header, "4.5," + std::to_string(payload.size()) + ",Y," + (c.response ? "P" : "Q") +
                          ",1,0," + c.ids + ",");
    EXPECT_EQ(payload.substr(0, payload.find(',')), c.code);
    // The clear text must not show through the cipher text.
    EXPECT_EQ(payload.find("password"), std::string::npos);
    ASSERT_EQ(encrypt_.BreakOutPacket(c.level, payload, header_, payload_, kKey, kIv), 0)
        << encrypt_.strErrorMessage() << " " << payload;
    EXPECT_EQ(header_, kLoginHeader);
    EXPECT_EQ(payload_, "user,password");
  }
}

TEST_F(ClientEncryptTest, OpeningFollowsTheLevelExceptForCodeK) {
  ASSERT_EQ(encrypt_.BuildPacket(2, kLogin, wrapped_, kKey, kIv, false, "", "", false), 0);
  // Swaps the code 4 for 9 but keeps the CBC cipher text; opening at level 2 still works, showing
  // that a code other than K is not consulted.
  const std::string cbc = "9" + Split(wrapped_).second.substr(1);  // says OFB, holds CBC
  EXPECT_EQ(encrypt_.BreakOutPacket(2, cbc, header_, payload_, kKey, kIv), 0);
  EXPECT_EQ(payload_, "user,password");

  ASSERT_EQ(encrypt_.BuildPacket(3, kLogin, wrapped_, kKey, kIv, false, "", "", true), 0);
  // The spaces around K are trimmed, and a K payload opens at each level from 1 to 4.
  const std::string activation = " K " + Split(wrapped_).second.substr(1);
  for (int32_t level : {1, 2, 3, 4}) {
    payload_.clear();
    EXPECT_EQ(encrypt_.BreakOutPacket(level, activation, header_, payload_, kKey, kIv), 0) << level;
    EXPECT_EQ(payload_, "user,password") << level;
  }
}

TEST_F(ClientEncryptTest, FailuresAreReported) {
  std::string few_commas;
  common::TEncryption encryption;
  // A clear packet with too few fields, enciphered directly, so deciphering succeeds but the
  // header check fails with 30069.
  ASSERT_EQ(encryption.EncryptAesOfb(kKey, kIv, "4.5,0,L,Q,1,0,", few_commas), 0);
  // Three failures: a clear text with no valid header, a payload with no comma (the thrown failure
  // comes back as 30000 with class and method named), and an empty CBC cipher text.
  struct Case {
    int32_t level;
    std::string payload, key;
    int32_t code;
    const char* text;
  } cases[] = {
      {3, "9," + few_commas, kKey, 30069,
       "Unable to break out header from decrypted Quorvane Packet"},
      {3, "9 no comma", kKey, 30000,
       "TQVClientEncrypt.BreakOutPacket() Failed - Invalid procedure call or argument"},
      {2, "4,", kKey, 30068, "Input buffer is empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encrypt_.BreakOutPacket(c.level, c.payload, header_, payload_, c.key, kIv), 1)
        << c.payload;
    EXPECT_EQ(encrypt_.lErrorCode(), c.code) << c.payload;
    EXPECT_EQ(encrypt_.strErrorMessage(), c.text) << c.payload;
  }
  // An empty key makes enciphering fail with the cipher code, and the output, cleared first, stays
  // empty.
  EXPECT_EQ(encrypt_.BuildPacket(2, kLogin, wrapped_, "", kIv, false, "", "", false), 1);
  EXPECT_EQ(encrypt_.lErrorCode(), 30068);
  EXPECT_EQ(encrypt_.strErrorMessage(), "EncryptAesCbc() Failed - Aes API returned -1");
  EXPECT_EQ(wrapped_, "");
}

// Only a payload that starts with exactly S and a comma counts; lower case, a lone S or a later
// "S," do not.
TEST_F(ClientEncryptTest, RecognisesPinPadPackets) {
  struct Case {
    const char* payload;
    bool pin_pad;
  } cases[] = {{"S,0A1B", true},  {"S,", true}, {"S", false},
               {"s,0A1B", false}, {"", false},  {"9,S,", false}};
  for (const auto& c : cases)
    EXPECT_EQ(TQVClientEncrypt::IsTallomaxEncryptedPacket(c.payload), c.pin_pad) << c.payload;
}

// The simulated switch opens what the client wraps, and the client opens
// what the switch wraps, over a TCP link.
TEST_F(ClientEncryptTest, InteroperatesWithTheSimulatedSwitch) {
  // For each level the scripted switch expects the login payload, then replies with an approval
  // wrapped at the same level.
  for (int32_t level : {1, 2, 3, 4}) {
    SCOPED_TRACE(level);
    testing::SwitchSession session(sim::SwitchScript()
                                       .Keys(kKey, kIv)
                                       .Expect("L", "user,password")
                                       .Wrap(level)
                                       .Send("L", "approved,0042"));
    ASSERT_EQ(encrypt_.BuildPacket(level, kLogin, wrapped_, kKey, kIv, false, "", "", false), 0);
    ASSERT_EQ(session.link.SendPacket(wrapped_), 0);
    ASSERT_EQ(session.link.ReadPacket(5, header_, payload_, false, false, false), 0);
    // find(',', 4) skips the comma after the version, so the compared tail starts at the comma
    // after the length, giving ",Y,P,1,0,,,".
    EXPECT_EQ(header_.substr(header_.find(',', 4)), ",Y,P,1,0,,,");
    // Kept aside because a successful open overwrites payload_, and the wrong-key check below
    // needs the received text.
    const std::string received = payload_;
    ASSERT_EQ(encrypt_.BreakOutPacket(level, received, header_, payload_, kKey, kIv), 0)
        << encrypt_.strErrorMessage();
    EXPECT_EQ(header_, "4.5,13,L,P,1,0,,,");
    EXPECT_EQ(payload_, "approved,0042");
    EXPECT_TRUE(session.sw.Mismatches().empty())
        << ::testing::PrintToString(session.sw.Mismatches());
    // Level 1 uses no key, so the wrong-key check only applies from level 2 up.
    if (level > 1) {
      EXPECT_EQ(encrypt_.BreakOutPacket(level, received, header_, payload_, kOtherKey, kIv), 1)
          << "a wrong key fails";
    }
  }
}

}  // namespace
}  // namespace qvclient
