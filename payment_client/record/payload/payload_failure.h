// A payload layout's failure (its code and text), and the split of an
// answer that every layout makes: into its fields, or the failure that says
// why not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

struct PayloadFailure {
  int32_t code;
  std::string_view text;
};

// Splits the comma-separated record `strPacket` into `fields`. Nothing when
// it gives `min_fields` fields or more; `split_failed` when it cannot be
// split (an empty record cannot); `too_few` when it has fewer fields.
std::optional<PayloadFailure> SplitPayload(const std::string& strPacket, int16_t min_fields,
                                           PayloadFailure split_failed, PayloadFailure too_few,
                                           std::vector<std::string>& fields);

}  // namespace qvclient
