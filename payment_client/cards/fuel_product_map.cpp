/*
 * Keeps pairs of own and external fuel product codes read from one INI section, and looks them up
 * in either direction. ReadConfiguration must run before the lookups. It empties the list and
 * refills it from the numbered keys. Both lookups scan the pairs in key order and return the first
 * exact match, or an empty string when nothing matches. The read runs inside common::Guard, which
 * reports an unexpected failure through the fallback 1 and the error fields.
 */
#include "payment_client/cards/fuel_product_map.h"

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {

int32_t TQvFuelProductMap::ReadConfiguration(const std::string& strFolder) {
  return common::Guard(
      kClassName, "ReadConfiguration", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Emptied first, so a second read replaces the pairs rather than adding to them.
        mappings_.clear();
        common::TKvIniFile ini;
        ini.strIniFileDir = QVClient::gAddTrailingBackslash(strFolder);
        ini.strIniFileName = kFileName;
        // One parse of the file; the keys 1 to Count that it holds, in
        // order, whatever number Count gives.
        const platform::IniSnapshot file = ini.GetINISnapshot();
        const int32_t count = common::MervascoString::SafeCLng(
            file.GetString(kSection, kCountKey, "", kValueBufferSize));
        common::CSVRecord csv;
        std::vector<std::string> fields;
        for (const auto& [key, value] :
             common::TKvIniFile::NumberedValues(file, kSection, "", count, kValueBufferSize)) {
          // A value is skipped without error when it is blank, when the CSV splitter rejects it,
          // when it has fewer than two fields, or when either code is empty after trimming. For
          // example, "  11 , UNL ,extra" gives the pair 11 and UNL.
          if (common::TrimSpaces(value).empty()) continue;
          int16_t field_count = 0;
          if (csv.BreakOutFields(fields, field_count, value) != 0) continue;
          if (field_count < 2) continue;
          const std::string_view own = common::TrimSpaces(fields[0]);
          const std::string_view external = common::TrimSpaces(fields[1]);
          if (own.empty() || external.empty()) continue;
          mappings_.push_back({std::string(own), std::string(external)});
        }
        return 0;
      });
}

std::string TQvFuelProductMap::GetMapping(const std::string& strExternalCode) const {
  for (const Mapping& m : mappings_) {
    if (m.strExternalCode == strExternalCode) return m.strOwnCode;
  }
  return std::string();
}

std::string TQvFuelProductMap::GetThirdPartyProductCode(const std::string& strOwnCode) const {
  for (const Mapping& m : mappings_) {
    if (m.strOwnCode == strOwnCode) return m.strExternalCode;
  }
  return std::string();
}

}  // namespace qvclient
