// CSVRecord.BreakOutFields on an arbitrary record; fields that break out
// are built again with every field quoted, which must break out the same.
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::CSVRecord csv;
  std::vector<std::string> fields;
  int16_t count = 0;
  if (csv.BreakOutFields(fields, count, fuzz::AsText(data, size)) != 0) return 0;
  fuzz::Expect(count >= 1 && static_cast<size_t>(count) <= fields.size(),
               "the count names fields that exist");
  fields.resize(static_cast<size_t>(count));

  std::vector<std::string> encoded = fields;
  std::string record;
  csv.bEncloseFields = true;
  fuzz::Expect(csv.BuildPacket(encoded, count, record) == 0, "broken-out fields build");
  std::vector<std::string> again;
  int16_t again_count = 0;
  fuzz::Expect(csv.BreakOutFields(again, again_count, record) == 0, "a built record breaks out");
  again.resize(static_cast<size_t>(again_count));
  fuzz::Expect(again == fields, "quoted fields break out as they were");
  return 0;
}
