// TDateTime: the current date and time in GMT, for the login request.
#pragma once

#include <cstdint>
#include <string>

#include "payment_client/link/qv_date.h"

namespace qvclient {

class TDateTime {
 public:
  // The UTC date and the time "HHMMSS", from the system clock (which keeps
  // UTC, so summer time needs no correction). 0 success, 1 failure.
  int32_t GetGmtDateTime(QvDate& dtGmtDate, std::string& strGmtTime);
};

}  // namespace qvclient
