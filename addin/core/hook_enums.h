// The enumerations of the hooks' arguments.
#pragma once

#include <cstdint>

namespace ccaddin {

// Values are explicit. MRV_TT_SALE (0) is the reset value of lTransactionType.
enum MERVASCO_TRANSACTIONTYPE : int32_t {
  MRV_TT_SALE = 0,
  MRV_TT_REFUND = 1,
  MRV_TT_PREAUTH = 2,
  MRV_TT_FINALAUTH = 3,
};

// MRV_TM_CUSTOMERNOTPRESENT (1) is the reset value of lTransactionMode.
enum MERVASCO_TRANSACTIONMODE : int32_t {
  MRV_TM_CUSTOMERPRESENT = 0,
  MRV_TM_CUSTOMERNOTPRESENT = 1,
  MRV_TM_CONTINUOUSAUTHORITY = 2,
  MRV_TM_ECOMMERCE = 3,
};

enum REPORTHOOK_REPORTTYPE : int32_t {
  REPORTHOOK_RT_ZREPORT = 0,
  REPORTHOOK_RT_XREPORT = 1,
};

}  // namespace ccaddin
