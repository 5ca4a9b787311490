// The add-in's type library as callers bind to it: each class's members in
// slot order with their dispatch ids, parameter counts and accessors, the
// classes' ProgIDs, and the enumerations' values. A late-bound caller built
// against these ids breaks when one moves, so they are written out here once
// more, by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/core/hook_enums.h"
#include "addin/core/transaction_info.h"
#include "addin/hooks/addin_classes.h"
#include "addin/hooks/addin_hex.h"
#include "addin/hooks/admin_hooks.h"
#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/hooks/retail_host_hooks.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/receipts/receipt_store.h"
#include "addin/settings/till_information.h"
#include "addin/window/ui/windws_form.h"
#include "platform/automation/member_table.h"

namespace ccaddin {
namespace {

// One slot as text: "Name 0xID (n)" for a method of n parameters, "Name 0xID
// get let" for a property read and written, "Name 0xID get" for one only
// read.
std::string Slot(const char* name, int32_t id, const char* shape) {
  // A 160-byte buffer; snprintf cuts off any slot longer than 159 characters instead of writing
  // past it.
  char text[160];
  // The id goes through uint32_t so %08X prints its bits: 0x60030006 prints as 0x60030006, and the
  // -1 used for a missing id prints as 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "%s 0x%08X %s", name, static_cast<uint32_t>(id), shape);
  return text;
}
// For example M("Process", 0x60030003, 4) gives "Process 0x60030003 (4)".
std::string M(const char* name, int32_t id, int parameters) {
  const std::string shape = "(" + std::to_string(parameters) + ")";
  return Slot(name, id, shape.c_str());
}
std::string P(const char* name, int32_t id) {
  return Slot(name, id, "get let");
}
// Used for members with a get accessor and no put, such as THex's strErrorMessage.
std::string R(const char* name, int32_t id) {
  return Slot(name, id, "get");
}

// The slots of class C's member table, in its order.
template <typename C>
std::vector<std::string> SlotsOf() {
  using Kind = typename platform::automation::Member<C>::Kind;
  std::vector<std::string> slots;
  // Walks the member table in its own order, so the comparison checks slot order as well as names,
  // ids and shapes.
  for (const auto& m : C::Members()) {
    // A member without an id becomes -1, which formats as 0xFFFFFFFF and matches no expected slot.
    const int32_t id = m.id.value_or(-1);
    // Methods report their parameter count; any other member is a property, written as get let
    // when it has a put accessor and as get otherwise.
    if (m.kind == Kind::Method)
      slots.push_back(M(m.name.c_str(), id, static_cast<int>(m.parameters)));
    else
      slots.push_back(m.put ? P(m.name.c_str(), id) : R(m.name.c_str(), id));
  }
  return slots;
}

// The name only labels failures; actual comes from the class's member table and expected is typed
// by hand, so an edit on either side alone shows as a mismatch.
struct ClassSlots {
  const char* name;
  std::vector<std::string> actual;
  std::vector<std::string> expected;
};

// Every creatable class, in the order of the library's class list.
std::vector<ClassSlots> TypeLibrary() {
  // The classes must stay in registration order, since the ProgID test compares whole vectors.
  // Within a class the expected slots follow slot order, not id order: TTransactionInfo's ids fall
  // from 0x6803001E to 0x68030011, jump to 0x68030023 and fall again to 0x6803001F, then rise from
  // 0x68030024. Moving a member within its table, or giving it a new id, fails the first test even
  // when the set of members is unchanged.
  return {
      {"TTransactionHook",
       SlotsOf<TTransactionHook>(),
       {M("Process", 0x60030003, 4), M("InitialiseProductInfo", 0x60030004, 0),
        M("AddProductInfo", 0x60030005, 4), M("SetCustomerReceiptStartText", 0x60030006, 3),
        M("SetCustomerReceiptEndText", 0x60030007, 3), M("Process2", 0x60030009, 6),
        M("Process3", 0x6003000B, 5), M("Process4", 0x6003000D, 6)}},
      {"TTillInformation",
       SlotsOf<TTillInformation>(),
       {P("strMerchantName", 0x6803000F), P("strAddressLine1", 0x6803000E),
        P("strAddressLine2", 0x6803000D), P("strAddressLine3", 0x6803000C),
        P("strSitePhoneNumber", 0x6803000B), P("strTillNumber", 0x6803000A),
        P("strStoreNumber", 0x68030009), P("strReceiptNumber", 0x68030008)}},
      {"TTransactionInfo",
       SlotsOf<TTransactionInfo>(),
       {P("strAuthorisationCode", 0x6803001E),
        P("lTransactionRefNo", 0x6803001D),
        P("lResponseCode", 0x6803001C),
        P("strPanFirst6Digits", 0x6803001B),
        P("strPanLast4Digits", 0x6803001A),
        P("strSchemeName", 0x68030019),
        P("strEmvAppicationLabel", 0x68030018),
        P("strEmvAppicationId", 0x68030017),
        P("strMerchantNo", 0x68030016),
        P("strTerminalId", 0x68030015),
        P("strCurrencyCode", 0x68030014),
        P("lCustomerVerification", 0x68030013),
        P("lCashbackAmount", 0x68030012),
        P("lDataEntryMethod", 0x68030011),
        P("lCardClass", 0x68030023),
        P("bFuelBunkerCard", 0x68030022),
        P("bPrintFuelBunkerTotal", 0x68030021),
        P("lCustomerMileage", 0x68030020),
        P("strCustomerRegNo", 0x6803001F),
        P("strCustomerReceipt", 0x68030024),
        P("strToken", 0x68030025),
        P("strFuelProducts", 0x68030026)}},
      {"TReceiptHook", SlotsOf<TReceiptHook>(), {M("Process", 0x60030000, 2)}},
      {"TReportHook", SlotsOf<TReportHook>(), {M("Process", 0x60030001, 2)}},
      {"TRmsReceiptHook", SlotsOf<TRmsReceiptHook>(), {M("Process", 0x60030001, 1)}},
      {"TRMsReportHook", SlotsOf<TRMsReportHook>(), {M("Process", 0x60030001, 1)}},
      {"TRmsTransactionHook", SlotsOf<TRmsTransactionHook>(), {M("Process", 0x60030001, 1)}},
      {"TWindwsForm", SlotsOf<TWindwsForm>(), {M("SetTopMostWindow", 0x60030001, 2)}},
      {"THex",
       SlotsOf<THex>(),
       {M("ConvertByteArrayToHexString", 0x60030006, 3),
        M("ConvertCharStringToHexString", 0x60030007, 2),
        M("ConvertHexStringToByteArray", 0x60030008, 2),
        M("ConvertHexStringToCharString", 0x60030009, 2), R("strErrorMessage", 0x68030005)}},
      {"TVoidTransactionHook", SlotsOf<TVoidTransactionHook>(), {M("Process", 0x60030000, 2)}},
      {"TTokenTransactionHook", SlotsOf<TTokenTransactionHook>(), {M("Process", 0x60030000, 8)}},
      {"TRunTaskHook", SlotsOf<TRunTaskHook>(), {M("Run", 0x60030000, 1)}},
      {"TNonGuiTransactionHook",
       SlotsOf<TNonGuiTransactionHook>(),
       {M("AuthoriseTransaction", 0x60030003, 4), M("ConfirmTransaction", 0x60030004, 5),
        R("strErrorMessage", 0x68030002), R("strMerchantReceipt", 0x68030001),
        R("strTransactionReference", 0x68030000)}},
      {"TReceiptProvider",
       SlotsOf<TReceiptProvider>(),
       {M("GetReceiptCount", 0x60030000, 0), M("GetReceiptText", 0x60030001, 1),
        M("GetReceiptType", 0x60030002, 1), M("IsSignatureRequired", 0x60030003, 1),
        M("InitialiseReceipts", 0x60030004, 0)}},
      {"TNonGuiTransactionHook2",
       SlotsOf<TNonGuiTransactionHook2>(),
       {M("StartTransaction", 0x60030003, 0), M("EndTransaction", 0x60030004, 0),
        M("AbortTransaction", 0x60030005, 0), M("AuthoriseTransaction", 0x60030006, 5),
        M("CardEnquiry", 0x60030007, 4), M("ConfirmTransaction", 0x60030008, 5),
        R("strErrorMessage", 0x68030002), R("strMerchantReceipt", 0x68030001),
        R("strTransactionReference", 0x68030000)}},
      {"TFuelBalanceHook",
       SlotsOf<TFuelBalanceHook>(),
       {M("Process", 0x60030002, 0), R("lResponseCode", 0x68030001),
        R("lCardBalance", 0x68030000)}},
  };
}

// Pins the count at 17 on top of the per-class comparison.
TEST(AddinTypeLibraryTest, EachClassHasItsPublishedSlots) {
  const std::vector<ClassSlots> classes = TypeLibrary();
  EXPECT_EQ(classes.size(), 17u);
  // Whole-vector equality: a missing, extra, reordered or renumbered slot fails, and the message
  // names the class.
  for (const ClassSlots& c : classes) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Builds each expected ProgID from the hand-written list with the prefix in its registered casing;
// the registry must give back exactly these, in the same order, so a class added to AddinClasses
// alone fails here.
TEST(AddinTypeLibraryTest, EachClassIsRegisteredUnderItsProgId) {
  std::vector<std::string> expected;
  for (const ClassSlots& c : TypeLibrary())
    expected.push_back(std::string("MervascoCcAddin.") + c.name);
  EXPECT_EQ(AddinClasses().ProgIds(), expected);
}

// Each entry carries the constant's name for the failure message, its value as int32_t and the
// published number.
TEST(AddinTypeLibraryTest, EnumerationsHaveTheirPublishedValues) {
  const struct {
    const char* name;
    int32_t value;
    int32_t expected;
  } values[] = {
      {"MRV_TT_SALE", MRV_TT_SALE, 0},
      {"MRV_TT_REFUND", MRV_TT_REFUND, 1},
      {"MRV_TT_PREAUTH", MRV_TT_PREAUTH, 2},
      {"MRV_TT_FINALAUTH", MRV_TT_FINALAUTH, 3},
      {"MRV_TM_CUSTOMERPRESENT", MRV_TM_CUSTOMERPRESENT, 0},
      {"MRV_TM_CUSTOMERNOTPRESENT", MRV_TM_CUSTOMERNOTPRESENT, 1},
      {"MRV_TM_CONTINUOUSAUTHORITY", MRV_TM_CONTINUOUSAUTHORITY, 2},
      {"MRV_TM_ECOMMERCE", MRV_TM_ECOMMERCE, 3},
      {"RECEIPTTYPE_UNKNOWN", RECEIPTTYPE_UNKNOWN, 0},
      {"RECEIPTTYPE_MERCHANTAUTHORISED", RECEIPTTYPE_MERCHANTAUTHORISED, 1},
      {"RECEIPTTYPE_MERCHANTDECLINED", RECEIPTTYPE_MERCHANTDECLINED, 2},
      {"RECEIPTTYPE_MERCHANTCANCELLED", RECEIPTTYPE_MERCHANTCANCELLED, 3},
      {"RECEIPTTYPE_CUSTOMERAUTHORISED", RECEIPTTYPE_CUSTOMERAUTHORISED, 4},
      {"RECEIPTTYPE_CUSTOMERDECLINED", RECEIPTTYPE_CUSTOMERDECLINED, 5},
      {"RECEIPTTYPE_CUSTOMERCANCELLED", RECEIPTTYPE_CUSTOMERCANCELLED, 6},
      {"REPORTHOOK_RT_ZREPORT", REPORTHOOK_RT_ZREPORT, 0},
      {"REPORTHOOK_RT_XREPORT", REPORTHOOK_RT_XREPORT, 1},
      {"TASK_UPLOADOFFLINETRANSACTIONS", TASK_UPLOADOFFLINETRANSACTIONS, 0},
      {"TASK_DOTIMSCALL", TASK_DOTIMSCALL, 1},
      {"TASK_CLOSEBATCH", TASK_CLOSEBATCH, 2},
      {"CONFIRMATIONTYPE_AUTHORISED", CONFIRMATIONTYPE_AUTHORISED, 0},
      {"CONFIRMATIONTYPE_DECLINED", CONFIRMATIONTYPE_DECLINED, 1},
      {"CONFIRMATIONTYPE_CANCELLED", CONFIRMATIONTYPE_CANCELLED, 2},
      {"CONFIRMTYPE_AUTHORISED", CONFIRMTYPE_AUTHORISED, 0},
      {"CONFIRMTYPE_DECLINED", CONFIRMTYPE_DECLINED, 1},
      {"CONFIRMTYPE_CANCELLED", CONFIRMTYPE_CANCELLED, 2},
      {"DATAENTRY_CHIPORTAP", DATAENTRY_CHIPORTAP, 0},
      {"DATAENTRY_SWIPE", DATAENTRY_SWIPE, 1},
      {"RETURNCODE_SUCCESS", RETURNCODE_SUCCESS, 0},
      {"RETURNCODE_FAILED", RETURNCODE_FAILED, 1},
      {"RETURNCODE_MAGSTRIPEFALLBACK", RETURNCODE_MAGSTRIPEFALLBACK, 2},
      {"RETURNCODE_CASHBACKALLOWED", RETURNCODE_CASHBACKALLOWED, 3},
      {"FUELBALANCE_RC_AUTHORISED", FUELBALANCE_RC_AUTHORISED, 0},
      {"FUELBALANCE_RC_CARDNOTSUPPORTED", FUELBALANCE_RC_CARDNOTSUPPORTED, 1},
      {"FUELBALANCE_RC_CARDEXPIRED", FUELBALANCE_RC_CARDEXPIRED, 2},
      {"FUELBALANCE_RC_INVALIDCURRENCY", FUELBALANCE_RC_INVALIDCURRENCY, 3},
      {"FUELBALANCE_RC_INSUFFICIENTFUNDS", FUELBALANCE_RC_INSUFFICIENTFUNDS, 4},
      {"FUELBALANCE_RC_DECLINED", FUELBALANCE_RC_DECLINED, 5},
      {"FUELBALANCE_RC_CARDNOTFOUND", FUELBALANCE_RC_CARDNOTFOUND, 6},
      {"TRANSINFO_RC_NONE", TRANSINFO_RC_NONE, 0},
      {"TRANSINFO_RC_AUTHORISED", TRANSINFO_RC_AUTHORISED, 1},
      {"TRANSINFO_RC_DECLINED", TRANSINFO_RC_DECLINED, 2},
      {"TRANSINFO_RC_CANCELLED", TRANSINFO_RC_CANCELLED, 3},
      {"TRANSINFO_RC_REFERRED", TRANSINFO_RC_REFERRED, 4},
      {"TRANSINFO_CV_NONE", TRANSINFO_CV_NONE, 0},
      {"TRANSINFO_CV_PIN", TRANSINFO_CV_PIN, 1},
      {"TRANSINFO_CV_SIGNATURE", TRANSINFO_CV_SIGNATURE, 2},
      {"TRANSINFO_CV_PINANDSIGNATURE", TRANSINFO_CV_PINANDSIGNATURE, 3},
      {"TRANSINFO_DE_NONE", TRANSINFO_DE_NONE, 0},
      {"TRANSINFO_DE_KEYED", TRANSINFO_DE_KEYED, 1},
      {"TRANSINFO_DE_SWIPED", TRANSINFO_DE_SWIPED, 2},
      {"TRANSINFO_DE_CHIP", TRANSINFO_DE_CHIP, 3},
      {"TRANSINFO_DE_TAPPED", TRANSINFO_DE_TAPPED, 4},
      {"TRANSINFO_CC_CREDITDEBIT", TRANSINFO_CC_CREDITDEBIT, 0},
      {"TRANSINFO_CC_FUEL", TRANSINFO_CC_FUEL, 1},
  };
  // CONFIRMATIONTYPE_ and CONFIRMTYPE_ share the values 0 to 2 but are checked apart, so a change
  // to one is not hidden by the other. The size check below runs at compile time, so a widened
  // enumeration fails the build rather than a test.
  for (const auto& v : values) EXPECT_EQ(v.value, v.expected) << v.name;
  // The enumerations that travel as Long are 32 bits wide.
  static_assert(sizeof(MERVASCO_TRANSACTIONTYPE) == 4 && sizeof(MERVASCO_TRANSACTIONMODE) == 4 &&
                sizeof(MERVASCO_RECEIPTTYPE) == 4 && sizeof(REPORTHOOK_REPORTTYPE) == 4 &&
                sizeof(VESTORIN_TASKTYPE) == 4 && sizeof(TRANSACTION_CONFIRMATIONTYPE) == 4 &&
                sizeof(TRANSACTION_CONFIRMTYPE) == 4 && sizeof(TRANSACTION_DATAENTRY) == 4 &&
                sizeof(TRANSACTION_RETURNCODE) == 4 && sizeof(FUELBALANCE_RESPONSECODE) == 4 &&
                sizeof(TRANSINFO_RESPONSECODE) == 4 &&
                sizeof(TRANSINFO_CUSTOMERVERIFICATION) == 4 &&
                sizeof(TRANSINFO_DATAENTRYMETHOD) == 4 && sizeof(TRANSINFO_CARDCLASS) == 4);
}

}  // namespace
}  // namespace ccaddin
