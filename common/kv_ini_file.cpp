/*
 * Wraps one INI file named by a folder and a file name, passing each read and write to the
 * platform INI functions with the path from FilePath. Each operation runs its work through
 * OrOnFailure, giving the value to return on failure. FillBoxWithLineValues builds on
 * FillSingleLineValues, and FillBoxWithMultiLineValues reads numbered keys one at a time through
 * GetINIString.
 */
#include "common/kv_ini_file.h"

#include <algorithm>
#include <limits>

#include "common/failure.h"
#include "platform/path.h"

namespace common {

std::string TKvIniFile::FilePath() {
  // The result is stored back in strIniFileDir, so the folder keeps its separator after the first
  // read or write.
  strIniFileDir = platform::AddTrailingSeparator(strIniFileDir, '\\');
  return strIniFileDir + strIniFileName;
}

std::string TKvIniFile::GetINIString(std::string_view section, std::string_view szItem,
                                     std::string_view szDefault, int32_t bufferSize) {
  return OrOnFailure(std::string(), [&] {
    return platform::GetProfileString(section, szItem, szDefault, bufferSize, FilePath());
  });
}

std::string TKvIniFile::GetINIString(std::string_view section, std::string_view szItem,
                                     std::string_view szDefault) {
  return GetINIString(section, szItem, szDefault, kDefaultBufferSize);
}

platform::IniSnapshot TKvIniFile::GetINISnapshot() {
  return OrOnFailure(platform::IniSnapshot(),
                     [&] { return platform::IniSnapshot::Read(FilePath()); });
}

int16_t TKvIniFile::SetINIString(std::string_view section, std::string_view stItem,
                                 std::string_view stNewValue) {
  return OrOnFailure(int16_t{0}, [&] {
    return static_cast<int16_t>(
        platform::WriteProfileString(section, stItem, stNewValue, FilePath()).ok());
  });
}

int16_t TKvIniFile::UpdateINI(const platform::IniUpdate& update) {
  return OrOnFailure(int16_t{0}, [&] {
    return static_cast<int16_t>(platform::UpdateProfile(FilePath(), update).ok());
  });
}

int16_t TKvIniFile::FillSingleLineValues(std::vector<std::string>& strLineValues,
                                         std::string_view strLine, int16_t iSeperator) {
  // Codes outside 0 to 255 name no character; going through unsigned char maps 128 to 255 onto the
  // matching byte.
  if (iSeperator < 0 || iSeperator > 255) return -1;  // no character has that code
  const char separator = static_cast<char>(static_cast<unsigned char>(iSeperator));
  return OrOnFailure(int16_t{-1}, [&]() -> int16_t {
    std::size_t count = 0;
    std::size_t start = 0;
    // Using <= lets a piece running to the end of the line be taken; afterwards start is size + 1
    // and the loop ends. With ',' (44), "a,,b," gives "a" and "b" and returns 2.
    while (start <= strLine.size()) {
      std::size_t end = strLine.find(separator, start);
      if (end == std::string_view::npos) end = strLine.size();
      if (end > start) {
        // Stops at 32767 pieces so the count fits the int16_t result; entries already stored stay.
        if (count == static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) return -1;
        if (count < strLineValues.size()) {
          strLineValues[count].assign(strLine.substr(start, end - start));
        } else {
          strLineValues.emplace_back(strLine.substr(start, end - start));
        }
        ++count;
      }
      start = end + 1;
    }
    return static_cast<int16_t>(count);
  });
}

int16_t TKvIniFile::FillBoxWithLineValues(ListTarget& oBox, std::string_view strLineValue,
                                          int16_t iSeperator) {
  std::vector<std::string> pieces;
  const int16_t count = FillSingleLineValues(pieces, strLineValue, iSeperator);
  // Returning before Clear leaves the list untouched when the line has no pieces or splitting
  // failed.
  if (count <= 0) return count;
  return OrOnFailure(int16_t{-1}, [&] {
    oBox.Clear();
    for (int16_t i = 0; i < count; ++i) oBox.AddItem(pieces[static_cast<std::size_t>(i)]);
    return count;
  });
}

std::vector<std::pair<int32_t, std::string>> TKvIniFile::NumberedValues(
    const platform::IniSnapshot& file, std::string_view section, std::string_view prefix,
    int32_t last, int32_t buffer_size) {
  std::vector<std::pair<int32_t, std::string>> values;
  if (last < 1) return values;
  const size_t kept = buffer_size > 1 ? static_cast<size_t>(buffer_size - 1) : 0;
  for (auto& [key, value] : file.GetSection(section)) {
    if (key.size() <= prefix.size() ||
        !platform::EqualsNoCase(key.substr(0, prefix.size()), prefix))
      continue;
    const std::string_view digits = std::string_view(key).substr(prefix.size());
    // The size check above makes digits non-empty; a leading zero, as in "Line07", skips the key.
    if (digits.front() == '0') continue;  // not how a number is written
    int64_t number = 0;
    for (const char c : digits) {
      // A non-digit forces the number past last, and the break once it exceeds last keeps the
      // int64_t from overflowing; with prefix "Line" and last 12, "Line7" is kept while "Line13"
      // and "Line1x" are dropped.
      number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : int64_t{last} + 1;
      if (number > last) break;
    }
    if (number > last) continue;
    if (value.size() > kept) value.resize(kept);
    values.emplace_back(static_cast<int32_t>(number), std::move(value));
  }
  std::sort(values.begin(), values.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return values;
}

int32_t TKvIniFile::FillBoxWithMultiLineValues(ListTarget& oBox, std::string_view strSection,
                                               int32_t lNumLines) {
  return OrOnFailure(int32_t{-1}, [&] {
    int32_t added = 0;
    for (int32_t n = 1; n <= lNumLines; ++n) {
      std::string value = GetINIString(strSection, std::to_string(n), "", kMultiLineBufferSize);
      // A missing key yields the empty default, so gaps in the numbering are skipped rather than
      // added.
      if (value.empty()) continue;
      oBox.AddItem(value);
      ++added;
    }
    return added;
  });
}

}  // namespace common
