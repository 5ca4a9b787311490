// The add-in's settings by number, from the settings table
// (CCADDIN_REGISTRY_SETTINGS): what the configuration run copies, compares
// and writes one setting at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "addin/settings/cc_addin_registry.h"
#include "common/failure.h"

namespace mervascoconfig {

// The number of a setting by its value name; a name the table lacks does
// not compile where it is used in a constant.
constexpr int32_t SettingNumber(std::string_view value_name) {
#define MERVASCOCONFIG_NUMBER_OF(number, name, type, property, rule) \
  if (value_name == name) return number;
  CCADDIN_REGISTRY_SETTINGS(MERVASCOCONFIG_NUMBER_OF)
#undef MERVASCOCONFIG_NUMBER_OF
  throw common::RuntimeFailure("no such setting");
}

// Copies the setting numbered `number` from `from` to `to`.
inline void CopySetting(int32_t number, const ccaddin::TCcAddinRegistry& from,
                        ccaddin::TCcAddinRegistry& to) {
  switch (number) {
#define MERVASCOCONFIG_COPY(number, name, type, property, rule) \
  case number:                                                  \
    to.property = from.property;                                \
    break;
    CCADDIN_REGISTRY_SETTINGS(MERVASCOCONFIG_COPY)
#undef MERVASCOCONFIG_COPY
    default:
      break;
  }
}

// Whether the setting numbered `number` differs between `a` and `b`: texts
// exactly (letter case counts), numbers, flags and the stop bits by value.
inline bool SettingDiffers(int32_t number, const ccaddin::TCcAddinRegistry& a,
                           const ccaddin::TCcAddinRegistry& b) {
  switch (number) {
#define MERVASCOCONFIG_DIFFERS(number, name, type, property, rule) \
  case number:                                                     \
    return a.property != b.property;
    CCADDIN_REGISTRY_SETTINGS(MERVASCOCONFIG_DIFFERS)
#undef MERVASCOCONFIG_DIFFERS
    default:
      return false;
  }
}

}  // namespace mervascoconfig
