// TTillInformation: the merchant, till, store and receipt details that a
// caller hands to every hook. The add-in prints them in receipt and report
// headers and puts the store and till numbers into receipt file names; it
// only reads them. Every property is a plain text, empty until set.
#pragma once

#include <string>

#include "platform/automation/member_table.h"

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

  // The merchant address the PIN pad is sent: the address lines that are
  // not empty, in order, joined with ":".
  std::string JoinedAddress() const {
    std::string address;
    for (const std::string* line : {&strAddressLine1, &strAddressLine2, &strAddressLine3}) {
      if (line->empty()) continue;
      if (!address.empty()) address += ':';
      address += *line;
    }
    return address;
  }

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TTillInformation>& Members();
};

}  // namespace ccaddin
