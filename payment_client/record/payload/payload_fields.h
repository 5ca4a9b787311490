// Pieces that several switch layouts of TQVPayLoadPacket share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/record/trans_info.h"

namespace qvclient::PayloadFields {

// The record's date, or today's local date "YYYYMMDD" when it is empty.
std::string DateOrToday(const std::string& strDate);
// The record's time, or the current local time "HHMMSS" when it is empty.
std::string TimeOrNow(const std::string& strTime);

// The current local date and time "YYYYMMDDHHMMSS", from one reading of the
// clock.
std::string LocalDateTimeNow();

// Fields 0 to 6 that the authorisation, save and fuel requests open with:
// date, time, transaction type (cancel-aware), entry method, mode,
// force-online and currency code.
void FillTransactionHead(const QVClientTransInfo& oTxInfo, std::vector<std::string>& fields);

// Fields 7 to 13 of the authorisation and save requests: the conversion
// currency and rate, the amounts and the conversion status.
void FillAmounts(const QVClientTransInfo& oTxInfo, std::vector<std::string>& fields);

// Which card fields a request carries for one entry method.
struct CardFields {
  bool pan, start_date, expiry_date, issue_no, track2;
};

// A card number that holds ":" was protected before ("<key index>:...")
// and is stored as it is.
bool IsProtectedCardNumber(const std::string& strPAN);

// The decimal text of a number, "0" included.
std::string DecimalText(int32_t lValue);

// A start date of "0000" from the switch means none.
std::string StartDateFromSwitch(const std::string& strField);
// An available offline spend of "-1" from the switch means none.
std::string OfflineSpendFromSwitch(const std::string& strField);
// Numbers from the switch: 0 when the text is not a number.
int32_t NumberFromSwitch(std::string_view strField);

// Joins `fields` into one comma-separated record; `strPacket` changes only
// on success. False when the record cannot be built, with the reason in
// `why` when given.
bool JoinRecord(std::vector<std::string>& fields, std::string& strPacket,
                std::string* why = nullptr);

// The sum of the record's cash, sale and gratuity amounts (text that is not
// a number counts 0); empty when the sum overflows 32 bits.
std::optional<int32_t> TotalAmount(const QVClientTransInfo& oTxInfo);

// The value of a field of `fields` that the sender may have left out: null
// when the record ends before it.
const std::string* FieldIfPresent(const std::vector<std::string>& fields, size_t index);

}  // namespace qvclient::PayloadFields
