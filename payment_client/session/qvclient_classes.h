// The classes of libQvClient.so that a caller creates late bound by ProgID,
// "QVClient2." followed by the class name.
#pragma once

#include "platform/automation/class_registry.h"

namespace qvclient {

// The registry of the library's creatable classes, filled on first use.
const platform::automation::ClassRegistry& QvClientClasses();

}  // namespace qvclient
