/*
 * Builds, on first call, the one table that exposes each TTillInformation text field as a named
 * late-bound property with a fixed dispatch id. Every later call returns that same function-local
 * static table. The ids descend by one in declaration order.
 */
#include "addin/settings/till_information.h"

namespace ccaddin {

const platform::automation::MemberTable<TTillInformation>& TTillInformation::Members() {
  using namespace platform::automation;
  using C = TTillInformation;
  static const MemberTable<C> table = {
      Property<&C::strMerchantName>("strMerchantName").WithId(0x6803000F),
      Property<&C::strAddressLine1>("strAddressLine1").WithId(0x6803000E),
      Property<&C::strAddressLine2>("strAddressLine2").WithId(0x6803000D),
      Property<&C::strAddressLine3>("strAddressLine3").WithId(0x6803000C),
      Property<&C::strSitePhoneNumber>("strSitePhoneNumber").WithId(0x6803000B),
      Property<&C::strTillNumber>("strTillNumber").WithId(0x6803000A),
      Property<&C::strStoreNumber>("strStoreNumber").WithId(0x68030009),
      Property<&C::strReceiptNumber>("strReceiptNumber").WithId(0x68030008),
  };
  return table;
}

}  // namespace ccaddin
