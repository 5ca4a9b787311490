// TQvFuelProductMap: the pairs of the system's own fuel product codes and a
// till's codes for the same products (external codes), read from the
// optional "FuelProductMap.ini":
//   [MAPPING]
//   Count=<number of numbered keys>
//   1=<own code>,<external code>     further fields are ignored
// Lookups go both ways, in key order, comparing codes exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

class TQvFuelProductMap {
 public:
  static constexpr std::string_view kClassName = "TQvFuelProductMap";
  static constexpr std::string_view kFileName = "FuelProductMap.ini";
  static constexpr std::string_view kSection = "MAPPING";
  static constexpr std::string_view kCountKey = "Count";
  static constexpr int32_t kValueBufferSize = 10000;

  // Reads the file in `strFolder` (with or without its trailing separator).
  // A missing file, section or key, or a value without both codes, gives
  // fewer or no mappings and still 0; 1 only on an unexpected failure.
  int32_t ReadConfiguration(const std::string& strFolder);
  // The own code mapped to an external code; empty when none is.
  std::string GetMapping(const std::string& strExternalCode) const;
  // The external code mapped to an own code; empty when none is.
  std::string GetThirdPartyProductCode(const std::string& strOwnCode) const;

  int32_t lMappingCount() const { return static_cast<int32_t>(mappings_.size()); }
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

 private:
  struct Mapping {
    std::string strOwnCode;
    std::string strExternalCode;
  };

  std::vector<Mapping> mappings_;
  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
