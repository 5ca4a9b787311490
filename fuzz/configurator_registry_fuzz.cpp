// What the configurator reads of the machine's registry: the add-in's
// stored settings shown by the wizard at start-up (LoadCurrentSettings),
// and the retail host's hook registrations that it adds the add-in's two
// hooks to.
//
// Input: the hive file "HKEY_LOCAL_MACHINE.hive", a NUL, its secret file.
//
// Loading reads and writes nothing but the form: the store stays as it
// was, the settings kept for the run are those the add-in reads, whatever
// the controls' reactions do, and the printer port settings are theirs.
// Registering a hook gives one registration of its type with the hook's
// values, keeps every other registration's values, and a second
// registration of the same hook changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "configurator/rms_hook_setup.h"
#include "configurator/wizard_form.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry.h"

namespace {

using ccaddin::TCcAddinRegistry;
using mervascoconfig::TRmsHookSetup;

constexpr const char* kHive = "HKEY_LOCAL_MACHINE.hive";
constexpr const char* kSecret = "HKEY_LOCAL_MACHINE.secret";
constexpr const char* kHooks =
    "SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Hooks";

// A file of the scratch folder.
std::string Contents(const std::string& name) {
  return fuzz::FileContents(fuzz::ScratchFolder() + "/" + name);
}

bool SameSettings(const TCcAddinRegistry& a, const TCcAddinRegistry& b) {
  bool same = true;
#define FUZZ_SAME_SETTING(number, name, type, member, rule) same = same && a.member == b.member;
  CCADDIN_REGISTRY_SETTINGS(FUZZ_SAME_SETTING)
#undef FUZZ_SAME_SETTING
  return same;
}

// Every registration subkey with its values.
using Registrations = std::map<std::string, std::vector<platform::NamedRegValue>>;

Registrations Read() {
  Registrations out;
  platform::RegistryKey hooks;
  std::vector<std::string> names;
  if (!platform::RegistryKey::Open(platform::RegHive::LocalMachine, kHooks, hooks).ok() ||
      !hooks.QuerySubkeyNames(names).ok())
    return out;
  for (const std::string& name : names) {
    platform::RegistryKey key;
    std::vector<platform::NamedRegValue> values;
    if (platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                    std::string(kHooks) + "\\" + name, key)
            .ok())
      key.QueryAllValues(values);
    out[name] = values;
  }
  return out;
}

bool SameValues(const std::vector<platform::NamedRegValue>& a,
                const std::vector<platform::NamedRegValue>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.value == y.value;
  });
}

bool Same(const Registrations& a, const Registrations& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && SameValues(x.second, y.second);
  });
}

std::string Text(const std::vector<platform::NamedRegValue>& values, const char* name) {
  const platform::RegValue* value = platform::FindRegValue(values, name);
  return value && value->type == platform::RegType::String ? value->data : "<none>";
}

bool IsHook(const std::vector<platform::NamedRegValue>& values, const std::string& type,
            const std::string& caption, const std::string& object) {
  return Text(values, "Caption") == caption && Text(values, "Description") == caption &&
         Text(values, "HookType") == type && Text(values, "ObjectName") == object &&
         Text(values, "Parameter") == "1";
}

void Register(bool tender) {
  const std::string type = tender ? "15" : "1";
  const std::string caption =
      tender ? "Mervasco CreditCard Transaction" : "Mervasco CreditCard Z Report";
  const std::string object =
      tender ? "MervascoCCAddin.TRmsTransactionHook" : "MervascoCCAddin.TRmsReportHook";
  const Registrations before = Read();
  TRmsHookSetup setup;
  const int32_t status = tender ? setup.AddTransactionHook() : setup.AddZReportHook();
  if (status != 0) {
    fuzz::Expect(!setup.strErrorMessage.empty(), "a failed registration says why");
    return;
  }
  const Registrations after = Read();
  int changed = 0;
  bool registered = false;
  for (const auto& [name, values] : after) {
    const bool hook = IsHook(values, type, caption, object);
    registered = registered || hook;
    const auto was = before.find(name);
    // A subkey not listed before may have stood under a Hooks key that did
    // not exist: the registration made the key.
    if (was == before.end() || SameValues(was->second, values)) continue;
    ++changed;
    fuzz::Expect(hook, "only the hook's own registration changes");
  }
  fuzz::Expect(registered && changed <= 1, "one registration of the hook's type is written");
  for (const auto& [name, values] : before)
    fuzz::Expect(after.count(name) == 1, "no registration is removed");

  const std::string hive = Contents(kHive);
  TRmsHookSetup again;
  fuzz::Expect((tender ? again.AddTransactionHook() : again.AddZReportHook()) == 0 &&
                   Same(Read(), after) && Contents(kHive) == hive,
               "registering the hook again changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string program_folder = [] {
    platform::SetRegistryRoot(fuzz::ScratchFolder());
    // No print system: the printer list is empty.
    const std::string empty = fuzz::ScratchFolder() + "/bin";
    std::error_code ec;
    std::filesystem::create_directories(empty, ec);
    ::setenv("PATH", empty.c_str(), 1);
    fuzz::WriteScratchFile("connectioninfo.ini",
                           "[GENERAL]\r\nCount=2\r\n"
                           "1=0,Live One,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n"
                           "2=1,Test One,10.0.1.1,10.0.1.2,10.0.1.3,4000,4001,4002\r\n");
    return fuzz::ScratchFolder() + "/";
  }();
  const auto parts = fuzz::SplitInput(data, size, 2);
  fuzz::WriteScratchFile(kHive, parts[0]);
  fuzz::WriteScratchFile(kSecret, parts[1]);

  {
    mervascoconfig::frmMervascoConfig form(program_folder, mervascoconfig::ProgramVersion{1, 3, 2});
    form.Load();
    fuzz::Expect(Contents(kHive) == parts[0] && Contents(kSecret) == parts[1],
                 "loading the settings writes nothing");
    TCcAddinRegistry read(TCcAddinRegistry::Edition::Configurator);
    read.ReadRegistry();
    fuzz::Expect(SameSettings(form.oCurrentSettings, read),
                 "the settings kept are those the add-in reads");
    const auto& port = form.oPrinterPortSettings;
    fuzz::Expect(port.strPort == read.strPrinterPort && port.lBaudRate == read.lPrinterBaudRate &&
                     port.strParity == read.strPrinterParity &&
                     port.dStopbit == read.dPrinterStopbit &&
                     port.strCutPaper == read.strPrinterCutPaper,
                 "the printer port settings are the stored ones");
    form.ReadWizardIntoSettings();
  }

  Register(true);
  Register(false);
  return 0;
}
