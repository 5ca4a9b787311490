/*
 * Tests TQVClientSessionKey against a scripted switch session using the built crypto library,
 * which TearDown swaps back for the default. The first test checks the packet that went out and
 * that later packets arrive wrapped under the accepted key. The others check each refusal and
 * failure code, and that an unusable public key sends nothing.
 */
#include "payment_client/link/session_key.h"

#include <gtest/gtest.h>

#include "common/encryption.h"
#include "payment_client/link/client_encrypt.h"
#include "payment_client/link/switch_session_testing.h"
#include "tests/support/fixed_keys.h"

namespace qvclient {
namespace {

constexpr const char* kKey = testsupport::kAesKey256;
constexpr const char* kIv = testsupport::kAesIv2;

class SessionKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseBuiltCryptoLibrary(); }
  void TearDown() override { common::SetCryptoLibrary(common::kDefaultCryptoLibrary); }

  TQVClientSessionKey request_;
};

TEST_F(SessionKeyTest, AcceptedKeyIsTheSwitchesFromThenOn) {
  testing::SwitchSession session(
      sim::SwitchScript().SessionKey(" A ").Wrap(3).Send("n", "Session open,1"));
  ASSERT_EQ(request_.SendSessionKey(testing::SwitchRsaKey().public_hex, kKey, kIv,
                                    testing::SwitchSession::kKeyIndex, false),
            0)
      << request_.strErrorMessage();
  ASSERT_EQ(session.control->calls.size(), 1u);
  EXPECT_EQ(session.control->calls[0].packet_type, 25);
  EXPECT_EQ(session.control->calls[0].timeout_type, TQVConnectionControl::kSessionKeyTimeout);
  const std::string& sent = session.control->calls[0].packet;
  // The header ends with its three empty fields, so everything up to and including the first
  // triple comma is the header and the rest is the payload.
  const std::string header_sent = sent.substr(0, sent.find(",,,") + 3);
  const std::string payload_sent = sent.substr(header_sent.size());
  // The header's length field must equal the payload's size.
  EXPECT_EQ(header_sent, "4.5," + std::to_string(payload_sent.size()) + ",s,Q,1,0,,,");
  EXPECT_EQ(payload_sent.substr(0, 33), std::string(kIv) + ",");
  // 33 is the IV's 32 characters and its comma, as checked above; 256 is the key wrapped under a
  // 1024-bit RSA key; 2 is the comma and the one-digit key index.
  EXPECT_EQ(payload_sent.size(), 33u + 256u + 2u) << "IV, key under a 1024-bit RSA key, index";
  EXPECT_EQ(payload_sent.substr(payload_sent.size() - 2), ",4");
  EXPECT_EQ(sent.find(kKey), std::string::npos) << "the key never travels in clear";

  // The switch now wraps under the key it took.
  std::string header, payload, clear_header, clear_payload;
  // The link reads the switch's next packet, and BreakOutPacket opens it with the same key and IV.
  ASSERT_EQ(session.link.ReadPacket(5, header, payload, false, false, false), 0);
  TQVClientEncrypt encrypt;
  ASSERT_EQ(encrypt.BreakOutPacket(3, payload, clear_header, clear_payload, kKey, kIv), 0);
  EXPECT_EQ(clear_payload, "Session open,1");
}

TEST_F(SessionKeyTest, RefusalsAndFailures) {
  struct Case {
    sim::SwitchScript script;
    int32_t index;
    int32_t code;
    const char* text;
    const char* why;
  } cases[] = {
      {sim::SwitchScript().SessionKey("a"), 4, 30073, "Session key rejected by Quorvane",
       "lower-case a"},
      {sim::SwitchScript().SessionKey("ACCEPTED"), 4, 30073, "Session key rejected by Quorvane",
       "not just A"},
      {sim::SwitchScript().SessionKey("A", "D"), 7, 30073, "Session key rejected by Quorvane",
       "unknown key index"},
      {sim::SwitchScript().Expect("s", ",7").Error(30150, "Key index unknown"), 7, 30150,
       "Key index unknown", "error packet"},
      {sim::SwitchScript().Expect("s").Closed(), 4, 30001, "Connection to Quorvane closed",
       "closed"},
  };
  for (const auto& c : cases) {
    testing::SwitchSession session(c.script);
    EXPECT_EQ(
        request_.SendSessionKey(testing::SwitchRsaKey().public_hex, kKey, kIv, c.index, false), 1)
        << c.why;
    EXPECT_EQ(request_.lErrorCode(), c.code) << c.why;
    EXPECT_EQ(request_.strErrorMessage(), c.text) << c.why;
    EXPECT_TRUE(session.sw.WaitScriptDone()) << c.why;
    EXPECT_TRUE(session.sw.Mismatches().empty()) << c.why;
  }
}

TEST_F(SessionKeyTest, UnusablePublicKeyFailsBeforeSending) {
  // The scripted control records every call, and its empty list below shows that nothing was sent.
  auto control = std::make_shared<testing::ScriptedConnectionControl>();
  QVClient::State().oConnectionControl = control;
  EXPECT_EQ(request_.SendSessionKey("30AB", kKey, kIv, 4, false), 1);
  EXPECT_EQ(request_.lErrorCode(), 30072);
  EXPECT_EQ(request_.strErrorMessage(), "EncryptRsa() Failed - Rsa API returned -1");
  EXPECT_TRUE(control->calls.empty());
  // The global control is cleared so that later tests do not see it.
  QVClient::State().oConnectionControl.reset();
}

}  // namespace
}  // namespace qvclient
