// TRmsHookSetup: registers the add-in's tender hook and Z report hook with
// the retail host, in the host's list of hook registrations under
// HKEY_LOCAL_MACHINE:
//
//   ...\Hooks\          Count        number of registrations
//   ...\Hooks\000 ...   Caption, Description, HookType, ObjectName,
//                       Parameter (all text values)
//
// Subkeys are numbered from 0 and named with three digits ("007", "042",
// "123"; "1000" from a thousand on). A registration of the same hook type
// is rewritten in place, the first one (lowest number) when there are
// several; otherwise the registration is appended as number Count, and
// Count is raised once its values are stored. Other registrations are never
// touched. Count is read leniently: a missing value, a text that is not a
// number or one below 0 counts as 0; only the subkeys below it are looked
// at. A Count of 2147483647 cannot be raised: the registration appended
// there fails with the run-time overflow error, its values stored and Count
// as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

class TRmsHookSetup {
 public:
  // The host's list, the key path as the host spells it.
  static constexpr std::string_view kHooksKey =
      "SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Hooks\\";
  static constexpr int32_t kTransactionHookType = 15;
  static constexpr int32_t kZReportHookType = 1;

  // The text of the last failure: the registry store's.
  std::string strErrorMessage;

  // Register the tender hook (type 15) and the report hook (type 1): 0, or
  // 1 with strErrorMessage when a write failed (what was stored before it
  // stays; Count is raised only after the registration's values).
  int32_t AddTransactionHook();
  int32_t AddZReportHook();

 private:
  struct Hook {
    int32_t type;
    std::string_view caption;  // also the description
    std::string_view object_name;
  };
  int32_t AddHook(const Hook& hook);
  // The numbers below `count` of the registrations' subkeys that exist,
  // lowest first.
  static std::vector<int32_t> Registrations(int32_t count);
  // "007", "042", "123".
  static std::string FormatHookNumber(int32_t lNumber);
};

}  // namespace mervascoconfig
