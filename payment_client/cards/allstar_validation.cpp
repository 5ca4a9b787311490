/*
 * Checks a fuel card sale against the card's restrictions. InitialiseRequirements parses four hex
 * digits of validation data into a prompt mask and a validation mask. It parses eight hex digits
 * of date/time restriction, where byte 0 holds weekdays and the next three bytes hold hours. It
 * splits the allowed products into 3-character entries, and keeps all of them only once every part
 * parses. The Validate methods then compare sale values with what was kept, and each failure ORs
 * its bit into validation_results_, which strValidationResults renders as hex. AllstarCardDigest
 * is separate and gives an HMAC-SHA256 of the card number under a key made once per process.
 */
#include "payment_client/cards/allstar_validation.h"

#include <algorithm>

#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "common/failure.h"
#include "common/hex.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {
namespace {

constexpr std::size_t kValidationDataLength = 4;
constexpr std::size_t kDateTimeLength = 8;
constexpr std::size_t kProductCodeLength = 3;
constexpr std::size_t kHoursPerByte = 8;

// Without spaces, in upper case: how a registration or supplementary id is
// compared.
std::string Prepared(const std::string& text) {
  // Only ASCII lower-case letters are raised, so "ab 12" becomes "AB12".
  std::string out;
  for (const char c : text) {
    if (c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// Whether the 3-character entry allows `code`.
bool EntryAllows(const std::string& entry, const std::string& code) {
  // The tail picks the rule. "199" allows any code starting with '1'. A tail not ending in 0, such
  // as "112", allows "112" alone. A tail ending in 0, such as "120", allows every code starting
  // with "12". Callers ensure the entry has 3 characters.
  const std::string_view tail = std::string_view(entry).substr(1, 2);
  if (tail == "99") return !code.empty() && code[0] == entry[0];
  if (common::MervascoString::SafeCLng(tail) % 10 != 0) return code == entry;
  return code.size() >= 2 && code.compare(0, 2, entry, 0, 2) == 0;
}

}  // namespace

int16_t allstarValidation::Refuse(int32_t code, std::string_view text, std::string_view log_text,
                                  const std::string& value) {
  // The code and message are recorded, the log gets the log text followed by the offending value,
  // and the caller gets 1.
  error_code_ = code;
  error_message_ = std::string(text);
  QVClient::gLog().LogErrorCodeAndMsg(0, std::string(log_text) + value);
  return 1;
}

int16_t allstarValidation::InitialiseRequirements(
    const std::string& strValidationData, bool bCommercialFuel, const std::string& strRegistration,
    const std::string& strSupplementaryId, const std::string& strDateTimeRestriction,
    const std::string& strAllowedProducts, int32_t lMaxFillVolume) {
  return common::Guard(
      kClassName, "InitialiseRequriements", error_code_, error_message_, int16_t{1},
      [&]() -> int16_t {
        const auto refuse_validation_data = [&] {
          return Refuse(kInvalidValidationDataCode, kInvalidValidationDataText,
                        kValidationDataLogText, strValidationData);
        };
        const auto refuse_date_time = [&] {
          return Refuse(kInvalidRestrictionCode, kInvalidDateTimeText, kDateTimeLogText,
                        strDateTimeRestriction);
        };
        // Lengths are checked before any parsing, so a wrong size is refused without touching the
        // hex converter.
        if (strValidationData.size() != kValidationDataLength) return refuse_validation_data();
        if (strDateTimeRestriction.size() != kDateTimeLength) return refuse_date_time();
        std::vector<std::string> products;
        // A bad product list is refused inside PopulateAllowedProducts, which sets the error
        // itself, so this line only passes the 1 on.
        if (PopulateAllowedProducts(strAllowedProducts, products) != 0) return 1;
        // Everything is read before anything is kept, so a refusal leaves the
        // object as it was.
        common::THex hex;
        std::vector<uint8_t> masks, restriction;
        if (hex.ConvertHexStringToByteArray(strValidationData, masks) != 0)
          return refuse_validation_data();
        if (hex.ConvertHexStringToByteArray(strDateTimeRestriction, restriction) != 0)
          return refuse_date_time();

        // Byte 0 of the validation data is the prompt mask and byte 1 is the validation mask.
        prompt_mask_ = masks.at(0);
        validation_mask_ = masks.at(1);
        date_time_restriction_ = std::move(restriction);
        allowed_products_ = std::move(products);
        commercial_fuel_ = bCommercialFuel;
        registration_ = Prepared(strRegistration);
        supplementary_id_ = Prepared(strSupplementaryId);
        max_fill_volume_ = lMaxFillVolume;
        // Results from earlier checks are cleared, so every new set of requirements starts with no
        // failures.
        validation_results_ = 0;
        return 0;
      });
}

int16_t allstarValidation::PopulateAllowedProducts(const std::string& strAllowedProducts,
                                                   std::vector<std::string>& products) {
  return common::Guard(kClassName, "PopulateAllowedProducts", error_code_, error_message_,
                       int16_t{1}, [&]() -> int16_t {
                         const std::size_t length = strAllowedProducts.size();
                         // The list must be a non-empty multiple of three characters. For example,
                         // "112120199" gives three entries, while "1121" is refused.
                         if (length == 0 || length % kProductCodeLength != 0)
                           return Refuse(kInvalidRestrictionCode, kInvalidProductListText,
                                         kProductListLogText, strAllowedProducts);
                         // Entries go into the caller's vector, which InitialiseRequirements keeps
                         // only after every other part has parsed.
                         products.clear();
                         for (std::size_t i = 0; i < length; i += kProductCodeLength)
                           products.push_back(strAllowedProducts.substr(i, kProductCodeLength));
                         return 0;
                       });
}

bool allstarValidation::ValidateCountryCode(const std::string& /*strCountryCode*/) {
  // Every country code is accepted, and the argument is ignored.
  return true;
}

bool allstarValidation::ValidateProductCodes(const std::vector<std::string>& strProductCodes,
                                             int32_t lProductCount) {
  // A negative count is treated as zero, and the count never exceeds the vector. Checking zero
  // codes counts as a failure.
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(lProductCount, 0)),
                                           strProductCodes.size());
  if (count == 0) {
    validation_results_ |= kProductsFailed;
    return false;
  }
  common::TQVClientLog& log = QVClient::gLog();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& code = strProductCodes[i];
    log.Logit(code);
    const bool found = IsProductAllowed(code);
    log.Logit(std::string(kFoundLogText) + (found ? "True" : "False"));
    // Checking stops at the first code that is not allowed, so the codes after it are neither
    // logged nor checked.
    if (!found) {
      validation_results_ |= kProductsFailed;
      return false;
    }
  }
  return true;
}

bool allstarValidation::ValidateRegistration(const std::string& strRegistration) {
  // An empty stored registration means there is no restriction. Otherwise both sides are compared
  // after spaces are removed and letters raised.
  if (registration_.empty() || registration_ == Prepared(strRegistration)) return true;
  validation_results_ |= kRegistrationFailed;
  return false;
}

bool allstarValidation::ValidateSupplementaryId(const std::string& strSupplementaryId) {
  if (supplementary_id_.empty() || supplementary_id_ == Prepared(strSupplementaryId)) return true;
  validation_results_ |= kSupplementaryIdFailed;
  return false;
}

bool allstarValidation::ValidateMaxFillVolume(int32_t lVolume) {
  // A maximum of zero or less means there is no limit. A volume equal to the maximum passes.
  if (max_fill_volume_ <= 0 || lVolume <= max_fill_volume_) return true;
  validation_results_ |= kFillVolumeFailed;
  return false;
}

bool allstarValidation::ValidateDateTime(std::chrono::local_seconds dtSale) {
  using namespace std::chrono;
  const local_days day = floor<days>(dtSale);
  // Bits run from the top of each byte. For Wednesday at 14:30, weekday 3 needs bit 0x10 of byte
  // 0, and hour 14 needs bit 0x02 of byte 2 (1 + 14/8, bit 14%8 = 6). Bit 0x01 of byte 0 is never
  // consulted.
  const unsigned weekday = std::chrono::weekday(day).c_encoding();  // 0 Sunday
  const auto hour = static_cast<std::size_t>(duration_cast<hours>(dtSale - day).count());
  // A new object has no restriction loaded and allows nothing.
  const auto bit_set = [&](std::size_t byte, unsigned bit) {
    return byte < date_time_restriction_.size() &&
           (date_time_restriction_[byte] & (0x80u >> bit)) != 0;
  };
  if (bit_set(0, weekday) && bit_set(1 + hour / kHoursPerByte, hour % kHoursPerByte)) return true;
  validation_results_ |= kDateTimeFailed;
  return false;
}

bool allstarValidation::IsProductAllowed(const std::string& strProductCode) const {
  return std::any_of(
      allowed_products_.begin(), allowed_products_.end(), [&](const std::string& entry) {
        return entry.size() == kProductCodeLength && EntryAllows(entry, strProductCode);
      });
}

bool allstarValidation::IsWetStockProduct(const std::string& strProductCode) {
  // A product counts as wet stock when its code has exactly three characters and starts with '1'.
  return strProductCode.size() == kProductCodeLength && strProductCode[0] == '1';
}

std::string allstarValidation::strValidationResults() const {
  std::string out;
  // The single byte of failure flags is rendered as hex text.
  common::THex().ConvertByteArrayToHexString({validation_results_}, 1, out);
  return out;
}

std::string AllstarCardDigest(const QVClientTransInfo& oTxInfo) {
  std::string_view card = common::TrimSpaces(oTxInfo.strPAN);
  if (card.empty()) {
    card = common::TrimSpaces(oTxInfo.strTrack2Data);
    // The track 2 card number is the part before '='. For ";4111...=2512...?" this gives
    // ";4111...", and the leading ';' is then dropped. A trailing '?' is removed only when no '='
    // has cut it off.
    card = card.substr(0, card.find('='));
    if (!card.empty() && card.front() == ';') card.remove_prefix(1);
    if (!card.empty() && card.back() == '?') card.remove_suffix(1);
  }
  if (card.empty()) return std::string();
  // A secret of this process alone: the digest means nothing outside it.
  static const CryptoPP::SecByteBlock key = [] {
    CryptoPP::SecByteBlock k(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::AutoSeededRandomPool().GenerateBlock(k, k.size());
    return k;
  }();
  // Every call in the process uses the same key, so equal card numbers give equal digests within
  // one run.
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(key, key.size());
  std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
  hmac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                       reinterpret_cast<const CryptoPP::byte*>(card.data()), card.size());
  std::string out;
  common::THex().ConvertCharStringToHexString(digest, out);
  return out;
}

}  // namespace qvclient
