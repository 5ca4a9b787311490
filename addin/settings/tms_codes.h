// The download service's codes for the editions of the PIN-pad application
// and the card and fuel files, from which the TMS call composes the
// application names it writes into the script. They are the one place
// these values live; the lengths are the service's.
#pragma once

#include <string_view>

namespace ccaddin::tms_codes {

// The base currency that picks the euro editions.
inline constexpr std::string_view kEuro = "EUR";

// One letter for the country: the euro editions' and everyone else's.
inline constexpr std::string_view kCountryEuro = "I";
inline constexpr std::string_view kCountryOther = "U";

// The offline-file application: one generic name for sterling and other
// currencies, one for the euro.
inline constexpr std::string_view kOfflineFileOther = "OFUK";
inline constexpr std::string_view kOfflineFileEuro = "OFIE";

// The fuel-files application: a brand code, then a suffix by currency.
inline constexpr std::string_view kFuelSuffixEuro = "FIE";
inline constexpr std::string_view kFuelSuffixOther = "FUK";

// The add-in's table of fuel brands and their codes, compared exactly.
struct FuelBrand {
  std::string_view brand;
  std::string_view code;
};
inline constexpr FuelBrand kFuelBrands[] = {
    {"Maxol", "MAXL"},  {"Topaz", "TPAZ"},  {"DCI", "DCIF"},
    {"Texaco", "TXCO"}, {"Morgan", "MRGN"}, {"Top", "TOPF"},
};

// The PIN pad's device: the four-character code of the one named exactly
// kVx810Device, a three-character code for any other. The add-in's build
// starts the application name with the last letter of the four-character
// code (the three characters kept from the script's old value carry the
// rest of it).
inline constexpr std::string_view kVx810Device = "VeriFone VX810";
inline constexpr std::string_view kSc5000Device = "VeriFone SC5000";
inline constexpr std::string_view kDeviceVx810 = "TMVX";
inline constexpr std::string_view kDeviceOther = "TMP";
inline constexpr std::string_view kFixedLetter = kDeviceVx810.substr(3);

// One letter for each acquirer, compared exactly; any other adds none.
struct Acquirer {
  std::string_view name;
  std::string_view letter;
};
inline constexpr Acquirer kAcquirers[] = {
    {"AIB", "A"},        {"Elavon", "E"}, {"Barclays", "B"},
    {"Streamline", "S"}, {"Lloyds", "L"}, {"HSBC", "H"},
};

// The mode letter: the PIN pad reads the cards itself, or it does not (the
// same letter as the fixed one).
inline constexpr std::string_view kModePinPadReads = "P";
inline constexpr std::string_view kModeTillReads = kFixedLetter;

static_assert(kCountryEuro.size() == 1 && kCountryOther.size() == 1);
static_assert(kOfflineFileOther.size() == 4 && kOfflineFileEuro.size() == 4);
static_assert(kFuelSuffixEuro.size() == 3 && kFuelSuffixOther.size() == 3);
static_assert(kDeviceVx810.size() == 4 && kDeviceOther.size() == 3);
static_assert(kFixedLetter.size() == 1 && kModePinPadReads.size() == 1);
constexpr bool CodesOfLength(std::size_t length) {
  for (const FuelBrand& b : kFuelBrands)
    if (b.code.size() != length) return false;
  return true;
}
static_assert(CodesOfLength(4));
constexpr bool LettersOfOne() {
  for (const Acquirer& a : kAcquirers)
    if (a.letter.size() != 1) return false;
  return true;
}
static_assert(LettersOfOne());

}  // namespace ccaddin::tms_codes
