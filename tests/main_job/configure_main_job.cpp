// configure_main_job: the configurator's Finish without its window, for the
// main job. Reads the wizard's choices from a settings file and the till's
// switch password from its standard input (one line; it never lands in a
// file of the run but the store's owner-only secret file), gives the
// password as the configurator's default password, and runs the
// configuration into the program folder, as a person's Finish would.
//
//   configure_main_job --program-folder FOLDER --settings FILE <PASSWORD
//
// The settings file names the add-in's settings as the wizard sets them:
//
//   [ccaddin]
//   MervascoID=Main job switch
//   Mode=1
//
// (values in the store's encodings: flags "1" or "0", numbers in decimal).
// The registry store is the one of EFT_REGISTRY_ROOT. The program folder
// holds what the installer puts there: connectioninfo.ini, the prepared key
// files, QvClientConfig.ini and TravokeClient.ini; a relative one is taken
// from the current folder. Exits 0 when the run succeeded; otherwise 1 with
// the reason (a settings file that cannot be read before anything is
// written; a password the store refuses with the store's reason).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/registry_access.h"
#include "common/mervasco_string.h"
#include "configurator/configure_mervasco.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace {

using ccaddin::TCcAddinRegistry;

constexpr const char* kSection = "ccaddin";

void Assign(std::string& property, std::string_view text) {
  property = text;
}
void Assign(int32_t& property, std::string_view text) {
  property = common::MervascoString::SafeCLng(text);
}
void Assign(bool& property, std::string_view text) {
  property = text == "1";
}
void Assign(double& property, std::string_view text) {
  property = common::MervascoString::SafeCDbl(text);
}

// Sets every setting the file names; false, naming it, for a name the
// settings do not have.
bool ApplySettings(const platform::IniSnapshot& file, TCcAddinRegistry& settings) {
  for (const auto& [name, value] : file.GetSection(kSection)) {
    bool known = false;
#define MAINJOB_ASSIGN(number, value_name, type, property, rule) \
  if (!known && name == value_name) {                            \
    Assign(settings.property, value);                            \
    known = true;                                                \
  }
    CCADDIN_REGISTRY_SETTINGS(MAINJOB_ASSIGN)
#undef MAINJOB_ASSIGN
    if (!known) {
      std::fprintf(stderr, "configure_main_job: no setting named %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

// When the registry store's folder is not a folder this process can write
// in, the text that names it and the variable that sets it; else empty.
std::string StoreFolderProblem() {
  const std::string root = platform::RegistryRoot();
  struct stat info {};
  if (::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      ::access(root.c_str(), W_OK | X_OK) == 0)
    return {};
  return "; the store's folder " + root +
         " cannot be written: set EFT_REGISTRY_ROOT to a folder you can write";
}

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: configure_main_job --program-folder FOLDER --settings FILE <PASSWORD\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  std::string folder, settings_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--program-folder")
      folder = argv[i + 1];
    else if (arg == "--settings")
      settings_file = argv[i + 1];
    else
      return Usage();
  }
  if (argc % 2 == 0 || folder.empty() || settings_file.empty()) return Usage();
  // Nothing is written before the wizard's choices are read.
  std::string settings_text;
  if (const platform::Status read = platform::ReadWholeFile(settings_file, settings_text);
      !read.ok()) {
    std::fprintf(stderr, "configure_main_job: cannot read the settings file: %s\n",
                 read.ToString().c_str());
    return 1;
  }
  // The paths written into the settings are absolute: a relative folder is
  // taken from the current folder.
  if (platform::NormalisePath(folder).front() != '/') {
    char* current = ::getcwd(nullptr, 0);
    if (current == nullptr) {
      std::fprintf(stderr, "configure_main_job: cannot find the current folder for %s: %s\n",
                   folder.c_str(), std::strerror(errno));
      return 1;
    }
    folder = platform::JoinPath(current, folder);
    std::free(current);
  }

  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    std::fprintf(stderr, "configure_main_job: no password on the standard input\n");
    return 1;
  }
  // A till without a stored password gets the configurator's default one.
  using mervascoconfig::TcOnfigureMervasco;
  platform::RegistryKey key;
  platform::Status stored = platform::RegistryKey::Create(
      platform::RegHive::LocalMachine,
      ccaddin::TRegistry::KeyPath(TcOnfigureMervasco::kConfiguratorKey), key);
  if (stored.ok()) stored = key.SetSecretValue(TcOnfigureMervasco::kDefaultPasswordValue, password);
  if (!stored.ok()) {
    std::fprintf(stderr, "configure_main_job: cannot store the default password: %s%s\n",
                 stored.ToString().c_str(), StoreFolderProblem().c_str());
    return 1;
  }

  TCcAddinRegistry current(TCcAddinRegistry::Edition::Configurator);
  current.ReadRegistry();
  TCcAddinRegistry wizard(TCcAddinRegistry::Edition::Configurator);
  if (!ApplySettings(platform::IniSnapshot(std::move(settings_text)), wizard)) return 1;

  mervascoconfig::TcOnfigureMervasco run;
  if (run.Configure(current, wizard, folder) != 0) {
    std::fprintf(stderr, "configure_main_job: %s\n", run.strErrorMessage.c_str());
    return 1;
  }
  std::printf("configure_main_job: %d of %d jobs done, settings written for %s\n", run.lJobsDone,
              run.lTotalJobsToDo, folder.c_str());
  return 0;
}
