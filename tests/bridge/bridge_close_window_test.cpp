// The bridge program with the real add-in on Qt's offscreen platform, whose
// payment window cannot reach the switch (its three addresses refuse) and so
// waits on its error panel for the cashier: SIGTERM closes that window as
// its Cancel button would, the till gets the sale's answer and the bridge
// exits 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "addin/settings/settings_store_testing.h"
#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

// Written into the bridge's config as CloseWaitSeconds. The wait after SIGTERM allows this plus 2
// seconds, i.e. 3000 ms.
constexpr int kCloseWaitSeconds = 1;

class BridgeCloseWindowTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    WriteConfigFile();
    TCcAddinRegistry r = LoginSettings();
    r.strReceiptFileLocation = dir_ / "receipts";
    r.strbaseCurrency = "826";
    r.lBaseCurrencyExponent = 2;
    // The same login settings, with receipt folder and currency added, are written under each
    // number from 0 to 90.
    for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);
  }
  void TearDown() override {
    // A bridge still running after a failed assertion is killed so it cannot outlive the test.
    if (bridge_.Started() && !bridge_.Ended()) bridge_.Kill();
    AddinSessionTest::TearDown();
  }

  void StartBridge() {
    const std::string folder = dir_ / "bridge";
    std::filesystem::create_directories(folder);
    // The config names the real add-in library and carries the close wait the test's timing relies
    // on.
    testsupport::WriteText(folder + "/config.xml",
                           "<CONFIG><MERCHANT><NAME>Corner Shop</NAME></MERCHANT><ADDIN><LIBRARY>" +
                               std::string(MERVASCO_CREDITCARD_LIBRARY_PATH) +
                               "</LIBRARY></ADDIN><PRINTPORT><PORT>0</PORT></PRINTPORT>"
                               "<CloseWaitSeconds>" +
                               std::to_string(kCloseWaitSeconds) + "</CloseWaitSeconds></CONFIG>");
    platform::ProcessOptions options;
    options.working_folder = folder;
    options.error_path = folder + "/stderr.txt";
    ASSERT_TRUE(bridge_.Start({HALCYRAEFTAPP_PROGRAM}, options).ok());
    // The bridge's endpoint must exist before the sale is sent. On timeout, its stderr explains
    // why.
    ASSERT_TRUE(bridgetesting::WaitForBridgeEndpoint())
        << testsupport::ReadText(folder + "/stderr.txt");
  }

  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  fakes::ScopedSettingsStore store_;
  testsupport::ScopedEnv root_{"EFT_REGISTRY_ROOT", store_.root()};
  // Points the bridge at the folder of the built crypto library, so the add-in finds that copy by
  // name.
  testsupport::ScopedEnv library_path_{
      "LD_LIBRARY_PATH", std::filesystem::path(VANTICRYPT_LIBRARY_PATH).parent_path().string()};
  // With no display variables set, Qt has only the offscreen platform to use.
  testsupport::ScopedEnv offscreen_{"QT_QPA_PLATFORM", "offscreen"};
  testsupport::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv sanitizer_{"TSAN_OPTIONS", bridgetesting::QtSanitizerOptions()};
  testsupport::RecordingEndpoint till_{"till"};
  platform::Process bridge_;
};

TEST_F(BridgeCloseWindowTest, SigtermCancelsTheWindowOnItsErrorPanelAnswersTheTillAndExits0) {
  StartBridge();
  // Sends the sale to the bridge with code 1. The 1234 field reappears in the answer checked
  // below.
  ASSERT_TRUE(
      platform::SendCopyData("CastruneEFTApp", 1, "1|1234|x|1", "till", Deadline::In(Millis(5000)))
          .ok());
  // The window has tried the switch online and then offline, and shows why
  // it cannot go on.
  ASSERT_TRUE(platform::PumpUntil(
      [&] {
        const std::string log = Log();
        // Both connection attempts must be logged, the second after the first, with an ERROR after
        // the second.
        const size_t first = log.find("Attempting connection");
        const size_t second =
            first == std::string::npos ? first : log.find("Attempting connection", first + 1);
        return second != std::string::npos && log.find("ERROR", second) != std::string::npos;
      },
      Deadline::In(Millis(20000))))
      << Log();
  EXPECT_TRUE(till_.Messages().empty()) << "the sale waits for the cashier";

  ::kill(bridge_.Id(), SIGTERM);
  // Waits at most (1 + 2) × 1000 = 3000 ms.
  bridge_.Wait(Deadline::In(Millis((kCloseWaitSeconds + 2) * 1000)));
  const std::string errors = testsupport::ReadText(dir_ / "bridge/stderr.txt");
  ASSERT_TRUE(bridge_.Ended()) << errors;
  EXPECT_EQ(bridge_.ExitCode(), 0) << errors;
  EXPECT_NE(errors.find("its window is asked to close"), std::string::npos) << errors;
  ASSERT_TRUE(till_.WaitForMessages(1, std::chrono::seconds(5)));
  const platform::CopyData answer = till_.Messages().back();
  // The answer comes with code 2, and its payload ends in a NUL byte, hence the explicit length of
  // 11.
  EXPECT_EQ(answer.code, 2u);
  EXPECT_EQ(answer.bytes, std::string("0|1234|0|0\0", 11));
  EXPECT_NE(testsupport::ReadText(dir_ / "mervascocreditcard.log").find("Aborted by operator"),
            std::string::npos)
      << "the cashier's cancel";
}

}  // namespace
}  // namespace ccaddin::testing
