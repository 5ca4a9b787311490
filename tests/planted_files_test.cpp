// Readers of files that another user could put something else in place
// of: the registry hive, the add-in's settings read from it, the receipt
// printed again, the payment client's files opened through the file
// toolbox (whose own openers common/file_system_test.cpp covers), the
// fuel-card files, and the bridge's configuration and add-in library.
// Each, given a FIFO, a terminal, a device, a folder or a link to a FIFO
// where its file should be, gives its own failure within a second (naming
// the path as not a regular file, where it says why), and leaves what it
// found as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin/receipts/receipt.h"
#include "addin/receipts/recording_printer_testing.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/registry_access.h"
#include "addin/settings/settings_store_testing.h"
#include "common/file_system.h"
#include "payment_client/cards/fuel_cfg_reader.h"
#include "payment_client/cards/fuel_pin.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "platform/windows/prompt_service.h"
#include "tests/support/planted_file.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/addin_calls.h"
#include "till_bridge/bridge_config.h"

namespace {

// What a reader came to.
struct Outcome {
  bool failed = false;
  std::string text;  // why, when the reader says
};

struct Reader {
  const char* name;
  std::string file;  // the file it reads, in the folder it is given
  bool says_why;     // its failure names the path and why it was refused
  std::function<Outcome(const std::string& folder, const std::string& path)> read;
};

// The hive of HKEY_LOCAL_MACHINE in a registry store rooted at `folder`.
std::string HiveFile() {
  return "HKEY_LOCAL_MACHINE.hive";
}

std::vector<Reader> Readers() {
  using common::FileSystem;
  return {
      {"registry key", HiveFile(), true,
       [](const std::string& folder, const std::string&) {
         platform::SetRegistryRoot(folder);
         platform::RegistryKey key;
         const platform::Status s = platform::RegistryKey::Open(
             platform::RegHive::LocalMachine, ccaddin::fakes::ScopedSettingsStore::kKeyPath, key);
         platform::SetRegistryRoot("");
         return Outcome{!s.ok(), s.context()};
       }},
      {"add-in settings", HiveFile(), false,
       [](const std::string& folder, const std::string&) {
         platform::SetRegistryRoot(folder);
         ccaddin::TCcAddinRegistry settings;
         settings.ReadRegistry();
         ccaddin::TRegistry registry;
         std::string value;
         const int32_t r = registry.GetRegistryValue(ccaddin::fakes::ScopedSettingsStore::kKeyPath,
                                                     "ReceiptFileLocation", value);
         platform::SetRegistryRoot("");
         return Outcome{r != 0, registry.strErrorMessage()};
       }},
      {"receipt printed again", "M_sale.rcpt", false,
       [](const std::string&, const std::string& path) {
         ccaddin::receipt_testing::RecordingPrinterControl control;
         ccaddin::TReceipt receipt;
         const int32_t r = receipt.PrintReceipt(control, true, path, "", false, false, false);
         EXPECT_TRUE(control.calls.empty()) << "no printer touched";
         return Outcome{r != 0, receipt.strErrorMessage()};
       }},
      {"gOpenFile", "text.txt", true,
       [](const std::string&, const std::string& path) {
         FileSystem files;
         return Outcome{qvclient::QVClient::gOpenFile(files, FileSystem::kForReading, path, 2) == 0,
                        files.strErrorMessage()};
       }},
      {"fuel card file", "cr.csv", true,
       [](const std::string& folder, const std::string&) {
         qvclient::TQvFuelCfgReader reader;
         return Outcome{reader.OpenFile(folder, qvclient::TQvFuelCfgReader::kCardRanges) != 0,
                        reader.strErrorMessage()};
       }},
      {"fuel PIN scheme", "scheme.ini", true,
       [](const std::string&, const std::string& path) {
         qvclient::TQvFuelPinScheme scheme;
         std::string reason;
         return Outcome{!qvclient::TQvFuelPinScheme::Read(path, scheme, reason), reason};
       }},
      {"bridge configuration", "config.xml", true,
       [](const std::string&, const std::string& path) {
         halcyra::BridgeConfig config;
         platform::windows::ScriptedPrompts prompts;
         const platform::Status read = halcyra::ReadBridgeConfig(config, prompts, path);
         EXPECT_TRUE(prompts.Asked().empty()) << "refused, not missing";
         return Outcome{!read.ok(), read.context()};
       }},
      {"add-in library", "addin.so", true,
       [](const std::string&, const std::string& path) {
         const platform::Result<int> checked = halcyra::CheckAddinLibraryFile(path);
         if (checked.ok()) ::close(*checked);
         return Outcome{!checked.ok(), checked.ok() ? std::string() : checked.status().context()};
       }},
  };
}

TEST(PlantedFilesTest, EveryReaderFailsAtOnceOnWhatIsNotARegularFile) {
  for (const Reader& reader : Readers()) {
    for (const testsupport::PlantedKind& kind : testsupport::PlantedKinds()) {
      SCOPED_TRACE(std::string(reader.name) + " on " + kind.name);
      testsupport::TempFolder folder;
      const std::string path = folder / reader.file;
      testsupport::PlantedObject planted(kind.kind, path);
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);

      Outcome outcome;
      EXPECT_TRUE(
          testsupport::ReturnsWithin([&] { outcome = reader.read(folder.path(), path); }, planted))
          << "still waiting on " << path;

      EXPECT_TRUE(outcome.failed) << outcome.text;
      if (reader.says_why) {
        // A reader that resolves links itself names what the link leads to.
        char resolved[PATH_MAX];
        const std::string target = ::realpath(path.c_str(), resolved) ? resolved : path;
        const auto names = [&](std::string_view why) {
          return outcome.text.find(path + " " + std::string(why)) != std::string::npos ||
                 outcome.text.find(target + " " + std::string(why)) != std::string::npos;
        };
        // A reader that follows no link refuses the link itself.
        EXPECT_TRUE(names(platform::kNotRegularFileText) || names(platform::kSymbolicLinkText))
            << outcome.text;
      }
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "what was there is left as it was";
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
}

}  // namespace
