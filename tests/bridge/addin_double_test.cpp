// The add-in double on the real payment client, the simulated switch and
// the simulated PIN pad, called as the bridge calls it: a refund through
// TTransactionHook.Process by its dispatch id reaches the switch, the
// receipt store holds both copies with the card number masked, the
// script's cash amount reads back and the transcript shows the till
// information.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "tests/addin/non_gui_hook_testing.h"
#include "tests/bridge/addin_double.h"
#include "tests/support/scoped_env.h"
#include "till_bridge/addin_calls.h"
#include "till_bridge/addin_names.h"

namespace ccaddin::testing {
namespace {

// The non-GUI hook's fixture, its settings found by the double through
// EFT_REGISTRY_ROOT.
class AddinDoubleTest : public NonGuiHookTest {
 protected:
  void SetUp() override {
    NonGuiHookTest::SetUp();
    // The double's payment client loads the crypto library by its name: the
    // built one, loaded here by its path, is the one it finds.
    static platform::SharedLibrary crypto;
    if (!crypto.IsOpen()) {
      ASSERT_TRUE(crypto.Open(VANTICRYPT_LIBRARY_PATH).ok());
    }
    testsupport::WriteText(script_path_, "cashback=700\n");
  }

  const std::string script_path_ = dir_ / "script.txt";
  const std::string transcript_path_ = dir_ / "transcript.txt";
  testsupport::ScopedEnv root_{"EFT_REGISTRY_ROOT", store_.root()};
  testsupport::ScopedEnv script_{addin_double::kScriptVariable, script_path_};
  testsupport::ScopedEnv transcript_{addin_double::kTranscriptVariable, transcript_path_};
  testsupport::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform_{"QT_QPA_PLATFORM", std::nullopt};
};

TEST_F(AddinDoubleTest, ARefundThroughTheDoubleReachesTheSwitchAndStoresBothCopiesMasked) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 23456, 500);
  script.Expect("$", std::string(kClient) + ",23456,A").Send("$", "O,,");
  Logout(script);
  Begin(script);
  // Merchant copies go to the caller too.
  ASSERT_TRUE(store_.Put("MerchantReceiptsAvailableToClients", "1"));

  std::vector<std::string> diagnostics;
  halcyra::AddinFactory factory(MERVASCO_CREDITCARD_DOUBLE_PATH,
                                [&](const std::string& line) { diagnostics.push_back(line); });
  const halcyra::AddinObject provider = factory.Create(halcyra::kProgIdReceiptProvider);
  halcyra::InitialiseReceipts(provider);
  const halcyra::AddinObject hook = factory.Create(halcyra::kProgIdTransactionHook);
  const halcyra::AddinObject till = halcyra::FillTillInformation(
      factory, {"Corner Shop", "1 High St", "", "Leeds", "0113 496 0000"}, 4567, 12, 3);
  const halcyra::AddinObject info = factory.Create(halcyra::kProgIdTransactionInfo);
  EXPECT_TRUE(halcyra::ProcessTransaction(hook, halcyra::MRV_TT_REFUND, 500, till, info));
  EXPECT_EQ(halcyra::CashbackAmount(info), 700) << "the script's cash";
  ExpectScriptRun();
  const std::vector<std::string> auth = Payloads("A");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_NE(auth[0].find(",500,"), std::string::npos) << auth[0];

  ASSERT_EQ(halcyra::GetReceiptCount(provider), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const std::string copy = halcyra::GetReceiptText(provider, i);
    EXPECT_NE(copy.find("0010"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("4761739001010010"), std::string::npos) << "masked: " << copy;
  }
  EXPECT_NE(halcyra::GetReceiptText(provider, 0), halcyra::GetReceiptText(provider, 1))
      << "the merchant's and the customer's copy";
  EXPECT_EQ(testsupport::ReadText(transcript_path_),
            "TTransactionHook.Process type=1 amount=500 "
            "till=Corner Shop|1 High St||Leeds|0113 496 0000|3|12|00004567\n");
  EXPECT_EQ(diagnostics, std::vector<std::string>{});
}

}  // namespace
}  // namespace ccaddin::testing
