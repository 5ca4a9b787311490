// TFuelInfo: the fuel brands of "fuelinfo.ini" that the wizard offers, each
// with the prefix of the TMS application name of its fuel edition.
//
//   [GENERAL]
//   Count=2
//   1=Maxol,MX
//   2="Top, Oil",TP
//
// Field 0 is the brand's name, field 1 its prefix; a record of fewer than
// two fields is skipped, further fields are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

class TFuelInfo {
 public:
  static constexpr std::string_view kFileName = "fuelinfo.ini";
  static constexpr std::string_view kClassName = "TFuelInfo";

  // The text of the last failure.
  std::string strErrorMessage;

  // Reads the file in `strFolder` afresh. 0 after reading; 1 after a
  // failure (no file, no Count or one that is not a Long, a record that
  // cannot be split), with strErrorMessage "TFuelInfo.ReadConfiguration()
  // Failed - " and the description; the records read before it stay.
  int16_t ReadConfiguration(const std::string& strFolder);

  // The number of brands held.
  int32_t lFuelInfoCount() const { return static_cast<int32_t>(brands_.size()); }
  // The name of brand `lIndex` (from 0); "" for an index outside the list.
  std::string GetFuelName(int32_t lIndex) const;
  // The prefix of the first brand named exactly `strFuelName` (case
  // counts); "" when none is. The configurator's TMS call composes the fuel
  // application's name with it.
  std::string GetTravokeAppPrefix(const std::string& strFuelName) const;

 private:
  struct Brand {
    std::string name;
    std::string prefix;
  };
  std::vector<Brand> brands_;
};

}  // namespace mervascoconfig
