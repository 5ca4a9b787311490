// allstarValidation: the restrictions an Allstar fuel card carries on its
// chip, and the checks of a fuel sale against them. The card enquiry loads
// one object from the PIN entry device's chip fuel requirement and leaves it
// with the connection controller; the authorisation takes it back, runs the
// Validate checks on the sale, and reads the verdict from
// strValidationResults(). The class sends nothing and reads no file; it only
// writes to the log.
//
// Validation data: 4 hexadecimal characters, the prompt mask then the
// validation mask. A set prompt bit means the till asks for that field; a
// set validation bit means the entry must match the card's value. Callers use
// 0x80 for the registration, 0x08 for the supplementary id and 0x40 (prompt
// only) for the odometer reading.
//
// Date/time restriction: 8 hexadecimal characters, 4 bytes: the days of the
// week (0x80 Sunday down to 0x02 Saturday), then the hours 0-7, 8-15 and
// 16-23, the highest bit of each byte being its first hour.
//
// Allowed products: 3-character entries one after the other. An entry "n99"
// allows every code starting with n; an entry whose last two characters read
// as a number that is not a multiple of 10 allows only itself; any other
// entry allows every code starting with its first two characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

class QVClientTransInfo;

class allstarValidation {
 public:
  static constexpr std::string_view kClassName = "AllstarValidation";

  static constexpr int32_t kInvalidValidationDataCode = 30271;
  static constexpr std::string_view kInvalidValidationDataText = "Invalid allstar validation data";
  static constexpr int32_t kInvalidRestrictionCode = 30272;
  static constexpr std::string_view kInvalidDateTimeText = "Invalid allstar date/time restriction";
  static constexpr std::string_view kInvalidProductListText =
      "Invalid allstar allowed product list";
  // Log lines, each followed by the value refused.
  static constexpr std::string_view kValidationDataLogText =
      "Validation Data value length is invalid. Should be 2 hex chars. value=";
  static constexpr std::string_view kDateTimeLogText =
      "DateTime Restriction value length is invalid. Should be 8 hex chars. value=";
  static constexpr std::string_view kProductListLogText =
      "Allowed product value length is invalid. Should be >0 and mod 3=0. value=";
  static constexpr std::string_view kFoundLogText = "Found=";

  // The field bits of the masks that the fuel-card checks ask for.
  static constexpr uint8_t kRegistrationField = 0x80;
  static constexpr uint8_t kOdometerField = 0x40;
  static constexpr uint8_t kSupplementaryIdField = 0x08;

  // The bits of the validation results.
  static constexpr uint8_t kDateTimeFailed = 0x02;
  static constexpr uint8_t kProductsFailed = 0x04;
  static constexpr uint8_t kRegistrationFailed = 0x08;
  static constexpr uint8_t kSupplementaryIdFailed = 0x10;
  static constexpr uint8_t kFillVolumeFailed = 0x20;

  // Loads the chip's restrictions and clears the validation results. 0, or
  // 1 with the error set and the object as it was: 30271 for validation data
  // that is not 4 hexadecimal characters, 30272 for a date/time restriction
  // that is not 8, or for an allowed-product text that is empty or not made
  // of 3-character entries.
  int16_t InitialiseRequirements(const std::string& strValidationData, bool bCommercialFuel,
                                 const std::string& strRegistration,
                                 const std::string& strSupplementaryId,
                                 const std::string& strDateTimeRestriction,
                                 const std::string& strAllowedProducts, int32_t lMaxFillVolume);

  // The checks answer true when the sale passes; a failing check sets its
  // bit in the results, which only InitialiseRequirements clears.
  // Country codes are not restricted on the chip: always true.
  bool ValidateCountryCode(const std::string& strCountryCode);
  // True when there is at least one product and every one of the first
  // `lProductCount` codes is allowed; each code is logged with its answer.
  bool ValidateProductCodes(const std::vector<std::string>& strProductCodes, int32_t lProductCount);
  // Compared without spaces and letter case; a card without one accepts any.
  bool ValidateRegistration(const std::string& strRegistration);
  bool ValidateSupplementaryId(const std::string& strSupplementaryId);
  // The litres of the sale's wet-stock products; a maximum of 0 or less is
  // no limit.
  bool ValidateMaxFillVolume(int32_t lVolume);
  // The sale's local date and time against the day and hour restriction.
  bool ValidateDateTime(std::chrono::local_seconds dtSale);

  bool PromptForField(uint8_t btField) const { return (prompt_mask_ & btField) != 0; }
  bool ValidateField(uint8_t btField) const { return (validation_mask_ & btField) != 0; }
  bool IsProductAllowed(const std::string& strProductCode) const;
  // A code of 3 characters starting "1".
  static bool IsWetStockProduct(const std::string& strProductCode);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  bool bCommercialFuel() const { return commercial_fuel_; }
  // The results as 2 upper-case hexadecimal characters: "00" when every
  // check passed.
  std::string strValidationResults() const;

 private:
  // Splits the allowed-product text into `products`; 1 with the error set
  // when it is empty or not a multiple of 3 characters long.
  int16_t PopulateAllowedProducts(const std::string& strAllowedProducts,
                                  std::vector<std::string>& products);
  int16_t Refuse(int32_t code, std::string_view text, std::string_view log_text,
                 const std::string& value);

  uint8_t prompt_mask_ = 0xFF;
  uint8_t validation_mask_ = 0xFF;
  std::vector<uint8_t> date_time_restriction_;
  bool commercial_fuel_ = false;
  std::string registration_;
  std::string supplementary_id_;
  std::vector<std::string> allowed_products_;
  int32_t max_fill_volume_ = 0;
  uint8_t validation_results_ = 0;
  std::string error_message_;
  int32_t error_code_ = 0;
};

// The digest that ties a stored validation object to its card: a keyed hash
// (under a secret made for this process) of the record's strPAN, or, when
// that is empty, of the card number at the start of strTrack2Data. Empty
// when the record names no card. The card number itself is never kept.
std::string AllstarCardDigest(const QVClientTransInfo& oTxInfo);

}  // namespace qvclient
