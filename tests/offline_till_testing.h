// A till working offline for the tests that cross the stores: the client
// started forced offline with the merchant's offline card configuration and
// the simulated PIN pad as its direct partner, logged in as till kClient of
// kMerchant, its offline transaction file in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_transaction.h"

namespace qvclient::testing {

class OfflineTillTest : public SessionTest {
 protected:
  static constexpr const char* kMerchant = "M1";
  static constexpr const char* kClient = "C1";

  void SetUp() override {
    SessionTest::SetUp();
    parms_.bOfflineModeEnabled = true;
    parms_.strOfflineConfigFileLocation = dir_.path();
    parms_.strOfflineTransFileLocation = dir_ / "store";
    std::filesystem::create_directories(dir_ / "store");
    parms_.lEncryptionType = QVPARMS_EC_NONE;
    parms_.bLogProcessingPackets = true;
    parms_.lTallomaxProtocolVersion = PROTOCOLVER_45;
    parms_.lTallomaxGeneralTimeout = parms_.lSaveTransactionTimeout = 10;
    WriteKeyFile();
    cfg_.Write(dir_, kMerchant);
    sim::PinPadOptions pad;
    pad.card = sim::PinPadCard::Example();
    StartPinPad(pad_, pad);
  }
  void TearDown() override {
    SessionTest::TearDown();
    pad_.Stop();
  }

  // Starts the client offline and logs the till in.
  void StartOffline() {
    ASSERT_EQ(session_.StartClient(parms_, true, false), QVClientSession::kOffline)
        << session_.strErrorMessage();
    ASSERT_EQ(login_.Login(kMerchant, kClient, "secret", QVSESSION_CT_PAYTERMINAL),
              QVLOGIN_LR_LOGGEDIN)
        << login_.strErrorMessage();
  }
  // A chip sale on the PIN pad's card, approved and stored; its reference.
  int32_t ChipSale(const std::string& amount = "1000") {
    QVClientTransInfo sale = OfflineSale(QVTRANSINFO_DE_DIPPED, amount);
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
    EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
    return sale.lTransRefNo;
  }

  std::string TransFile() const {
    return parms_.strOfflineTransFileLocation + "/" + std::string(TQVTransactionFile::kFileName);
  }
  std::vector<QVClientTransInfo> Stored() const {
    return StoredRecords(parms_.strOfflineTransFileLocation, false);
  }
  int32_t SequenceNumber() const {
    return TQVClientOfflineSeqNo().GetOfflineSequenceNumber(parms_.strConfigFileLocation);
  }

  OfflineConfig cfg_;
  sim::SimulatedPinPad pad_;
  QVClientLogin login_;
};

}  // namespace qvclient::testing
