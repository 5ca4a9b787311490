/*
 * Tests TQVClientPublicKey first against a scripted connection controller placed in the module
 * state, then against a simulated switch over TCP. The fixture keeps a known old key file so each
 * case can see which fields a failed answer overwrites. TearDown replaces the whole module state,
 * so the controller does not carry over into later tests.
 */
#include "payment_client/link/public_key.h"

#include <gtest/gtest.h>

#include <memory>

#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/switch_session_testing.h"

namespace qvclient {
namespace {

using Answer = testing::ScriptedConnectionControl::Answer;

// Builds an answer header of version, payload length, code and `error` as the sixth field; code
// "k" with payload "AB" gives "4.5,2,k,P,1,0,,,".
std::string Header(const std::string& code, const std::string& payload, int error = 0) {
  return "4.5," + std::to_string(payload.size()) + "," + code + ",P,1," + std::to_string(error) +
         ",,,";
}

class PublicKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = std::make_shared<testing::ScriptedConnectionControl>();
    QVClient::State().oConnectionControl = control_;
    old_.strKey = "OLDKEY";
    old_.lKeyIndex = 1;
    old_.lKeySize = 1024;
    old_.dtKeyExpiryDate = {2020, 5, 6};
    key_ = old_;
  }
  void TearDown() override { QVClient::State() = QVClient::ModuleState{}; }
  // Queues a successful controller result: 0, header and payload, with the error code and text
  // left empty.
  void Answer(const std::string& code, const std::string& payload, int error = 0) {
    control_->answers.push_back({0, Header(code, payload, error), payload, {}, {}});
  }

  std::shared_ptr<testing::ScriptedConnectionControl> control_;
  TQvEncryptionKeyFile old_, key_;
  TQVClientPublicKey request_;
};

// The request goes out once per pass; a refused session must hand type 63 on and the tallomax flag
// follows bTxRequest, yet the request itself stays code "k" with client ID before merchant ID.
TEST_F(PublicKeyTest, RequestCarriesCodeKWhateverTheTypeHandedOn) {
  for (bool declined : {false, true}) {
    control_->calls.clear();
    Answer("k", "ABCD,5,20271231,2048,ignored");
    ASSERT_EQ(request_.GetPublicKey(key_, declined, "M1", "C1", declined), 0);
    ASSERT_EQ(control_->calls.size(), 1u);
    const auto& call = control_->calls[0];
    EXPECT_EQ(call.packet_type, declined ? 63 : 24);
    EXPECT_EQ(call.timeout_type, TQVConnectionControl::kPublicKeyTimeout);
    EXPECT_EQ(call.tallomax, declined);
    // Everything before the first comma is skipped, so the check holds whatever the first field
    // carries.
    EXPECT_EQ(call.packet.substr(call.packet.find(',') + 1), "1,k,Q,1,0,C1,M1,0");
  }
  EXPECT_EQ(key_.strKey, "ABCD");
  EXPECT_EQ(key_.lKeyIndex, 5);
  EXPECT_EQ(key_.lKeySize, 2048);
  EXPECT_EQ(key_.dtKeyExpiryDate, (QvDate{2027, 12, 31}));
}

// Each case restores the old key file first; key_stored marks the date failures, where key and
// index are already written, while the date itself is never changed.
TEST_F(PublicKeyTest, FailuresKeepOrPartlyFillTheKeyFile) {
  struct Case {
    const char* code;
    const char* payload;
    int error;
    int32_t result_code;
    const char* text;
    bool key_stored;
    const char* why;
  } cases[] = {
      {"k", "ABCD,5,20271231", 0, 30202, "Invalid number of fields in public key response packet.",
       false, "three values"},
      {"k", "ABCD,5,2027123,2048", 0, 30203,
       "Invalid key expiry date in public key response packet.", true, "seven-digit date"},
      {"k", "ABCD,5,20271301,2048", 0, 30203,
       "Invalid key expiry date in public key response packet.", true, "month 13"},
      {"k", "\"ABCD,5", 0, 30201, "Failed breaking out public key response packet.", false,
       "unclosed quote"},
      {"E", "Key not available", 30150, 30150, "Key not available", false, "error packet"},
      {"T", "", 0, 30001, "Connection to Quorvane closed", false, "connection closed"},
      {"s", "A", 0, 30002, "Got unexpected packet from Quorvane", false, "other packet"},
  };
  for (const auto& c : cases) {
    key_ = old_;
    Answer(c.code, c.payload, c.error);
    EXPECT_EQ(request_.GetPublicKey(key_, false, "", "", false), 1) << c.why;
    EXPECT_EQ(request_.lErrorCode(), c.result_code) << c.why;
    EXPECT_EQ(request_.strErrorMessage(), c.text) << c.why;
    EXPECT_EQ(key_.strKey, c.key_stored ? "ABCD" : "OLDKEY") << c.why;
    EXPECT_EQ(key_.lKeyIndex, c.key_stored ? 5 : 1) << c.why;
    EXPECT_EQ(key_.dtKeyExpiryDate, old_.dtKeyExpiryDate) << c.why;
  }
}

// A failing controller's code and text are copied unchanged; with no controller at all the request
// fails with 30003.
TEST_F(PublicKeyTest, ControllerFailuresAreCopied) {
  control_->answers.push_back({1, {}, {}, 30056, "Timed out waiting for response from Quorvane"});
  EXPECT_EQ(request_.GetPublicKey(key_, false, "", "", false), 1);
  EXPECT_EQ(request_.lErrorCode(), 30056);
  EXPECT_EQ(request_.strErrorMessage(), "Timed out waiting for response from Quorvane");

  // Removing the controller from the shared state is enough to make the next request fail before
  // anything is sent.
  QVClient::State().oConnectionControl.reset();
  EXPECT_EQ(request_.GetPublicKey(key_, false, "", "", false), 1);
  EXPECT_EQ(request_.lErrorCode(), 30003);
}

}  // namespace
}  // namespace qvclient

namespace qvclient {
namespace {

// A refused session's request still gets the key over the wire, and the switch script must finish
// with no mismatches.
TEST(PublicKeyOverTcpTest, KeyFromTheSimulatedSwitchFillsTheKeyFile) {
  testing::SwitchSession session(sim::SwitchScript().PublicKey());
  TQvEncryptionKeyFile key;
  TQVClientPublicKey request;
  ASSERT_EQ(request.GetPublicKey(key, true, "", "", false), 0) << request.strErrorMessage();
  EXPECT_EQ(key.strKey, testing::SwitchRsaKey().public_hex);
  EXPECT_EQ(key.lKeyIndex, testing::SwitchSession::kKeyIndex);
  EXPECT_EQ(key.lKeySize, 1024);
  EXPECT_EQ(key.dtKeyExpiryDate, (QvDate{2030, 12, 31}));
  EXPECT_TRUE(session.sw.WaitScriptDone());
  EXPECT_TRUE(session.sw.Mismatches().empty());
}

// Three fields fail with 30202 before any field is stored, so the old key text stays.
TEST(PublicKeyOverTcpTest, AnswerWithTooFewFieldsChangesNothing) {
  testing::SwitchSession session(sim::SwitchScript().Expect("k", "0").Send("k", "30AB,2,20301231"));
  TQvEncryptionKeyFile key;
  key.strKey = "OLD";
  TQVClientPublicKey request;
  EXPECT_EQ(request.GetPublicKey(key, false, "", "", false), 1);
  EXPECT_EQ(request.lErrorCode(), 30202);
  EXPECT_EQ(key.strKey, "OLD");
  EXPECT_TRUE(session.sw.Mismatches().empty());
}

}  // namespace
}  // namespace qvclient
