/*
 * Keeps a ChoiceList's items and chosen index. Clear, SetListIndex and SelectText keep index_
 * either -1 or a valid position, and AddItem leaves the choice unchanged.
 */
#include "common/choice_list.h"

#include <algorithm>

namespace common {

void ChoiceList::Clear() {
  items_.clear();
  index_ = -1;
}

void ChoiceList::AddItem(const std::string& item) {
  items_.push_back(item);
}

void ChoiceList::SetListIndex(int index) {
  index_ = (index >= 0 && static_cast<size_t>(index) < items_.size()) ? index : -1;
}

std::string ChoiceList::Text() const {
  return index_ < 0 ? std::string() : items_[index_];
}

bool ChoiceList::SelectText(std::string_view text) {
  auto it = std::find(items_.begin(), items_.end(), text);
  if (it == items_.end()) return false;
  index_ = static_cast<int>(it - items_.begin());
  return true;
}

}  // namespace common
