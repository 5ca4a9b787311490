/*
 * Splits a status payload into CSV values inside common::Guard. The tests show that Guard turns a
 * thrown conversion failure into result 1, code 30000 and a "Class.Method() Failed - " text.
 */
#include "payment_client/link/status_msg_pkt.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "payment_client/link/strict_number.h"

namespace qvclient {

int32_t TQVClientStatusMsgPkt::BreakOutPacket(const std::string& strPacket) {
  return common::Guard(kClassName, "BreakOutPacket", error_code_, error_message_, int32_t{1}, [&] {
    status_message_.clear();
    status_code_ = 0;
    common::CSVRecord csv;
    std::vector<std::string> fields;
    int16_t count = 0;
    csv.BreakOutFields(fields, count, strPacket);  // only the number of values decides
    if (count < 2) {
      error_code_ = kFieldCountCode;
      error_message_ = kFieldCountText;
      return int32_t{1};
    }
    // The text is set before the code is converted, so a code that fails leaves the text in place
    // and the code at 0.
    status_message_ = fields[0];
    status_code_ = StrictCLng(fields[1]);
    return int32_t{0};
  });
}

}  // namespace qvclient
