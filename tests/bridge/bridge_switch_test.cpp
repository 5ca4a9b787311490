// The bridge in process with the add-in double on the real payment client,
// the simulated switch and PIN pad: a till's refund request reaches the
// switch as a refund of its absolute amount, and the till gets both masked
// copies while it runs, then the result.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/message_bus.h"
#include "platform/shared_library.h"
#include "tests/addin/non_gui_hook_testing.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "till_bridge/bridge_program.h"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

// Fixture for one in-process bridge per test. The ScopedEnv members set the runtime folder, the
// settings root and the double's script and transcript paths, and clear every display variable,
// for the fixture's lifetime. The till endpoint records every message the bridge sends it.
class BridgeSwitchTest : public NonGuiHookTest {
 protected:
  void SetUp() override {
    NonGuiHookTest::SetUp();
    // A function-local static, so the library is opened by the first test and stays open for the
    // rest of the process. Later tests see IsOpen() and skip the reopen.
    static platform::SharedLibrary crypto;
    if (!crypto.IsOpen()) {
      ASSERT_TRUE(crypto.Open(VANTICRYPT_LIBRARY_PATH).ok());
    }
    // The double's script variable points at this file, so the file exists, empty, before any
    // bridge starts.
    testsupport::WriteText(dir_ / "script.txt", "");
  }
  void TearDown() override {
    // Only tests that called StartBridge have a bridge to close, and it closes before the base
    // fixture's teardown runs.
    if (bridge_ != nullptr) bridge_->Close();
    NonGuiHookTest::TearDown();
  }

  void StartBridge() {
    // The merchant name written here comes back as the till= field of the double's transcript.
    testsupport::WriteText(dir_ / "config.xml",
                           "<CONFIG><MERCHANT><NAME>Corner "
                           "Shop</NAME></MERCHANT><ADDIN><LIBRARY>" MERVASCO_CREDITCARD_DOUBLE_PATH
                           "</LIBRARY></ADDIN></CONFIG>");
    bridge_ = std::make_unique<halcyra::BridgeProgram>(bridgetesting::InProcessOptions(
        dir_.path(), [this](const std::string& line) { lines_.push_back(line); }));
    // A fatal assertion in this helper only returns from the helper, so the calling test goes on
    // after a failed start.
    ASSERT_EQ(bridge_->Start(), 0);
  }

  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  testsupport::ScopedEnv root_{"EFT_REGISTRY_ROOT", store_.root()};
  testsupport::ScopedEnv script_{addin_double::kScriptVariable, dir_ / "script.txt"};
  testsupport::ScopedEnv transcript_{addin_double::kTranscriptVariable, dir_ / "transcript.txt"};
  testsupport::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform_{"QT_QPA_PLATFORM", std::nullopt};
  std::vector<std::string> lines_;
  testsupport::RecordingEndpoint till_{"till"};
  std::unique_ptr<halcyra::BridgeProgram> bridge_;
};

// The till sends code 1 with "-250"; the switch must see 250. The fields 42, 7 and 3 reach the
// hook as "00000042", 7 and 3, and x and y reach it nowhere.
TEST_F(BridgeSwitchTest, ARefundRequestReachesTheSwitchAndTheTillGetsBothMaskedCopiesFirst) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 23456, 250);
  script.Expect("$", std::string(kClient) + ",23456,A").Send("$", "O,,");
  Logout(script);
  Begin(script);
  // This turns on merchant copies for the caller, so two receipt prints reach the till before the
  // result.
  ASSERT_TRUE(store_.Put("MerchantReceiptsAvailableToClients", "1"));
  StartBridge();

  ASSERT_TRUE(platform::SendCopyData(halcyra::kBridgeCaption, 1, "1|-250|x|42|y|7|3", "till",
                                     Deadline::In(Millis(5000)))
                  .ok());
  // Waits for at least three messages or 60 s. The exact count is checked below.
  bridge_->loop().RunUntil([&] { return till_.Messages().size() >= 3; },
                           Deadline::In(Millis(60000)));
  ExpectScriptRun();
  const std::vector<std::string> auth = Payloads("A");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_NE(auth[0].find(",250,"), std::string::npos) << auth[0];

  const std::vector<platform::CopyData> got = till_.Messages();
  ASSERT_EQ(got.size(), 3u);
  // The first two messages are the receipt copies. Each shows the tail "0010", never the whole
  // card number.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].code, halcyra::kPrintMessageCode);
    EXPECT_EQ(got[i].bytes.rfind(halcyra::PrintHeader(halcyra::kReceiptPrint), 0), 0u);
    EXPECT_NE(got[i].bytes.find("0010"), std::string::npos) << got[i].bytes;
    EXPECT_EQ(got[i].bytes.find("4761739001010010"), std::string::npos) << "masked";
  }
  EXPECT_EQ(got[2].code, halcyra::kResultMessageCode);
  // The result carries the positive amount and ends in a NUL.
  EXPECT_EQ(got[2].bytes, std::string("1|250|0|0") + '\0');
  EXPECT_EQ(testsupport::ReadText(dir_ / "transcript.txt"),
            "TTransactionHook.Process type=1 amount=250 till=Corner Shop|||||7|3|00000042\n");
}

TEST_F(BridgeSwitchTest, AnOfflineUploadRequestConnectsTheClientAndIsNotAnswered) {
  SwitchScript script = LoggedIn();
  Logout(script);
  Begin(script);
  StartBridge();
  ASSERT_TRUE(
      platform::SendCopyData(halcyra::kBridgeCaption, 4, "4", "till", Deadline::In(Millis(5000)))
          .ok());
  bool done = false;
  // Nothing will ever reach the till here. The test runs the loop until its own posted task has
  // run, rather than waiting for a message.
  bridge_->loop().Post([&] { done = true; });
  bridge_->loop().RunUntil([&] { return done; }, Deadline::In(Millis(60000)));
  EXPECT_GE(sw_->Connections(), 1) << "the payment client connected to upload";
  EXPECT_TRUE(till_.Messages().empty());
}

}  // namespace
}  // namespace ccaddin::testing
