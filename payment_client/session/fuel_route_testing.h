// Fixtures of the fuel-card enquiry and authorisation tests: the fuel
// configuration of one card type, the test PIN scheme, a fuel card and its
// track, a fuel sale, and the switch's card enquiry answer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/cards/fuel_product_lists.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

// Card type 10 covers 7000...; its scheme is "FUELCARD".
inline constexpr const char* kFuelCard = "7000120345678901";
inline const std::string kFuelTrack = std::string(";") + kFuelCard + "=2812101" + "0123456789?";

// The fuel check flags (bit numbers of "petct.csv" field 20) the tests use.
enum FuelFlag : int {
  kFlagSwipedOdometer = 0,
  kFlagSwipedRegistration = 1,
  kFlagBunkerCard = 17,
  kFlagPinNeeded = 19,
  kFlagPinBypass = 22,
  kFlagNoSigIfPinVerified = 23,
  kFlagPrintBunkerTotal = 24,
  kFlagPinBypassKeyed = 25,
};

// The offset of the PIN indicator in a swiped fuel track: digit 3 of its
// discretionary data, above 0, so a swiped card needs its PIN.
inline constexpr int kPinIndicatorOffset = 27;

// Writes the configuration of card type 10 with these fuel check flags and
// PIN indicator offset into `folder`, and the test PIN scheme into
// `pin_folder` when one is given.
inline void WriteFuelConfig(const std::string& folder, const std::vector<int>& flags,
                            const std::string& pin_folder = {}, int pin_offset = 0) {
  uint32_t bits = 0;
  for (const int flag : flags) bits |= 1u << flag;
  WriteFuelFiles(folder,
                 {
                     {"cr.csv", {"10,7000,7000,16,19"}},
                     {"ct.csv", {Line(8, {{0, "10"}, {7, "0"}})}},
                     {"petct.csv",
                      {Line(22, {{0, "10"},
                                 {2, "5"},
                                 {20, std::to_string(static_cast<int32_t>(bits))},
                                 {21, std::to_string(pin_offset)}})}},
                     {"sc.csv", {"11,0,0,0,0,0,0,0,0,0,0"}},
                     {"cs.csv", {Line(11, {{0, "5"}, {2, "FUELCARD"}, {5, "1"}, {6, "1"}})}},
                 });
  if (pin_folder.empty()) return;
  const std::string path = pin_folder + "/FuelPinScheme.ini";
  testsupport::WriteText(path, PinScheme());
  ::chmod(path.c_str(), 0600);
}

// A sold product of the sale's list: 1000 of its unit worth `value`.
inline std::string FuelProduct(const std::string& code, const std::string& value) {
  return code + kFuelFieldEnd + value + kFuelFieldEnd + "1000" + kFuelFieldEnd + "0" +
         kFuelRecordEnd;
}

// A customer-present fuel sale of 2000 (products 7 and 8) with the fuel card
// read as `entry`: its track when swiped, else its number.
inline QVClientTransInfo FuelSale(QVTRANSINFO_DATAENTRY entry) {
  QVClientTransInfo t;
  t.lCardClass = QVTRANSINFO_CC_PETROL;
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.lDataEntry = entry;
  t.strISOCode = "826";
  t.strSaleAmount = "2000";
  t.strPetrolProductInfo = FuelProduct("7", "1500") + FuelProduct("8", "500");
  if (entry == QVTRANSINFO_DE_SWIPED)
    t.strTrack2Data = kFuelTrack;
  else
    t.strPAN = kFuelCard;
  return t;
}

// A card enquiry answer of `count` fields (21 or 23); field i (from 0) as
// given, the others empty.
inline std::string EnquiryAnswer(const std::map<std::size_t, std::string>& fields,
                                 std::size_t count = 21) {
  return Line(count, fields);
}

}  // namespace qvclient::testing
