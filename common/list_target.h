// A list that can be emptied and filled one text at a time: a list box or
// combo box of a window, or a recording list in a test.
#pragma once

#include <string>

namespace common {

class ListTarget {
 public:
  virtual ~ListTarget() = default;
  virtual void Clear() = 0;
  virtual void AddItem(const std::string& item) = 0;
};

}  // namespace common
