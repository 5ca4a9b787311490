// The till's fuel product map "FuelProductMap.ini": any text reads without
// failing, in time that grows with the file and not with its Count, reads
// the same twice, and maps no empty code.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/fuel_product_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvclient::TQvFuelProductMap;
  fuzz::WriteScratchFile(std::string(TQvFuelProductMap::kFileName), fuzz::AsText(data, size));
  TQvFuelProductMap map;
  fuzz::Expect(map.ReadConfiguration(fuzz::ScratchFolder()) == 0, "any file reads");
  fuzz::Expect(map.lMappingCount() >= 0, "a count of mappings");
  TQvFuelProductMap again;
  fuzz::Expect(again.ReadConfiguration(fuzz::ScratchFolder() + "/") == 0 &&
                   again.lMappingCount() == map.lMappingCount(),
               "the same file, the same mappings");
  fuzz::Expect(map.GetMapping("").empty() && map.GetThirdPartyProductCode("").empty(),
               "no empty code is mapped");
  return 0;
}
