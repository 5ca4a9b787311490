/*
 * Loads the fuel brands from their list file and answers lookups by position and by exact name.
 * Both lookups read only what the last ReadConfiguration stored.
 */
#include "configurator/fuel_info.h"

#include "common/failure.h"
#include "configurator/list_file.h"

namespace mervascoconfig {

int16_t TFuelInfo::ReadConfiguration(const std::string& strFolder) {
  // Cleared before the try, so a second read replaces the brands and never appends to them.
  brands_.clear();
  try {
    // The 2 is the field count, matching the two fields the lambda reads.
    ReadListFile(strFolder, kFileName, 2, [this](const std::vector<std::string>& fields) {
      brands_.push_back({fields[0], fields[1]});
    });
    return 0;
  } catch (...) {
    strErrorMessage =
        common::FailureText(kClassName, "ReadConfiguration", common::CurrentExceptionDescription());
    return 1;
  }
}

std::string TFuelInfo::GetFuelName(int32_t lIndex) const {
  if (lIndex < 0 || lIndex >= lFuelInfoCount()) return std::string();
  return brands_[static_cast<size_t>(lIndex)].name;
}

std::string TFuelInfo::GetTravokeAppPrefix(const std::string& strFuelName) const {
  for (const Brand& brand : brands_) {
    if (brand.name == strFuelName) return brand.prefix;
  }
  return std::string();
}

}  // namespace mervascoconfig
