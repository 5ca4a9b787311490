// The configurator's list files "fuelinfo.ini" and "connectioninfo.ini":
// any bytes read without a crash, in time that grows with the file and not
// with its Count, the same twice, and every look-up answers within the
// lists. The input is the fuel file, a NUL, the connection file, a NUL and
// a name to look up.
#include <cstdint>
#include <string>

#include "configurator/connection_info.h"
#include "configurator/fuel_info.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mervascoconfig::TConnectionInfo;
  using mervascoconfig::TFuelInfo;
  const auto parts = fuzz::SplitInput(data, size, 3);
  fuzz::WriteScratchFile(std::string(TFuelInfo::kFileName), parts[0]);
  fuzz::WriteScratchFile(std::string(TConnectionInfo::kFileName), parts[1]);
  const std::string& name = parts[2];

  TFuelInfo fuel;
  const int16_t fuel_result = fuel.ReadConfiguration(fuzz::ScratchFolder());
  fuzz::Expect(fuel_result == 0 || fuel_result == 1, "a result of 0 or 1");
  fuzz::Expect((fuel_result == 0) == fuel.strErrorMessage.empty(), "a message with a failure");
  TFuelInfo again;
  fuzz::Expect(again.ReadConfiguration(fuzz::ScratchFolder() + "/") == fuel_result &&
                   again.lFuelInfoCount() == fuel.lFuelInfoCount(),
               "the same file, the same brands");
  for (int32_t i = -1; i <= fuel.lFuelInfoCount(); ++i) {
    const std::string brand = fuel.GetFuelName(i);
    fuzz::Expect(i >= 0 && i < fuel.lFuelInfoCount() ? true : brand.empty(),
                 "no brand outside the list");
    fuel.GetTravokeAppPrefix(brand);
  }
  fuel.GetTravokeAppPrefix(name);

  TConnectionInfo connections;
  connections.ReadConfiguration(fuzz::ScratchFolder());
  for (int32_t i = -1; i <= connections.lConnectionCount(); ++i) {
    const bool inside = i >= 0 && i < connections.lConnectionCount();
    const std::string connection = connections.GetName(i);
    fuzz::Expect(inside || (connection.empty() && !connections.IsTestMode(i)),
                 "nothing outside the list");
    std::string a1, a2, a3;
    int32_t p1 = 0, p2 = 0, p3 = 0;
    fuzz::Expect(!inside || connections.GetDetailsByName(connection, a1, a2, a3, p1, p2, p3) == 0,
                 "every name held is found");
  }
  std::string a1, a2, a3;
  int32_t p1 = 0, p2 = 0, p3 = 0;
  connections.GetDetailsByName(name, a1, a2, a3, p1, p2, p3);
  return 0;
}
