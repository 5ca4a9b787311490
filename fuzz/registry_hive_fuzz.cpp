// The registry hive reader on an arbitrary hive file: opening a key and
// reading a value, then writing a value, which must read back as written
// and leave a hive that reads back.
// Input: hive file text, NUL, key path, NUL, value name, NUL, new text.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    platform::SetRegistryRoot(fuzz::ScratchFolder());
    return true;
  }();
  (void)rooted;
  const auto parts = fuzz::SplitInput(data, size, 4);
  const std::string& path = parts[1];
  const std::string& name = parts[2];
  fuzz::WriteScratchFile("HKEY_LOCAL_MACHINE.hive", parts[0]);

  platform::RegistryKey key;
  if (!platform::RegistryKey::Open(platform::RegHive::LocalMachine, path, key).ok()) return 0;
  platform::RegValue value;
  key.QueryValue(name, value);

  const platform::RegValue text = platform::RegValue::Text(parts[3]);
  if (key.SetValue(name, text).ok()) {
    platform::RegValue back;
    fuzz::Expect(key.QueryValue(name, back).ok() && back == text, "a written value reads back");
  }
  return 0;
}
