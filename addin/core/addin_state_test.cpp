/*
 * Tests the shared add-in state. They check that ResetAddinState restores every reset field and
 * settings copy while the kept objects and dialog fields survive, and that LoadAddinSettings
 * copies each registry setting, apart from the cases with their own rules. They also check that
 * the housekeeping calls store their dates, that the reset empties the receipt store and takes the
 * cashback line out, and that HookBusyGuard refuses a second claim. All tests share the one
 * process-wide State(), so each ends by resetting what it changed. Settings come from a
 * ScopedSettingsStore fake and the clock from FixedLocalTime.
 */
#include "addin/core/addin_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "addin/receipts/receipt_store.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_store_testing.h"
#include "platform/event_pump.h"
#include "tests/support/local_time.h"

namespace ccaddin::CreditCardCommon {
namespace {

using namespace std::string_literals;
using fakes::ScopedSettingsStore;

// Gives a field a value other than the one it has.
template <typename T>
void Disturb(T& field) {
  // Each branch gives a value different from the input. A string grows by a suffix and a bool
  // flips. Any other field (the integers and the hook enums) moves by 7 and is cast back to T so
  // the enum types compile, so a reset value of 0 becomes 7.
  if constexpr (std::is_same_v<T, std::string>)
    field += "changed";
  else if constexpr (std::is_same_v<T, bool>)
    field = !field;
  else
    field = static_cast<T>(field + 7);
}

// Fields are disturbed through the same X-macros that define them, so a field added to either list
// is covered here without changing the test.
TEST(AddinStateTest, ResetRestoresResetFieldsAndSettingsAndKeepsTheRest) {
  AddinState& state = State();
#define DISTURB(type, name, reset) Disturb(state.name);
  CCADDIN_STATE_RESET_FIELDS(DISTURB)
#undef DISTURB
#define DISTURB_SETTING(type, name, reset) Disturb(state.settings().name);
  CCADDIN_SETTINGS_COPIES(DISTURB_SETTING)
#undef DISTURB_SETTING
  state.oTillInfo.strMerchantName = "kept";
  // The kept objects and the dialog exchange fields get values before the reset. They must still
  // hold them afterwards, which shows the reset touches only the listed fields.
  state.oTender.InitialiseTender(0, 100, 0, 0);
  state.oQvTransInfo.emplace().strAuthCode = "KEPT";
  state.strKeypadValue = "12";
  state.bQuestionAnswer = true;
  state.strDccNarrative = "offer";

  ResetAddinState();
  // A default-constructed AddinState holds each field's reset value from its initialiser, so
  // comparing against it checks the macro's reset column without restating each value.
  const AddinState fresh;
#define EXPECT_RESET(type, name, reset) EXPECT_TRUE(state.name == fresh.name) << #name;
  CCADDIN_STATE_RESET_FIELDS(EXPECT_RESET)
#undef EXPECT_RESET
  EXPECT_EQ(state.lTransactionMode, MRV_TM_CUSTOMERNOTPRESENT);
  // Both sides of the loop above come from the same macro column, so these literal checks pin the
  // non-zero reset values themselves.
  EXPECT_EQ(state.lFuelBalanceResponseCode, 1);
  const AddinSettings defaults;
  const AddinSettings& settings = state.settings();
#define EXPECT_SETTING_RESET(type, name, reset) \
  EXPECT_TRUE(settings.name == defaults.name) << #name;
  CCADDIN_SETTINGS_COPIES(EXPECT_SETTING_RESET)
#undef EXPECT_SETTING_RESET
  EXPECT_EQ(settings.lPrinterType, 2);
  // Likewise, the settings defaults that are neither zero nor false are pinned by value.
  EXPECT_EQ(settings.lCashbackEntryType, 1);
  EXPECT_TRUE(settings.bAutoDeclinePinBypass);

  EXPECT_EQ(state.oTillInfo.strMerchantName, "kept");
  EXPECT_EQ(state.oTender.GetSaleAmount(0), 100);
  ASSERT_TRUE(state.oQvTransInfo.has_value());
  EXPECT_EQ(state.oQvTransInfo->strAuthCode, "KEPT");
  EXPECT_EQ(state.strKeypadValue, "12");
  EXPECT_TRUE(state.bQuestionAnswer);
  EXPECT_EQ(state.strDccNarrative, "offer");
  // Assigning a fresh state also clears the kept and dialog fields that ResetAddinState leaves
  // alone, so later tests start clean.
  state = AddinState();
}

TEST(AddinStateTest, LoadCopiesEverySettingFromTheRegistry) {
  ScopedSettingsStore store;
  TCcAddinRegistry written;
  fakes::FillEverySetting(written);
  // Every setting gets a value from FillEverySetting and is written under each number from 0 to
  // 90. A second registry object reads them back, so the expected values pass through the same
  // reading as the load.
  for (int32_t number = 0; number <= 90; ++number) written.WriteRegistry(number);
  TCcAddinRegistry read;
  read.ReadRegistry();

  // A reset field set beforehand shows that the load resets the state before it copies.
  State().bVoidMode = true;
  EXPECT_EQ(LoadAddinSettings(), 0);
  EXPECT_FALSE(State().bVoidMode) << "the previous call's context is gone";
  const AddinSettings& copies = Settings();
  // These copies do not simply mirror the read values; the next test covers the rule each follows.
  const std::set<std::string> exceptions = {"bCustomerReceiptFirstIfPinVerified",
                                            "bCardEnquiry",
                                            "bExternalSwipe",
                                            "lStartupPosition",
                                            "lCardWaitTimeout",
                                            "strPrintNormalControl",
                                            "strPrintBoldControl"};
#define EXPECT_COPIED(type, name, reset)            \
  if (!exceptions.count(#name)) {                   \
    EXPECT_TRUE(copies.name == read.name) << #name; \
  }
  CCADDIN_SETTINGS_COPIES(EXPECT_COPIED)
#undef EXPECT_COPIED
  EXPECT_EQ(copies.strQuorvanePassword, written.strQuorvanePassword);
  ResetAddinState();
}

// The test is table-driven. Each case stores only its named values, loads, and renders the
// affected copies as text, so one comparison covers bools, numbers and byte strings.
TEST(AddinStateTest, LoadAppliesItsFourExceptions) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> stored;
    std::function<std::string(const AddinSettings&)> copy;
    std::string expected;
    const char* what;
  } cases[] = {
      {{{"E2EEEnabled", "1"}, {"CardEnquiryEnabled", "0"}, {"ExternalSwipe", "0"}},
       [](const AddinSettings& s) {
         // Two bools rendered with to_string give two digits, so "11" means both are on even
         // though CardEnquiryEnabled and ExternalSwipe were stored as 0.
         return std::to_string(s.bCardEnquiry) + std::to_string(s.bExternalSwipe);
       },
       "11",
       "end-to-end encryption forces card enquiry and external swipe"},
      {{{"E2EEEnabled", "0"}, {"CardEnquiryEnabled", "0"}, {"ExternalSwipe", "1"}},
       [](const AddinSettings& s) {
         return std::to_string(s.bCardEnquiry) + std::to_string(s.bExternalSwipe);
       },
       "01",
       "without it they are copied"},
      {{{"StartupPosition", "-1"}},
       [](const AddinSettings& s) { return std::to_string(s.lStartupPosition); },
       "0",
       "-1 gives 0"},
      {{{"StartupPosition", "6"}},
       [](const AddinSettings& s) { return std::to_string(s.lStartupPosition); },
       "0",
       "6 gives 0"},
      {{{"StartupPosition", "5"}},
       [](const AddinSettings& s) { return std::to_string(s.lStartupPosition); },
       "5",
       "5 is kept"},
      {{{"CustomerReceiptFirstIfPinVerified", "1"}, {"AutoAcceptOnPinVerification", "1"}},
       [](const AddinSettings& s) { return std::to_string(s.bCustomerReceiptFirstIfPinVerified); },
       "1",
       "customer first with automatic acceptance"},
      {{{"CustomerReceiptFirstIfPinVerified", "1"}, {"AutoAcceptOnPinVerification", "0"}},
       [](const AddinSettings& s) { return std::to_string(s.bCustomerReceiptFirstIfPinVerified); },
       "0",
       "customer first needs automatic acceptance"},
      {{},
       [](const AddinSettings& s) { return s.strPrintNormalControl + "|" + s.strPrintBoldControl; },
       "\x1B!\0|\x1B!H"s,
       "the print controls' defaults as bytes"},
      {{{"PrintNormalControl", "1B45"}, {"PrintBoldControl", "1"}},
       [](const AddinSettings& s) { return s.strPrintNormalControl + "|" + s.strPrintBoldControl; },
       "\x1B"
       "E|",
       "a control that does not convert gives empty"},
      {{},
       [](const AddinSettings& s) { return std::to_string(s.lCardWaitTimeout); },
       "120",
       "no card wait time-out gives 120 seconds"},
      {{{"CardWaitTimeout", "0"}},
       [](const AddinSettings& s) { return std::to_string(s.lCardWaitTimeout); },
       "120",
       "0 gives 120"},
      {{{"CardWaitTimeout", "-5"}},
       [](const AddinSettings& s) { return std::to_string(s.lCardWaitTimeout); },
       "120",
       "a negative time-out gives 120"},
      {{{"CardWaitTimeout", "45"}},
       [](const AddinSettings& s) { return std::to_string(s.lCardWaitTimeout); },
       "45",
       "45 is kept"},
  };
  // A new ScopedSettingsStore for each case makes every other setting absent, so those take the
  // load's own defaults; for example, the empty list gives lCardWaitTimeout 120.
  for (const Case& c : cases) {
    ScopedSettingsStore store;
    for (const auto& [name, text] : c.stored) ASSERT_TRUE(store.Put(name, text));
    EXPECT_EQ(LoadAddinSettings(), 0);
    // The case description names the failing case in the message.
    EXPECT_EQ(c.copy(Settings()), c.expected) << c.what;
  }
  ResetAddinState();
}

TEST(AddinStateTest, HousekeepingStoresItsDates) {
  ScopedSettingsStore store;
  // The clock is fixed so the stored texts can be predicted: the delete date is stored as YYYYMMDD
  // and the Z report date as YYYYMMDDhhmmss of the same instant.
  testsupport::FixedLocalTime now(1735722307);  // 2025-01-01 09:05:07 UTC
  ASSERT_TRUE(store.Put("DeleteReceiptDays", "30"));
  ASSERT_TRUE(store.Put("ReceiptFileLocation", store.folder().path()));
  LoadAddinSettings();
  DeleteOldReceipts();
  // With SaveReceipts unset the clean-up does nothing, so no date is stored.
  EXPECT_EQ(store.StoredText("LastReceiptDeleteDate"), std::nullopt) << "receipts are not saved";
  ASSERT_TRUE(store.Put("SaveReceipts", "1"));
  // The copies are filled only by LoadAddinSettings, so the load is repeated after SaveReceipts is
  // stored.
  LoadAddinSettings();
  DeleteOldReceipts();
  EXPECT_EQ(store.StoredText("LastReceiptDeleteDate"), "20250101");
  SaveLastZReportDate();
  EXPECT_EQ(store.StoredText("LastZReportDate"), "20250101090507");
  ResetAddinState();
}

// The test puts a cashback line into the till's end text and a receipt into the store, then checks
// that the reset removes both but keeps the same interpreter object.
TEST(AddinStateTest, TheResetEmptiesTheStoreAndTakesTheCashbackLineOutOfTheTillsTexts) {
  ResetAddinState();
  const std::shared_ptr<TReceiptDataInterpreter> end = CustomerReceiptEndText();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->lReceiptLineCount(), 0) << "created empty";
  EXPECT_EQ(CustomerReceiptEndText(), end) << "created once";
  end->ParseReceiptData("<B>THANKS<N>     No Cashback    ", "NO CASHBACK", "CASHBACK");
  end->SetCashback("10.00");
  ASSERT_EQ(end->GetText(1), "   CASHBACK 10.00   ");
  // The setting is turned on before the receipt is added, and the count is asserted as 1, so that
  // the later 0 comes from the reset.
  Settings().bMakeMerchantReceiptsAvailableToClient = true;
  AddStoredReceipt(RECEIPTTYPE_CUSTOMERAUTHORISED, "receipt", "", false);
  ASSERT_EQ(GetStoredReceiptCount(), 1);

  ResetAddinState();
  EXPECT_EQ(GetStoredReceiptCount(), 0);
  EXPECT_EQ(CustomerReceiptEndText(), end) << "the till's text stays";
  EXPECT_EQ(end->GetText(1), "     No Cashback    ") << "the next customer gets no cashback line";
  EXPECT_EQ(end->GetText(0), "THANKS");
  // Dropping the kept end text lets later tests create a fresh one.
  State().oCustomerReceiptEndText.reset();
}

TEST(HookBusyGuardTest, ASecondClaimIsRefusedWhileOneIsHeld) {
  std::optional<bool> nested;
  // The pump hook runs inside DoEvents. It records one claim made while the outer guard is held,
  // as a hook called from inside the event pump would make.
  const platform::PumpHook previous = platform::SetPumpHook([&nested] {
    if (!nested) nested = HookBusyGuard().Claimed();
  });
  // The claim is made on a new thread that is joined before returning, which shows the guard holds
  // across threads.
  auto from_another_thread = [] {
    bool claimed = false;
    std::thread([&claimed] { claimed = HookBusyGuard().Claimed(); }).join();
    return claimed;
  };
  {
    HookBusyGuard hook;
    ASSERT_TRUE(hook.Claimed());
    platform::DoEvents();
    EXPECT_EQ(nested, false) << "a nested hook call from the pump";
    EXPECT_FALSE(from_another_thread());
  }
  // nested is cleared so the pump hook claims again once the outer guard is released; that
  // temporary guard is freed at once.
  nested.reset();
  platform::DoEvents();
  EXPECT_EQ(nested, true) << "free again once released";
  EXPECT_TRUE(from_another_thread());
  // The previous pump hook is restored so other tests see the pump as before.
  platform::SetPumpHook(previous);
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
