// What the bridge's tests and benchmark around the add-in double share: a
// folder of the test's own, a private runtime folder for the endpoints, the
// add-in's settings in a store of the test's own (merchant copies for the
// caller, reports into the folder's "reports"), no display, and the
// double's script and transcript in the folder; the wait for a bridge
// process to serve its endpoint.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "addin/settings/settings_store_testing.h"
#include "platform/event_pump.h"
#include "platform/message_bus.h"
#include "tests/bridge/addin_double.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_program.h"

namespace bridgetesting {

struct DoubleEnvironment {
  explicit DoubleEnvironment(std::string_view prefix) : folder(prefix) {
    store.Put("ConfigFileLocation", folder.path());
    store.Put("MerchantReceiptsAvailableToClients", "1");
    store.Put("ReportFileLocation", reports);
    std::filesystem::create_directory(reports);
  }
  void Script(const std::string& text) const { testsupport::WriteText(script_path, text); }

  testsupport::TempFolder folder;
  testsupport::TempFolder runtime{"rt"};
  testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path()};
  ccaddin::fakes::ScopedSettingsStore store;
  testsupport::ScopedEnv root{"EFT_REGISTRY_ROOT", store.root()};
  testsupport::ScopedEnv no_x{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform{"QT_QPA_PLATFORM", std::nullopt};
  const std::string reports = folder / "reports";
  const std::string script_path = folder / "script.txt";
  const std::string transcript_path = folder / "transcript.txt";
  testsupport::ScopedEnv script{addin_double::kScriptVariable, script_path};
  testsupport::ScopedEnv transcript{addin_double::kTranscriptVariable, transcript_path};
};

// A bridge in the test's process: its config.xml and program folder in
// `folder`, no self-replace, no update check, no signals.
inline halcyra::BridgeProgramOptions InProcessOptions(
    const std::string& folder, std::function<void(const std::string&)> diagnostic) {
  halcyra::BridgeProgramOptions options;
  options.config_file = folder + "/config.xml";
  options.program_folder = folder + "/";
  options.self_replace = false;
  options.update_check = false;
  options.close_on_signals = false;
  options.diagnostic = std::move(diagnostic);
  return options;
}

// Waits, pumping this process's events, until a bridge serves its endpoint
// "CastruneEFTApp": true once it does, false when none does within `wait`.
// The endpoint's socket is bound before it is listened on, so a watch for
// the file would not tell that it is served: this checks every pump slice.
inline bool WaitForBridgeEndpoint(platform::Millis wait = platform::Millis(20000)) {
  return platform::PumpUntil([] { return platform::FindEndpoint("CastruneEFTApp"); },
                             platform::Deadline::In(wait));
}

#if defined(QT_TSAN_SUPPRESSIONS)
// The caller's sanitizer options for a bridge process on Qt's offscreen
// platform: the thread sanitizer of the bridge's build leaves Qt's own
// threads alone.
inline std::optional<std::string> QtSanitizerOptions() {
  const char* options = std::getenv("TSAN_OPTIONS");
  std::optional<std::string> value;
  if (options != nullptr) value = options;
#if defined(__SANITIZE_THREAD__)
  value = value.value_or("") + " suppressions=" QT_TSAN_SUPPRESSIONS;
#endif
  return value;
}
#endif

}  // namespace bridgetesting
