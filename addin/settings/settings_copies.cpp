/*
 * Fills the process's single settings record from the registry object. One X-macro list generates
 * the member-wise copy and a build-time count check. After the bulk copy, CopyFrom overrides,
 * clamps or decodes a few of the copied values.
 */
#include "addin/settings/settings_copies.h"

#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/text_operations.h"

namespace ccaddin {
namespace {

constexpr int32_t kLastStartupPosition = 5;

#define CCADDIN_SETTINGS_COPY_COUNT(type, name, reset) +1
// Each list entry expands to +1, so adding an entry without raising kCount stops the build.
static_assert(0 CCADDIN_SETTINGS_COPIES(CCADDIN_SETTINGS_COPY_COUNT) == AddinSettings::kCount);
#undef CCADDIN_SETTINGS_COPY_COUNT

}  // namespace

void AddinSettings::Reset() {
  *this = AddinSettings{};
}

void AddinSettings::CopyFrom(const TCcAddinRegistry& registry) {
#define CCADDIN_SETTINGS_COPY(type, name, reset) name = registry.name;
  CCADDIN_SETTINGS_COPIES(CCADDIN_SETTINGS_COPY)
#undef CCADDIN_SETTINGS_COPY
  bCustomerReceiptFirstIfPinVerified =
      registry.bCustomerReceiptFirstIfPinVerified && registry.bAutoAcceptOnPinVerification;
  // This comes after the bulk copy, so these forced values win over the copied ones.
  if (bE2EEEnabled) {
    bCardEnquiry = true;
    bExternalSwipe = true;
  }
  if (lCardWaitTimeout <= 0) lCardWaitTimeout = kDefaultCardWaitTimeout;
  if (lStartupPosition < 0 || lStartupPosition > kLastStartupPosition) lStartupPosition = 0;
  strPrintNormalControl = CreditCardCommon::HexToCharString(registry.strPrintNormalControl);
  strPrintBoldControl = CreditCardCommon::HexToCharString(registry.strPrintBoldControl);
}

namespace CreditCardCommon {

AddinSettings& Settings() {
  static AddinSettings settings;
  return settings;
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
