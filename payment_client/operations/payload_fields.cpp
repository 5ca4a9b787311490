/*
 * Shared helpers that the request classes use to build payloads and read answers. They check
 * whether text can go into an unquoted joined payload, report a refusal, split an answer with
 * CSVRecord, and build a CSV record. Each of them returns 0 or 1, and on failure it writes the
 * caller's own error code and message.
 */
#include "payment_client/operations/payload_fields.h"

#include "common/csv_record.h"
#include "common/failure.h"

namespace qvclient {

bool JoinableUnquoted(std::string_view text) {
  return text.find_first_of(",\"\r\n") == std::string_view::npos;
}

int32_t RefuseUnquoted(std::string_view class_name, std::string_view method, std::string_view what,
                       int32_t& lErrorCode, std::string& strErrorMessage) {
  // The generic failure code, given as 30000 in the header, is used whatever the class or field.
  lErrorCode = common::kUnexpectedFailureCode;
  strErrorMessage = std::string(class_name) + "." + std::string(method) + "() Failed - " +
                    std::string(what) + " holds a character that cannot be sent";
  return 1;
}

int32_t SplitAnswer(const std::string& payload, int16_t min_fields, const AnswerErrors& errors,
                    std::vector<std::string>& fields, int32_t& lErrorCode,
                    std::string& strErrorMessage) {
  int16_t count = 0;
  common::CSVRecord record;
  if (record.BreakOutFields(fields, count, payload) != 0) {
    lErrorCode = errors.split_code;
    strErrorMessage.assign(errors.split_text);
    return 1;
  }
  // More fields than min_fields is not an error; the callers read only the leading ones they need.
  if (count < min_fields) {
    lErrorCode = errors.count_code;
    strErrorMessage.assign(errors.count_text);
    return 1;
  }
  return 0;
}

// Fields are taken by value so that callers can pass a braced list directly. The count handed to
// BuildPacket is the list's size narrowed to int16_t.
int32_t BuildRecord(std::vector<std::string> fields, int32_t build_code,
                    std::string_view build_text, std::string& payload, int32_t& lErrorCode,
                    std::string& strErrorMessage) {
  common::CSVRecord record;
  if (record.BuildPacket(fields, static_cast<int16_t>(fields.size()), payload) != 0) {
    lErrorCode = build_code;
    strErrorMessage.assign(build_text);
    return 1;
  }
  return 0;
}

}  // namespace qvclient
