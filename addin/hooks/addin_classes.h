// The add-in's classes that a caller creates late bound by ProgID,
// "MervascoCcAddin." followed by the class name, in any letter case.
#pragma once

#include "platform/automation/class_registry.h"

namespace ccaddin {

inline constexpr char kProgIdPrefix[] = "MervascoCcAddin.";

// The registry of the add-in's creatable classes, filled on first use.
const platform::automation::ClassRegistry& AddinClasses();

}  // namespace ccaddin
