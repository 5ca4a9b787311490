// The fuel configuration files of the fuel-card targets, each in a form
// that works for card type 10 (cards from 7000), so that a short input
// reaches every check: in the order the fuel-card checks target takes them
// from its input.
#pragma once

#include <cstddef>

#include "fuzz/fuzz_support.h"

namespace fuzz {

struct FuelFile {
  const char* name;
  const char* working;
};

inline constexpr FuelFile kWorkingFuelFiles[] = {
    {"petct.csv", "10,,5,,,,,,,,,,,,,,,,,,,\r\n"},
    {"cr.csv", "10,7000,7000,16,19\r\n"},
    {"ct.csv", "10,,,,,,,0\r\n"},
    {"cs.csv", "5,,FUELCARD,,,1,1,,,,\r\n"},
    {"pc.csv", "7,DIESEL,1,P7,4,5,105\r\n8,OIL,2,P8,3,,257\r\n9,ADBLUE,4,P9,1,,\r\n"},
    {"prod.csv", "10,0,0,0,8\r\n10,0,1,1,9\r\n"},
    {"ac.csv", "12\r\n"},
    {"cc.csv", "12,0\r\n"},
    {"sc.csv", "11,0,0,0,0,0,0,0,0,0,0\r\n"},
};
inline constexpr size_t kFuelFileCount = sizeof kWorkingFuelFiles / sizeof kWorkingFuelFiles[0];

// Writes every working file into the scratch folder, once per process.
inline void WriteWorkingFuelFiles() {
  static const bool written = [] {
    for (const FuelFile& file : kWorkingFuelFiles) WriteScratchFile(file.name, file.working);
    return true;
  }();
  (void)written;
}

}  // namespace fuzz
