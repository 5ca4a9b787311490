/*
 * Writes one hook registration into the host's Hooks key under HKEY_LOCAL_MACHINE. AddHook reads
 * Count leniently, looks for a registration of the same type among the subkeys below Count through
 * Registrations, creates the target subkey, writes its five text values and raises Count only when
 * it appended. Each failure sets strErrorMessage and returns 1; exceptions are caught and reported
 * the same way.
 */
#include "configurator/rms_hook_setup.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "addin/settings/registry_access.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "platform/registry.h"

namespace mervascoconfig {

namespace {

using common::MervascoString::SafeCLng;

constexpr std::string_view kCount = "Count";
constexpr std::string_view kHookType = "HookType";
constexpr std::string_view kParameter = "1";

}  // namespace

std::vector<int32_t> TRmsHookSetup::Registrations(int32_t count) {
  // Only subkeys that exist can match, so the search visits those alone:
  // a Count far beyond them costs nothing.
  std::vector<int32_t> numbers;
  platform::RegistryKey hooks;
  std::vector<std::string> names;
  if (!platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                   ccaddin::TRegistry::KeyPath(kHooksKey), hooks)
           .ok() ||
      !hooks.QuerySubkeyNames(names).ok())
    return numbers;
  for (const std::string& name : names) {
    // At most ten digits keeps stoll within range; the range check follows.
    if (name.empty() || name.size() > 10 ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const int64_t n = std::stoll(name);
    // n < count is tested before the cast, so only values within 32 bits are narrowed. Matching
    // FormatHookNumber rejects other spellings: with Count 3, subkeys "000", "002", "2" and "0002"
    // yield only 0 and 2.
    if (n < count && FormatHookNumber(static_cast<int32_t>(n)) == name)
      numbers.push_back(static_cast<int32_t>(n));
  }
  // Sorted so the first registration of a type that AddHook meets is the lowest number, whatever
  // order the subkeys were listed in.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string TRmsHookSetup::FormatHookNumber(int32_t lNumber) {
  // Pads to three digits: 7 gives "007", 42 gives "042"; 1000 and above are written in full.
  if (lNumber < 10) return "00" + std::to_string(lNumber);
  if (lNumber < 100) return "0" + std::to_string(lNumber);
  return std::to_string(lNumber);
}

int32_t TRmsHookSetup::AddTransactionHook() {
  return AddHook({kTransactionHookType, "Mervasco CreditCard Transaction",
                  "MervascoCCAddin.TRmsTransactionHook"});
}

int32_t TRmsHookSetup::AddZReportHook() {
  return AddHook(
      {kZReportHookType, "Mervasco CreditCard Z Report", "MervascoCCAddin.TRmsReportHook"});
}

int32_t TRmsHookSetup::AddHook(const Hook& hook) {
  try {
    ccaddin::TRegistry registry;
    std::string text;
    registry.GetRegistryValue(kHooksKey, kCount, text);
    // A negative Count is treated as 0, so a new registration becomes "000".
    const int32_t count = std::max(SafeCLng(text), 0);
    int32_t target = count;
    for (const int32_t n : Registrations(count)) {
      registry.GetRegistryValue(std::string(kHooksKey) + FormatHookNumber(n), kHookType, text);
      if (SafeCLng(text) == hook.type) {
        target = n;
        break;
      }
    }
    // No registration of this type was found, so it is appended as number Count.
    const bool fresh = target == count;

    // The registration's subkey exists before its values are written.
    const std::string key = std::string(kHooksKey) + FormatHookNumber(target);
    platform::RegistryKey created;
    if (!platform::RegistryKey::Create(platform::RegHive::LocalMachine,
                                       ccaddin::TRegistry::KeyPath(key), created)
             .ok()) {
      strErrorMessage = ccaddin::TRegistry::kUpdateFailed;
      return 1;
    }
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Caption", std::string(hook.caption)},
        {"Description", std::string(hook.caption)},
        {std::string(kHookType), std::to_string(hook.type)},
        {"ObjectName", std::string(hook.object_name)},
        {"Parameter", std::string(kParameter)},
    };
    if (registry.SaveRegistryValues(key, values) != 0) {
      strErrorMessage = registry.strErrorMessage();
      return 1;
    }
    // A registration rewritten in place leaves Count as it was.
    if (!fresh) return 0;
    // A Count past 32 bits would read back as 0: the registration stays
    // stored and Count is not raised.
    if (count == std::numeric_limits<int32_t>::max())
      throw common::RuntimeFailure(common::kRuntimeOverflow);
    // Count is raised only after the values were stored, so a failed value write never leaves
    // Count pointing at an incomplete subkey.
    if (registry.SaveRegistryValue(kHooksKey, kCount, std::to_string(count + 1)) != 0) {
      strErrorMessage = registry.strErrorMessage();
      return 1;
    }
    return 0;
  } catch (...) {
    strErrorMessage = common::CurrentExceptionDescription();
    return 1;
  }
}

}  // namespace mervascoconfig
