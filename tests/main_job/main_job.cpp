// The main job on its built-in defaults. It grows with the system: today a
// short self-check of what exists; in the end a card sale against the
// simulated switch and PIN entry device.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/path.h"

namespace {

struct Check {
  const char* name;
  std::function<bool()> run;
};

std::vector<Check> Checks() {
  return {
      {"path: a Windows folder becomes a Linux path",
       [] {
         return platform::NormalisePath("C:\\Config\\QvClientConfig.ini") ==
                "/Config/QvClientConfig.ini";
       }},
      {"event pump: a timer fires after its interval of fake time",
       [] {
         platform::ScopedFakeClock clock;
         int fired = 0;
         platform::Timer t([&] { ++fired; }, platform::Millis(20000));
         t.SetEnabled(true);
         platform::PumpFor(platform::Millis(20000));
         return fired == 1;
       }},
      {"store: a file is replaced atomically",
       [] {
         std::string path = platform::JoinPath(platform::TempFolder(), "main_job_selfcheck.txt");
         std::string back;
         bool ok = platform::WriteFileAtomically(path, "ok\r\n").ok() &&
                   platform::ReadWholeFile(path, back).ok() && back == "ok\r\n";
         std::remove(path.c_str());
         return ok;
       }},
      {"conversions: text to number rounds halves to even, hexadecimal is upper case",
       [] {
         std::string hex;
         common::THex().ConvertCharStringToHexString("\xAB", hex);
         return common::MervascoString::SafeCLng(" 2.5 ") == 2 && hex == "AB";
       }},
      {"INI file: a value written is read back without regard to case",
       [] {
         common::TKvIniFile ini;
         ini.strIniFileDir = platform::TempFolder();
         ini.strIniFileName = "main_job_selfcheck.ini";
         const std::string path = platform::JoinPath(platform::TempFolder(), ini.strIniFileName);
         std::remove(path.c_str());
         bool ok = ini.SetINIString("General", "Locale", "EN") != 0 &&
                   ini.GetINIString("GENERAL", "locale", "", 100) == "EN";
         std::remove(path.c_str());
         std::remove(platform::LockPathFor(path).c_str());
         return ok;
       }},
  };
}

}  // namespace

int main() {
  int passed = 0, failed = 0;
  for (const auto& c : Checks()) {
    bool ok = c.run();
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", c.name);
    (ok ? passed : failed)++;
  }
  std::printf("self-check: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
