/*
 * Asks the view's window, if one is set, for top-most when bAlwaysOnTop is on.
 */
#include "addin/window/addin_form.h"

#include "addin/settings/settings_copies.h"

namespace ccaddin {

void AddinForm::MakeTopMostWhenAlwaysOnTop() {
  if (CreditCardCommon::Settings().bAlwaysOnTop && window_ != nullptr) window_->MakeTopMost();
}

}  // namespace ccaddin
