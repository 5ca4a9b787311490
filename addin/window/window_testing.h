// Test helpers of the add-in's windows: the bAlwaysOnTop setting for a
// scope, and a window that counts the presenter's top-most requests.
#pragma once

#include "addin/settings/settings_copies.h"
#include "addin/window/addin_form.h"

namespace ccaddin::fakes {

class ScopedAlwaysOnTop {
 public:
  explicit ScopedAlwaysOnTop(bool on) : before_(CreditCardCommon::Settings().bAlwaysOnTop) {
    CreditCardCommon::Settings().bAlwaysOnTop = on;
  }
  ~ScopedAlwaysOnTop() { CreditCardCommon::Settings().bAlwaysOnTop = before_; }
  ScopedAlwaysOnTop(const ScopedAlwaysOnTop&) = delete;
  ScopedAlwaysOnTop& operator=(const ScopedAlwaysOnTop&) = delete;

 private:
  bool before_;
};

class CountingWindow final : public AddinWindow {
 public:
  void MakeTopMost() override { ++top_most; }
  int top_most = 0;
};

}  // namespace ccaddin::fakes
