// The session key, its refreshes and address changes, and the enrolment of a
// till, against the simulated switch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "payment_client/cards/card_dates.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/session/client_session_testing.h"
#include "platform/card_mask.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// These are the request type and header code for the login exchange. The scripted switch expects
// code L with payload hello and answers ok.
constexpr int32_t kLoginType = 1;
constexpr const char* kLoginCode = "L";

// A login request through the controller, answered in the clear; the packet
// the switch received for it.
std::string SendLogin(sim::SimulatedSwitch& sw) {
  std::string packet, header, payload, text;
  int32_t code = 0;
  EXPECT_EQ(key_exchange::BuildRequest(kLoginType, "C1", "M1", "hello", packet, code, text), 0);
  auto control = QVClient::State().oConnectionControl;
  // The request goes through the controller's own wrapping, so the switch's copy shows whether a
  // session key encrypted it.
  EXPECT_EQ(control->SendAndReceive(kLoginType, 2, packet, header, payload, false, nullptr), 0)
      << control->strErrorMessage();
  EXPECT_EQ(payload, "ok");
  const std::vector<std::string> received = sw.Received();
  // Empty when the switch received nothing, in which case Wrapped returns false.
  return received.empty() ? std::string() : received.back();
}

bool Wrapped(const std::string& packet) {
  sim::SwitchHeader header;
  std::string payload;
  // A packet counts as wrapped only when it parses and its header code is the simulator's
  // encrypted code.
  return sim::ParsePacket(packet, &header, &payload) && header.code == sim::kEncryptedCode;
}

std::string Day(int days_from_today) {
  // Gives a date relative to the local today used for card dates: Day(-1) is yesterday, Day(0)
  // today.
  return QvDate::FromDays(CardDates::LocalToday() + std::chrono::days(days_from_today)).Format();
}

TEST_F(SessionTest, WhetherASessionKeyIsAgreed) {
  WriteKeyFile();
  parms_.lLoginTimeout = 10;
  // Numbers each of the 48 combinations (3 modes × 2 settings flags × 2 caller flags × 4 levels)
  // so each gets its own log file.
  int n = 0;
  for (QVPARMS_OPERATINGMODE mode :
       {QVPARMS_OM_TCPIPCOMMS, QVPARMS_OM_SERIALCOMMS, QVPARMS_OM_IPTOSERIALCOMMS}) {
    for (bool make_secure : {false, true}) {
      for (bool caller_secure : {false, true}) {
        for (QVPARMS_ENCRYPTION level :
             {QVPARMS_EC_NONE, QVPARMS_EC_LEVEL1, QVPARMS_EC_LEVEL2, QVPARMS_EC_LEVEL3}) {
          const std::string name = "mode " + std::to_string(static_cast<int>(mode)) +
                                   (make_secure ? " secure" : "") +
                                   (caller_secure ? " caller-secure" : "") + " level " +
                                   std::to_string(static_cast<int>(level));
          SCOPED_TRACE(name);
          // A serial line is never secure.
          const bool secure = mode != QVPARMS_OM_SERIALCOMMS && (make_secure || caller_secure);
          // A key is exchanged for a secure link or at level 2 or 3. For example, TCP/IP, not
          // secure, level 1 exchanges no key yet still wraps the login.
          const bool exchange = secure || level >= QVPARMS_EC_LEVEL2;
          // Only a non-secure level-2 link agrees a 128-bit key. Secure links and level 3 agree
          // 256 bits.
          const std::string bits = !secure && level == QVPARMS_EC_LEVEL2 ? "128 bits" : "256 bits";
          // Any exchange wraps, and level 1 wraps without one. Only a non-secure link at level
          // none sends in the clear.
          const bool wrapped = secure || level != QVPARMS_EC_NONE;

          SwitchScript script;
          if (exchange) script.SessionKey();
          script.Expect(kLoginCode, "hello").Send(kLoginCode, "ok");
          parms_.lOperatingMode = mode;
          parms_.lEncryptionType = level;
          parms_.bMakeSecure = make_secure;
          parms_.strLogFileName = "case" + std::to_string(++n) + ".log";
          // Serial mode needs the serial switch. The two network modes differ only in framing,
          // both served on addresses 1 to 3.
          if (mode == QVPARMS_OM_SERIALCOMMS)
            StartSerialSwitch(script);
          else
            StartSwitch(script, {1, 2, 3},
                        mode == QVPARMS_OM_IPTOSERIALCOMMS ? sim::SwitchFraming::kIpToSerial
                                                           : sim::SwitchFraming::kPlain);
          ASSERT_EQ(session_.StartClient(parms_, false, caller_secure), QVClientSession::kOnline)
              << session_.strErrorMessage();
          EXPECT_EQ(Controller()->IsSecureConnection(), secure);
          EXPECT_EQ(Wrapped(SendLogin(*sw_)), wrapped);
          EXPECT_TRUE(sw_->WaitScriptDone());
          EXPECT_EQ(AcceptedKeys(),
                    exchange ? std::vector<std::string>{bits} : std::vector<std::string>{});
          EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
          // Each case stops the client so the next start builds a new controller from the changed
          // settings.
          EXPECT_EQ(session_.StopClient(), 0);
        }
      }
    }
  }
}

TEST_F(SessionTest, ARefusedKeyIsSentAgainUnderTheSwitchsNewKey) {
  const sim::RsaKeyPair old_key = sim::MakeRsaKeyPair(1024);
  // The key file holds a freshly made key the switch does not have, with the normal expiry.
  WriteKeyFile(SwitchSession::kExpiry, old_key.public_hex);
  const std::string old_file = testsupport::ReadText(KeyFilePath());
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  // The switch cannot open a key under the old key; asked in the clear, it
  // gives its own.
  StartSwitch(SwitchScript().SessionKey().PublicKey().SessionKey());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(AcceptedKeys(), std::vector<std::string>{"256 bits"});
  EXPECT_FALSE(Wrapped(sw_->Received()[1])) << "the key request goes in the clear";
  // After the refetched key succeeds, the client stays on the first address.
  EXPECT_EQ(Controller()->GetQuorvaneIndex(), 1);
  // The recovery is not logged as a failed key exchange.
  EXPECT_EQ(Log().find(QvConnectionController::kKeyExchangeFailedLine), std::string::npos);

  TQvEncryptionKeyFile file;
  ASSERT_EQ(file.ReadConfiguration(parms_.strEncryptionKeyFileLocation), 0);
  EXPECT_EQ(file.strKey, SwitchRsaKey().public_hex);
  // The replaced key file is kept beside the new one under a .bak suffix.
  EXPECT_EQ(testsupport::ReadText(KeyFilePath() + ".bak"), old_file);
  std::string old_hash, new_hash;
  common::TEncryption().GenerateHash(0, old_key.public_hex, old_hash);
  common::TEncryption().GenerateHash(0, SwitchRsaKey().public_hex, new_hash);
  // The log masks any long digit run, and a fingerprint can be all digits.
  EXPECT_NE(
      Log().find(platform::MaskedCardNumbers("old key fingerprint=" + old_hash.substr(0, 16) +
                                                 ", new key fingerprint=" + new_hash.substr(0, 16),
                                             6)),
      std::string::npos)
      << Log();
}

TEST_F(SessionTest, EveryKeyRefusedMovesThroughTheAddresses) {
  WriteKeyFile();
  parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
  SwitchScript script;
  // Each of the three addresses refuses the key with 30123.
  for (int i = 0; i < 3; ++i) script.Expect("s").Error(30123, "Key not wanted");
  StartSwitch(script);
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kError);
  EXPECT_EQ(session_.lErrorCode(), 30123);
  EXPECT_EQ(session_.strErrorMessage(), "Key not wanted");
  const std::string log = Log();
  // The failure lines name the next address to try, so their order must be 2, 3, then 1, wrapping
  // back after the third.
  const size_t to2 = log.find("Session key exchange failed, lServerIndex=2");
  const size_t to3 = log.find("Session key exchange failed, lServerIndex=3");
  const size_t to1 = log.find("Session key exchange failed, lServerIndex=1");
  EXPECT_TRUE(to2 < to3 && to3 < to1 && to1 != std::string::npos) << log;
  // Each attempt on the address before it: 1, 2, 3. The switch may still be
  // accepting the last connection when the start returns.
  EXPECT_TRUE(sw_->WaitDisconnects(4));
  std::vector<std::string> ports;
  for (const std::string& e : sw_->Events())
    if (e.rfind("connected on port ", 0) == 0) ports.push_back(e.substr(18));
  EXPECT_EQ(ports, (std::vector<std::string>{
                       std::to_string(parms_.lPort1), std::to_string(parms_.lPort2),
                       std::to_string(parms_.lPort3), std::to_string(parms_.lPort1)}));
  // Only the final refusal reaches an error line. The earlier ones appear as key-exchange
  // failures.
  EXPECT_EQ(Count(log, "Error Code=30123, Error Message=Key not wanted"), 1u) << log;
  // A failed start leaves no controller.
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
  EXPECT_TRUE(sw_->WaitScriptDone());
}

TEST_F(SessionTest, ARefusedKeyAndNoOtherAddressGoesOffline) {
  WriteKeyFile();
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  parms_.bOfflineModeEnabled = true;
  // Only address 1 is served, so after the refusal there is no address to fall back to and offline
  // working takes over.
  StartSwitch(SwitchScript().Expect("s").Error(30123, "Key not wanted"), {1});
  auto control = InstallController();
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOffline)
      << session_.strErrorMessage();
  EXPECT_EQ(control->uploads, 0) << "nothing goes up after falling back to offline";
  EXPECT_NE(Log().find(QvConnectionController::kOfflineLine), std::string::npos);
  EXPECT_EQ(session_.StopClient(), 0);

  // Accepted: the upload runs once. (The address fallback has recorded
  // address 2; it starts at 1 again.)
  testsupport::WriteText(dir_ / parms_.strConfigFileName, "[IP FALLBACK]\r\nEnabled=FALSE\r\n");
  StartSwitch(SwitchScript().SessionKey(), {1});
  // A fresh test controller, so its upload count starts at 0.
  control = InstallController();
  EXPECT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_EQ(control->uploads, 1);
}

TEST_F(SessionTest, AnExpiredKeyIsRenewedUnderTheSessionKey) {
  parms_.lEncryptionType = QVPARMS_EC_LEVEL3;
  // Expired yesterday: a public-key request wrapped under the new session
  // key, then the session key again.
  WriteKeyFile(Day(-1));
  StartSwitch(SwitchScript().SessionKey().PublicKey().SessionKey());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  const std::vector<std::string> received = sw_->Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_TRUE(Wrapped(received[1]));
  // Two accepted keys: one before the renewal and one after it.
  EXPECT_EQ(AcceptedKeys().size(), 2u);
  TQvEncryptionKeyFile file;
  ASSERT_EQ(file.ReadConfiguration(parms_.strEncryptionKeyFileLocation), 0);
  // The renewed file carries the switch's expiry.
  EXPECT_EQ(file.dtKeyExpiryDate.Format(), SwitchSession::kExpiry);
  EXPECT_EQ(session_.StopClient(), 0);

  // Expiring today: nothing more than the session key.
  WriteKeyFile(Day(0));
  StartSwitch(SwitchScript().SessionKey());
  ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Received().size(), 1u);
}

TEST_F(SessionTest, TheReplaysSingleConnect) {
  WriteKeyFile();
  parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
  parms_.bOfflineModeEnabled = true;
  StartSwitch(SwitchScript().SessionKey().Expect("s").Error(30123, "Key not wanted"), {2});
  auto control = InstallController();
  // The address refuses: no offline working, and no error line but the link's own.
  EXPECT_EQ(control->InternalConnect(1, false), 1);
  EXPECT_FALSE(control->InOfflineMode());
  // Exactly one error line is in the log at this point.
  EXPECT_EQ(Count(Log(), "ERROR  :"), 1u) << Log();

  // The second address answers with a session key.
  EXPECT_EQ(control->InternalConnect(2, false), 0) << control->strErrorMessage();
  EXPECT_EQ(control->GetQuorvaneIndex(), 2);
  EXPECT_NE(Log().find(QvConnectionController::kOnlineLine), std::string::npos);
  control->InternalDisconnect();

  // A refused key: one attempt on the same address, and the error line.
  EXPECT_EQ(control->InternalConnect(2, false), 1);
  EXPECT_EQ(control->lErrorCode(), 30123);
  EXPECT_EQ(Count(Log(), "Error Code=30123"), 1u);
  EXPECT_EQ(Log().find(QvConnectionController::kKeyExchangeFailedLine), std::string::npos);
  EXPECT_TRUE(sw_->WaitScriptDone());
  // Only the successful level-2 connect agreed a key, at 128 bits.
  EXPECT_EQ(AcceptedKeys(), std::vector<std::string>{"128 bits"});
  // InternalConnect on its own ran no upload, even when it succeeded.
  EXPECT_EQ(control->uploads, 0);
}

TEST_F(SessionTest, Enrolment) {
  // The activation code goes to the switch but must never be logged.
  const std::string code = "7Q4K-92MX-Z1";
  parms_.lDefaultRsaKeySize = 1024;
  StartSwitch(SwitchScript().Enrol(code));
  ASSERT_EQ(session_.GenerateEncryptionKeyFile(parms_, "M1", "C1", code), 0)
      << session_.strErrorMessage();
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  const std::vector<std::string> received = sw_->Received();
  ASSERT_EQ(received.size(), 1u);
  sim::SwitchHeader header;
  std::string payload;
  ASSERT_TRUE(sim::ParsePacket(received[0], &header, &payload));
  // The enrolment request goes out as an encrypted packet carrying the merchant and client ids in
  // its header. Its payload starts with "K,".
  EXPECT_EQ(header.code, sim::kEncryptedCode);
  EXPECT_EQ(header.client_id, "C1");
  EXPECT_EQ(header.merchant_id, "M1");
  EXPECT_EQ(payload.substr(0, 2), "K,");

  TQvEncryptionKeyFile file;
  ASSERT_EQ(file.ReadConfiguration(parms_.strEncryptionKeyFileLocation), 0);
  EXPECT_EQ(file.strKey, SwitchRsaKey().public_hex);
  // The key file receives the switch's key and key index.
  EXPECT_EQ(file.lKeyIndex, SwitchSession::kKeyIndex);
  // Enrolment discards its controller afterwards.
  EXPECT_FALSE(QVClient::gIsCommsObjectCreated());
  const std::string log = Log();
  // None of these strings may appear in the log. The first is the activation code used above.
  for (const char* secret :
       {"7Q4K-92MX-Z1", "431A488F7343939298855D630DD4F58D", "C23005027DE64F7F9F7B897FAA52A3D0"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qvclient::testing
