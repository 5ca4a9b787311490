// Tests of the key requests and encrypted packets against the simulated
// switch: a switch holding an RSA key pair, a TCP link to it, and a scripted
// connection controller that passes each exchange over that link.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/encryption.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/link/socket_comms.h"
#include "simulators/switch_sim.h"
#include "tests/support/crypto_library.h"
#include "tests/support/fixed_keys.h"

namespace qvclient::testing {

// The crypto bridge library of this build, its own log kept in a temporary
// folder.
inline void UseBuiltCryptoLibrary() {
  testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
}

// The switch's key pair: a fixed one, as making one is slow.
inline const sim::RsaKeyPair& SwitchRsaKey() {
  static const sim::RsaKeyPair pair{testsupport::kRsa1024.public_hex,
                                    testsupport::kRsa1024.private_hex};
  return pair;
}

class SwitchSession {
 public:
  static constexpr long kKeyIndex = 4;
  static constexpr const char* kExpiry = "20301231";

  explicit SwitchSession(const sim::SwitchScript& script) {
    sim::SwitchOptions options;
    options.rsa = SwitchRsaKey();
    options.rsa_key_index = kKeyIndex;
    options.rsa_expiry = kExpiry;
    options.expect_timeout = std::chrono::seconds(5);
    std::string error;
    EXPECT_TRUE(sw.Start(options, script, &error)) << error;
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = sw.Port();
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    EXPECT_EQ(link.Connect(info, false, 0), 0) << link.strErrorMessage();
    control->link = &link;
    QVClient::State().oConnectionControl = control;
  }
  ~SwitchSession() {
    QVClient::State().oConnectionControl.reset();
    link.Disconnect();
  }
  SwitchSession(const SwitchSession&) = delete;
  SwitchSession& operator=(const SwitchSession&) = delete;

  sim::SimulatedSwitch sw;
  TQVClientSocketComms link;
  std::shared_ptr<ScriptedConnectionControl> control =
      std::make_shared<ScriptedConnectionControl>();
};

}  // namespace qvclient::testing
