#include "configurator/list_file.h"

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "platform/format.h"
#include "platform/path.h"

namespace mervascoconfig {

namespace {

constexpr std::string_view kSection = "GENERAL";
constexpr std::string_view kCountKey = "Count";
// The configurator reads every value into a buffer of this size.
constexpr int32_t kBufferSize = common::TKvIniFile::kDefaultBufferSize;
// A record the splitter refused without saying why.
constexpr std::string_view kUnreadableRecord = "Cannot extract fields from record {}";

// The strict Long conversion: what is not a number is a type mismatch, a
// number that is not a Long an overflow.
int32_t StrictCLng(std::string_view text) {
  if (const auto value = common::MervascoString::CheckedCLng(text)) return *value;
  throw common::RuntimeFailure(common::MervascoString::IsDecimalNumber(text)
                                   ? common::kRuntimeOverflow
                                   : common::kRuntimeTypeMismatch);
}

}  // namespace

void ReadListFile(const std::string& folder, std::string_view file_name, int16_t min_fields,
                  const std::function<void(const std::vector<std::string>& fields)>& record) {
  common::TKvIniFile ini;
  ini.strIniFileDir = platform::AddTrailingSeparator(folder);
  ini.strIniFileName = file_name;
  const platform::IniSnapshot file = ini.GetINISnapshot();
  const int32_t count = StrictCLng(file.GetString(kSection, kCountKey, "", kBufferSize));
  common::CSVRecord csv;
  std::vector<std::string> fields;
  for (const auto& [key, value] :
       common::TKvIniFile::NumberedValues(file, kSection, "", count, kBufferSize)) {
    if (value.empty()) continue;
    int16_t field_count = 0;
    if (csv.BreakOutFields(fields, field_count, value) != 0) {
      throw common::RuntimeFailure(csv.strErrorMessage().empty()
                                       ? platform::FormatText(kUnreadableRecord, key)
                                       : csv.strErrorMessage());
    }
    if (field_count < min_fields) continue;
    fields.resize(static_cast<size_t>(field_count));
    record(fields);
  }
}

}  // namespace mervascoconfig
