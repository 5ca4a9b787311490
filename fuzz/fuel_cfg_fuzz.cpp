// Fuel configuration files and the fuel PIN scheme file arrive from outside
// the payment client. The first byte picks the fuel configuration file type;
// the rest, written as that file, is read record by record without failing
// unexpectedly, and every field of every record reads. The same bytes are
// parsed as a PIN scheme file, which is either refused or gives a scheme
// that stays within its tables.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/fuel_cfg_reader.h"
#include "payment_client/cards/fuel_pin.h"
#include "platform/path.h"

namespace {

// The fuzz support's scratch folder, in memory where the system has a memory
// file system: each input's writes and flushes cost nothing on disk.
const std::string& Folder() {
  return fuzz::ScratchFolder();
}

void ReadFile(int32_t type, const std::string& text) {
  using qvclient::TQvFuelCfgReader;
  const std::string name(TQvFuelCfgReader::kFiles[static_cast<std::size_t>(type)].name);
  {
    std::ofstream out(Folder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  TQvFuelCfgReader reader;
  if (reader.OpenFile(Folder(), type) != 0) std::abort();
  const int32_t fewest = TQvFuelCfgReader::kFiles[static_cast<std::size_t>(type)].fewest_fields;
  for (;;) {
    const int32_t status = reader.GetNextRecord();
    if (status == -1) break;
    if (status == 1) {
      const int32_t code = reader.lErrorCode();
      if (code != 30220 && code != 30224 && code != 30225) std::abort();
      reader.CloseFile();
      break;
    }
    if (status != 0) std::abort();
    for (int32_t field = -1; field <= fewest + 2; ++field) (void)reader.GetProductsField(field);
  }
  reader.CloseFile();
}

void ParseScheme(const std::string& text) {
  qvclient::TQvFuelPinScheme scheme;
  std::string reason;
  if (!qvclient::TQvFuelPinScheme::Parse(text, scheme, reason)) {
    if (reason.empty()) std::abort();
    return;
  }
  for (const uint8_t v : scheme.table1) {
    if (v > 15) std::abort();
  }
  for (const uint8_t v : scheme.table2) {
    if (v > 15) std::abort();
  }
  for (const uint8_t sum : scheme.sums) {
    const int values = __builtin_popcount(sum);
    if (sum > 0x1F || values < 2 || values > 3) std::abort();
  }
  unsigned seen = 0;
  for (const uint8_t position : scheme.order) {
    if (position > 3) std::abort();
    seen |= 1u << position;
  }
  if (seen != 0xF) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t type = data[0] % 9;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadFile(type, text);
  ParseScheme(text);
  return 0;
}
