// The main job's unattended sale through the add-in's non-GUI hook: a chip
// sale authorised and stored by one hook object and confirmed from its
// record file by a second, with the add-in's settings as the configurator
// stored them.
#pragma once

#include <cstdint>
#include <string>

namespace mainjob {

inline constexpr int32_t kUnattendedAmount = 1500;

struct UnattendedOutcome {
  bool ran = false;
  std::string failed_step;  // empty when every step succeeded
  std::string text;         // the hook's error text of the failed step
  std::string reference;
  std::string merchant_receipt;
  std::string customer_receipt;
  int32_t response = 0;
};

// For the benchmark: the add-in's settings as the configurator stores them
// (every numbered setting, the password into the secret file), in a
// registry root under `run_folder`, which becomes the process's; the
// receipt folder is `run_folder`/receipts. False when the key cannot be
// made.
bool WriteUnattendedSettings(const std::string& config_folder, const std::string& config_file,
                             const std::string& run_folder, const std::string& password);

// The sale with the add-in's settings in the process's registry store
// (EFT_REGISTRY_ROOT).
UnattendedOutcome RunUnattendedSale();

}  // namespace mainjob
