// A fixture for the stored forms of the save requests: a key file with the
// switch's public key in a temporary folder, the process's settings copy
// pointing at it, a connection controller whose link is not secure, and the
// crypto bridge library of this build.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/encryption.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "simulators/switch_crypto.h"
#include "tests/support/crypto_library.h"
#include "tests/support/fixed_keys.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

class StoredFormTest : public ::testing::Test {
 protected:
  static constexpr int32_t kKeyIndex = 4;

  // A fixed key pair: making one is slow.
  static const sim::RsaKeyPair& SwitchKey() {
    static const sim::RsaKeyPair pair{testsupport::kRsa1024.public_hex,
                                      testsupport::kRsa1024.private_hex};
    return pair;
  }

  void SetUp() override {
    testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
    auto parms = std::make_unique<QVClientParms>();
    parms->strEncryptionKeyFileLocation = folder_.path();
    parms->lEncryptionType = QVPARMS_EC_LEVEL1;
    parms_ = parms.get();
    QVClient::State().oParms = std::move(parms);
    QVClient::State().oConnectionControl = control_;
    WriteKeyFile(SwitchKey().public_hex);
  }
  void TearDown() override {
    QVClient::State().oParms.reset();
    QVClient::State().oConnectionControl.reset();
    common::SetCryptoLibrary(common::kDefaultCryptoLibrary);
  }

  void WriteKeyFile(const std::string& key) {
    TQvEncryptionKeyFile file;
    file.strKey = key;
    file.lKeyIndex = kKeyIndex;
    file.dtKeyExpiryDate = {2030, 12, 31};
    ASSERT_EQ(file.UpdateConfiguration(folder_.path()), 0) << file.strErrorMessage();
  }
  void RemoveKeyFile() {
    std::filesystem::remove(folder_ / std::string(TQvEncryptionKeyFile::kFileName));
  }

  // The clear text of a protected card number "<index>:<cipher>".
  static std::string Opened(const std::string& field) {
    const std::string prefix = std::to_string(kKeyIndex) + ":";
    EXPECT_EQ(field.substr(0, prefix.size()), prefix) << field;
    std::string clear;
    EXPECT_TRUE(sim::RsaDecrypt(SwitchKey().private_hex, field.substr(prefix.size()), &clear))
        << field;
    return clear;
  }

  testsupport::TempFolder folder_;
  QVClientParms* parms_ = nullptr;
  std::shared_ptr<ScriptedConnectionControl> control_ =
      std::make_shared<ScriptedConnectionControl>();
};

}  // namespace qvclient::testing
