// TTransactionInfo: the result of an add-in transaction as its caller reads
// it. The caller creates it and hands it to a hook, which clears and fills
// it; every property is a plain stored value, empty, 0 or False until set.
// The names, misspellings included, are those of the public interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/member_table.h"

namespace ccaddin {

enum TRANSINFO_RESPONSECODE : int32_t {
  TRANSINFO_RC_NONE = 0,
  TRANSINFO_RC_AUTHORISED = 1,
  TRANSINFO_RC_DECLINED = 2,
  TRANSINFO_RC_CANCELLED = 3,
  TRANSINFO_RC_REFERRED = 4,
};

enum TRANSINFO_CUSTOMERVERIFICATION : int32_t {
  TRANSINFO_CV_NONE = 0,
  TRANSINFO_CV_PIN = 1,
  TRANSINFO_CV_SIGNATURE = 2,
  TRANSINFO_CV_PINANDSIGNATURE = 3,
};

enum TRANSINFO_DATAENTRYMETHOD : int32_t {
  TRANSINFO_DE_NONE = 0,
  TRANSINFO_DE_KEYED = 1,
  TRANSINFO_DE_SWIPED = 2,
  TRANSINFO_DE_CHIP = 3,
  TRANSINFO_DE_TAPPED = 4,
};

enum TRANSINFO_CARDCLASS : int32_t {
  TRANSINFO_CC_CREDITDEBIT = 0,
  TRANSINFO_CC_FUEL = 1,
};

class TTransactionInfo {
 public:
  std::string strAuthorisationCode;
  // The payment client's transaction reference number.
  int32_t lTransactionRefNo = 0;
  TRANSINFO_RESPONSECODE lResponseCode = TRANSINFO_RC_NONE;
  std::string strPanFirst6Digits;
  std::string strPanLast4Digits;
  std::string strSchemeName;
  std::string strEmvAppicationLabel;
  std::string strEmvAppicationId;
  std::string strMerchantNo;
  std::string strTerminalId;
  std::string strCurrencyCode;
  TRANSINFO_CUSTOMERVERIFICATION lCustomerVerification = TRANSINFO_CV_NONE;
  // Cashback in minor units.
  int32_t lCashbackAmount = 0;
  TRANSINFO_DATAENTRYMETHOD lDataEntryMethod = TRANSINFO_DE_NONE;
  TRANSINFO_CARDCLASS lCardClass = TRANSINFO_CC_CREDITDEBIT;
  bool bFuelBunkerCard = false;
  bool bPrintFuelBunkerTotal = false;
  // Odometer reading and vehicle registration entered for a fuel card.
  int32_t lCustomerMileage = 0;
  std::string strCustomerRegNo;
  std::string strCustomerReceipt;
  // The card token returned by the payment switch.
  std::string strToken;
  std::string strFuelProducts;

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TTransactionInfo>& Members();
};

}  // namespace ccaddin
