// The layout that the configurator's two list files share: section GENERAL
// with "Count" and the records "1" to Count, each one comma-separated line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

// Reads `file_name` in `folder` ("/" appended when it ends in no separator)
// from one parse of the file, values cut at 2048 - 1 characters, and hands
// each record of at least `min_fields` fields to `record`, in the order of
// its key. Count is converted strictly: a missing file or key, or a text
// that is not a number, throws common::RuntimeFailure with kRuntimeTypeMismatch,
// a number beyond 32 bits kRuntimeOverflow; a Count below 1 reads no record. Only
// the keys 1 to Count that the section holds are visited; an empty one is
// skipped. A record that cannot be split throws, after the records before
// it were handed over.
void ReadListFile(const std::string& folder, std::string_view file_name, int16_t min_fields,
                  const std::function<void(const std::vector<std::string>& fields)>& record);

}  // namespace mervascoconfig
