// The state of a drop-down list in a window's toolkit-free logic: its items
// and which one is chosen. It is a ListTarget, so the list-filling helpers
// fill it as they would fill a combo box; the Qt view mirrors it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/list_target.h"

namespace common {

class ChoiceList final : public ListTarget {
 public:
  // Empties the list; nothing is chosen.
  void Clear() override;
  void AddItem(const std::string& item) override;

  const std::vector<std::string>& Items() const { return items_; }
  // The chosen item's index, -1 when nothing is chosen.
  int ListIndex() const { return index_; }
  // Chooses an item; an index outside the list chooses nothing.
  void SetListIndex(int index);
  // The chosen item's text; empty when nothing is chosen.
  std::string Text() const;
  // Chooses the first item equal to `text` (exact comparison). A text that
  // names no item changes nothing and gives false.
  bool SelectText(std::string_view text);

 private:
  std::vector<std::string> items_;
  int index_ = -1;
};

}  // namespace common
