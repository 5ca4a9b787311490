// One INI file: the caller sets the folder and the file name, then reads or
// writes any number of values, and can fill lists from INI data. Reads and
// writes go through the INI engine (platform/ini_profile.h); nothing here
// throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/list_target.h"
#include "platform/ini_profile.h"

namespace common {

class TKvIniFile {
 public:
  // The buffer size of the configurator's GetINIString, which takes none.
  static constexpr int32_t kDefaultBufferSize = 2048;
  // The buffer size of each read of FillBoxWithMultiLineValues.
  static constexpr int32_t kMultiLineBufferSize = 10000;

  // The file is strIniFileDir followed by strIniFileName. Before every read
  // or write a "\" is appended to a non-empty folder that ends in no
  // separator, and the folder keeps it.
  std::string strIniFileDir;
  std::string strIniFileName;

  // The value (at most bufferSize - 1 characters), the default when the key
  // or the section is missing, the empty text on failure.
  std::string GetINIString(std::string_view section, std::string_view szItem,
                           std::string_view szDefault, int32_t bufferSize);
  std::string GetINIString(std::string_view section, std::string_view szItem,
                           std::string_view szDefault);

  // The whole file parsed once, for reading several values that belong
  // together (a file that cannot be read is empty).
  platform::IniSnapshot GetINISnapshot();

  // Non-zero when the value was written, 0 when not (nothing changed).
  int16_t SetINIString(std::string_view section, std::string_view stItem,
                       std::string_view stNewValue);

  // Reads and writes the file in one step: `update` sees the file as it is
  // and sets any number of values, which are published together in one
  // replace of the file, or not at all (platform::UpdateProfile). Non-zero
  // when written, 0 when not (nothing changed).
  int16_t UpdateINI(const platform::IniUpdate& update);

  // The values of the keys `prefix` followed by 1 to `last` (the number's
  // decimal text, as a loop over them names each key) that `section` of
  // `file` holds, in the order of their numbers, each cut to
  // `buffer_size` - 1 characters as a read of the key cuts it. A key the
  // section lacks is left out. One pass over the section, however large
  // `last` is.
  static std::vector<std::pair<int32_t, std::string>> NumberedValues(
      const platform::IniSnapshot& file, std::string_view section, std::string_view prefix,
      int32_t last, int32_t buffer_size);

  // Splits `strLine` at the character whose code is `iSeperator`, skipping
  // empty pieces, and stores the pieces at indices 0, 1, ... of
  // `strLineValues` (growing it when needed). Returns their number, 0 (the
  // array untouched) when there is none, -1 on failure.
  int16_t FillSingleLineValues(std::vector<std::string>& strLineValues, std::string_view strLine,
                               int16_t iSeperator);

  // Clears `oBox` and adds the pieces of the line; returns their number. A
  // line without pieces gives 0 and leaves the list untouched; -1 on failure.
  int16_t FillBoxWithLineValues(ListTarget& oBox, std::string_view strLineValue,
                                int16_t iSeperator);

  // Adds the non-empty values of the keys "1" to lNumLines of `strSection`
  // to `oBox`, in order, without clearing it. Returns their number, -1 on
  // failure.
  int32_t FillBoxWithMultiLineValues(ListTarget& oBox, std::string_view strSection,
                                     int32_t lNumLines);

 private:
  std::string FilePath();
};

}  // namespace common
