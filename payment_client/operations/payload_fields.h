// Pieces that the request classes share in building their payloads and
// reading their answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

// The letter of a value of a table; a value outside it is sent as an empty
// field.
template <size_t N>
std::string Letter(const char* const (&letters)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? letters[value] : "";
}

// False for a text that would shift the fields (a comma or a quote) or break
// the framing (CR or LF) of a payload whose fields are joined with ","
// without quoting.
bool JoinableUnquoted(std::string_view text);

// The refusal of such an argument: 30000 "<class_name>.<method>() Failed -
// <what> holds a character that cannot be sent"; returns 1.
int32_t RefuseUnquoted(std::string_view class_name, std::string_view method, std::string_view what,
                       int32_t& lErrorCode, std::string& strErrorMessage);

// Splits an answer payload into its CSV fields: 0 with at least min_fields
// of them, else 1 with the split error (also for an empty payload) or the
// field-count error set.
struct AnswerErrors {
  int32_t split_code;
  std::string_view split_text;
  int32_t count_code;
  std::string_view count_text;
};
int32_t SplitAnswer(const std::string& payload, int16_t min_fields, const AnswerErrors& errors,
                    std::vector<std::string>& fields, int32_t& lErrorCode,
                    std::string& strErrorMessage);

// Joins fields into one CSV record (quoting as the record does): 0, or 1
// with the build error set.
int32_t BuildRecord(std::vector<std::string> fields, int32_t build_code,
                    std::string_view build_text, std::string& payload, int32_t& lErrorCode,
                    std::string& strErrorMessage);

}  // namespace qvclient
