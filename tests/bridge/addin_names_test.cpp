// The bridge's own names of the add-in (till_bridge/addin_names.h) against
// the add-in's tables: each ProgID is one the add-in registers, each
// dispatch id is the member's id in its class's table, of the kind the
// bridge calls it as, and each value equals the add-in's enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "addin/core/hook_enums.h"
#include "addin/core/transaction_info.h"
#include "addin/hooks/addin_classes.h"
#include "addin/hooks/admin_hooks.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/receipts/receipt_store.h"
#include "addin/settings/till_information.h"
#include "platform/automation/member_table.h"
#include "till_bridge/addin_names.h"

namespace halcyra {
namespace {

// Call needs a method, Get a property, and Put a property that also has a setter.
enum class Use { Call, Get, Put };

// found false with id -1 marks a name absent from the table.
struct MemberFound {
  bool found = false;
  int32_t id = -1;
  bool method = false;
  bool settable = false;
};

// Returns the first member of Owner's table with that name. A member without an id reports -1.
template <typename Owner>
MemberFound Find(std::string_view name) {
  for (const auto& m : Owner::Members())
    if (m.name == name)
      return {true, m.id.value_or(-1), m.kind == platform::automation::Member<Owner>::Kind::Method,
              static_cast<bool>(m.put)};
  return {};
}

TEST(AddinNamesTest, EveryDispatchIdIsTheAddinsMemberOfThatKind) {
  // Each row pairs the add-in's member with the bridge's constant and how the bridge uses it; the
  // member text only labels failure messages.
  const struct {
    const char* member;
    MemberFound found;
    int32_t bridge_id;
    Use use;
  } rows[] = {
      {"TReceiptProvider.InitialiseReceipts", Find<ccaddin::TReceiptProvider>("InitialiseReceipts"),
       kDispInitialiseReceipts, Use::Call},
      {"TReceiptProvider.GetReceiptCount", Find<ccaddin::TReceiptProvider>("GetReceiptCount"),
       kDispGetReceiptCount, Use::Call},
      {"TReceiptProvider.GetReceiptText", Find<ccaddin::TReceiptProvider>("GetReceiptText"),
       kDispGetReceiptText, Use::Call},
      {"TTransactionHook.Process", Find<ccaddin::TTransactionHook>("Process"),
       kDispTransactionHookProcess, Use::Call},
      {"TTransactionInfo.lCashbackAmount", Find<ccaddin::TTransactionInfo>("lCashbackAmount"),
       kDispCashbackAmount, Use::Get},
      {"strMerchantName", Find<ccaddin::TTillInformation>("strMerchantName"), kDispMerchantName,
       Use::Put},
      {"strAddressLine1", Find<ccaddin::TTillInformation>("strAddressLine1"), kDispAddressLine1,
       Use::Put},
      {"strAddressLine2", Find<ccaddin::TTillInformation>("strAddressLine2"), kDispAddressLine2,
       Use::Put},
      {"strAddressLine3", Find<ccaddin::TTillInformation>("strAddressLine3"), kDispAddressLine3,
       Use::Put},
      {"strSitePhoneNumber", Find<ccaddin::TTillInformation>("strSitePhoneNumber"),
       kDispSitePhoneNumber, Use::Put},
      {"strTillNumber", Find<ccaddin::TTillInformation>("strTillNumber"), kDispTillNumber,
       Use::Put},
      {"strStoreNumber", Find<ccaddin::TTillInformation>("strStoreNumber"), kDispStoreNumber,
       Use::Put},
      {"strReceiptNumber", Find<ccaddin::TTillInformation>("strReceiptNumber"), kDispReceiptNumber,
       Use::Put},
      {"TReportHook.Process", Find<ccaddin::TReportHook>("Process"), kDispReportHookProcess,
       Use::Call},
      {"TReceiptHook.Process", Find<ccaddin::TReceiptHook>("Process"), kDispReceiptHookProcess,
       Use::Call},
      {"TRunTaskHook.Run", Find<ccaddin::TRunTaskHook>("Run"), kDispRunTaskHookRun, Use::Call},
  };
  // Stops at the first missing member, since its id and kind would be meaningless.
  for (const auto& row : rows) {
    ASSERT_TRUE(row.found.found) << row.member;
    EXPECT_EQ(row.found.id, row.bridge_id) << row.member;
    // Call rows must be methods, while Get and Put rows must not be. Only Put rows are also
    // checked for a setter.
    EXPECT_EQ(row.found.method, row.use == Use::Call) << row.member;
    if (row.use == Use::Put) {
      EXPECT_TRUE(row.found.settable) << row.member;
    }
  }
}

TEST(AddinNamesTest, EveryProgIdIsRegisteredAsItStands) {
  // Checked against the add-in's own registry, so a ProgID the double alone knows would fail here.
  const std::vector<std::string> registered = ccaddin::AddinClasses().ProgIds();
  for (const char* prog_id :
       {kProgIdReceiptProvider, kProgIdTransactionHook, kProgIdTransactionInfo,
        kProgIdTillInformation, kProgIdReportHook, kProgIdReceiptHook, kProgIdRunTaskHook})
    EXPECT_NE(std::find(registered.begin(), registered.end(), prog_id), registered.end())
        << prog_id;
}

// Each enumeration value the bridge passes is compared with the add-in's value of the same name.
TEST(AddinNamesTest, TheValuesPassedEqualTheAddinsEnumerations) {
  EXPECT_EQ(halcyra::MRV_TT_SALE, ccaddin::MRV_TT_SALE);
  EXPECT_EQ(halcyra::MRV_TT_REFUND, ccaddin::MRV_TT_REFUND);
  EXPECT_EQ(halcyra::REPORTHOOK_RT_ZREPORT, ccaddin::REPORTHOOK_RT_ZREPORT);
  EXPECT_EQ(halcyra::REPORTHOOK_RT_XREPORT, ccaddin::REPORTHOOK_RT_XREPORT);
  EXPECT_EQ(halcyra::TASK_UPLOADOFFLINETRANSACTIONS, ccaddin::TASK_UPLOADOFFLINETRANSACTIONS);
  EXPECT_EQ(halcyra::TASK_DOTIMSCALL, ccaddin::TASK_DOTIMSCALL);
}

}  // namespace
}  // namespace halcyra
