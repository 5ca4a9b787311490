// TQVCLientChipFuelRequirement: asks the PIN entry device for the fuel
// restrictions on the chip of the Allstar card it holds, and keeps the
// answer's seven fields. The request is a bare "FC" header sent over the
// PIN-pad link through the connection controller; it makes one attempt and
// does not look at the login or offline state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVCLientChipFuelRequirement {
 public:
  static constexpr std::string_view kClassName = "QVClientChipFuelRequriement";
  static constexpr int32_t kFuelRequirementPacketType = 68;  // "FC"
  // The setting lTallomaxGeneralTimeout.
  static constexpr int32_t kTimeoutIndex = 21;
  static constexpr std::size_t kAnswerFields = 7;

  static constexpr int32_t kFieldCountCode = 30270;
  static constexpr std::string_view kFieldCountText =
      "Invalid number of fields in chip fuel requirement response packet";
  static constexpr std::string_view kProductLogText = "PRODUCT=";

  // 0 with the answer in the properties; 1 with the error set and logged.
  int16_t FuelRequirement();

  // Answer field 1: prompt and validation masks, 4 hexadecimal characters.
  const std::string& strValidationData() const { return validation_data_; }
  // Answer field 2 is exactly "C".
  bool bCommercialFuel() const { return commercial_fuel_; }
  const std::string& strRegistration() const { return registration_; }
  const std::string& strSupplementaryId() const { return supplementary_id_; }
  // Answer field 5: days and hours, 8 hexadecimal characters.
  const std::string& strDateTimeRestriction() const { return date_time_restriction_; }
  // Answer field 6: 3-character product codes one after the other.
  const std::string& strAllowedProducts() const { return allowed_products_; }
  // Answer field 7; 0 when it is not a number.
  int32_t lMaxFillVolume() const { return max_fill_volume_; }
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

 private:
  int16_t Exchange();
  // Fills the properties from the answer's fields.
  int16_t BreakPayLoad(const std::string& strPayLoad);

  std::string validation_data_;
  bool commercial_fuel_ = false;
  std::string registration_;
  std::string supplementary_id_;
  std::string date_time_restriction_;
  std::string allowed_products_;
  int32_t max_fill_volume_ = 0;
  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace qvclient
