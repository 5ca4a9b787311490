/*
 * Reads the wall clock, drops the fraction of a second, splits the result into a day count and the
 * time since that day's midnight, and gives back the date and a six-digit HHMMSS text; any
 * exception on the way returns 1 with the outputs possibly unset.
 */
#include "payment_client/link/gmt_date_time.h"

#include <chrono>
#include <cstdio>

#include "platform/clock.h"

namespace qvclient {

int32_t TDateTime::GetGmtDateTime(QvDate& dtGmtDate, std::string& strGmtTime) {
  try {
    using namespace std::chrono;
    const auto now = time_point_cast<seconds>(platform::GetClock().WallNow());
    const auto day = floor<days>(now);
    const hh_mm_ss<seconds> time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    dtGmtDate = QvDate::FromDays(day);
    strGmtTime = text;
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace qvclient
