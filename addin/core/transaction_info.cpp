/*
 * Builds, once, the static table that gives late-bound callers each TTransactionInfo field by its
 * name and a fixed dispatch id.
 */
#include "addin/core/transaction_info.h"

namespace ccaddin {

const platform::automation::MemberTable<TTransactionInfo>& TTransactionInfo::Members() {
  using namespace platform::automation;
  using C = TTransactionInfo;
  // As a function-local static, the table is built on the first call and the same reference is
  // returned after that. The ids do not follow the order of the fields (lCardClass has 0x68030023,
  // placed between 0x68030011 and 0x68030022), so each id belongs to its property by name, not by
  // position. They are the published ids from the header, so each must stay paired with its
  // property.
  static const MemberTable<C> table = {
      Property<&C::strAuthorisationCode>("strAuthorisationCode").WithId(0x6803001E),
      Property<&C::lTransactionRefNo>("lTransactionRefNo").WithId(0x6803001D),
      Property<&C::lResponseCode>("lResponseCode").WithId(0x6803001C),
      Property<&C::strPanFirst6Digits>("strPanFirst6Digits").WithId(0x6803001B),
      Property<&C::strPanLast4Digits>("strPanLast4Digits").WithId(0x6803001A),
      Property<&C::strSchemeName>("strSchemeName").WithId(0x68030019),
      Property<&C::strEmvAppicationLabel>("strEmvAppicationLabel").WithId(0x68030018),
      Property<&C::strEmvAppicationId>("strEmvAppicationId").WithId(0x68030017),
      Property<&C::strMerchantNo>("strMerchantNo").WithId(0x68030016),
      Property<&C::strTerminalId>("strTerminalId").WithId(0x68030015),
      Property<&C::strCurrencyCode>("strCurrencyCode").WithId(0x68030014),
      Property<&C::lCustomerVerification>("lCustomerVerification").WithId(0x68030013),
      Property<&C::lCashbackAmount>("lCashbackAmount").WithId(0x68030012),
      Property<&C::lDataEntryMethod>("lDataEntryMethod").WithId(0x68030011),
      Property<&C::lCardClass>("lCardClass").WithId(0x68030023),
      Property<&C::bFuelBunkerCard>("bFuelBunkerCard").WithId(0x68030022),
      Property<&C::bPrintFuelBunkerTotal>("bPrintFuelBunkerTotal").WithId(0x68030021),
      Property<&C::lCustomerMileage>("lCustomerMileage").WithId(0x68030020),
      Property<&C::strCustomerRegNo>("strCustomerRegNo").WithId(0x6803001F),
      Property<&C::strCustomerReceipt>("strCustomerReceipt").WithId(0x68030024),
      Property<&C::strToken>("strToken").WithId(0x68030025),
      Property<&C::strFuelProducts>("strFuelProducts").WithId(0x68030026),
  };
  return table;
}

}  // namespace ccaddin
