/*
 * Writes a group of INI keys in one update of the file. Returns an empty string on success, or a
 * failure text naming the folder and file.
 */
#include "configurator/ini_values.h"

#include "common/kv_ini_file.h"
#include "platform/format.h"

namespace mervascoconfig {

namespace {
constexpr std::string_view kFailedWriting = "Failed writing {}{}";
}  // namespace

std::string WriteIniValues(const std::string& folder, const std::string& file_name,
                           const std::vector<IniValue>& values) {
  common::TKvIniFile file;
  file.strIniFileDir = folder;
  file.strIniFileName = file_name;
  const int16_t written =
      file.UpdateINI([&](const platform::IniSnapshot&, platform::IniChanges& changes) {
        for (const IniValue& v : values)
          if (!changes.Set(v.section, v.key, v.value)) return false;
        return true;
      });
  // A nonzero result from UpdateINI means the values were written.
  if (written != 0) return std::string();
  return platform::FormatText(kFailedWriting, folder, file_name);
}

}  // namespace mervascoconfig
