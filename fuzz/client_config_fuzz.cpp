// The client's configuration file "QvClientConfig.ini", written by a person
// or the configurator: any text fills the settings without a crash, the
// same text always gives the same settings, and every setting reads and
// copies through the property table.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"

namespace {

using qvclient::QVClientParms;

bool Same(const QVClientParms& a, const QVClientParms& b) {
  for (const auto& p : QVClientParms::Properties())
    if (p.get(a) != p.get(b)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = "QvClientConfig.ini";
  fuzz::WriteScratchFile(name, fuzz::AsText(data, size));
  QVClientParms first, second;
  first.SetSettingsFromConfigFile(fuzz::ScratchFolder(), name);
  second.SetSettingsFromConfigFile(fuzz::ScratchFolder() + "/", name);
  fuzz::Expect(Same(first, second), "one text, one set of settings");
  QVClientParms copy;
  first.CopyTo(copy);
  fuzz::Expect(Same(first, copy), "every setting copies");
  for (const auto& p : QVClientParms::Properties())
    fuzz::Expect(copy.GetProperty(p.name).has_value(), "every setting reads by name");
  return 0;
}
