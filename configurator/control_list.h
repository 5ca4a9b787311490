// A drop-down list of the form model as a list that the list-filling
// helpers of common/ fill (CommParms and the like).
#pragma once

#include <string>

#include "common/list_target.h"
#include "platform/forms/form.h"

namespace mervascoconfig {

class ControlList final : public common::ListTarget {
 public:
  explicit ControlList(platform::forms::Control& list) : list_(list) {}
  void Clear() override { list_.Clear(); }
  void AddItem(const std::string& item) override { list_.AddItem(item); }

 private:
  platform::forms::Control& list_;
};

}  // namespace mervascoconfig
