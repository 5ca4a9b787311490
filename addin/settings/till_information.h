// TTillInformation: the merchant, till, store and receipt details that a
// caller hands to every hook. The add-in prints them in receipt and report
// headers and puts the store and till numbers into receipt file names; it
// only reads them. Every property is a plain text, empty until set.
#pragma once

#include <string>

namespace ccaddin {

class TTillInformation {
 public:
  std::string strMerchantName;
  std::string strAddressLine1;
  std::string strAddressLine2;
  // Town, state and postcode for the retail host.
  std::string strAddressLine3;
  std::string strSitePhoneNumber;
  std::string strTillNumber;
  std::string strStoreNumber;
  // The till's receipt number for this sale.
  std::string strReceiptNumber;
};

}  // namespace ccaddin
