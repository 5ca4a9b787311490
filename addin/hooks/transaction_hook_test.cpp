/*
 * Runs TTransactionHook's Process calls against ScriptedDialogs. The played frmTransaction and
 * frmTender callbacks write into the shared CreditCardCommon::State(), leaving it as a closing
 * window would. Each test checks the returned flag and the response code and fields written into a
 * TTransactionInfo. It also checks which dialogs were shown and reads back the add-in log from a
 * temporary folder set as ConfigFileLocation. The fixture clears the copied record before and
 * after each test and resets the settings afterwards, because that state is process-wide and would
 * otherwise carry into the next test.
 */
#include "addin/hooks/transaction_hook.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/transaction_results.h"
#include "addin/settings/settings_store_testing.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

// What a played window leaves: the record it copies, completion and the
// split request.
struct Played {
  int32_t response = 0;  // none: no record copied
  bool complete = false;
  bool split = false;
  std::string pan = "476173******0010";
};

// A record goes through CopyTransInfo only when a response is given, with reference 77 and auth
// code AUTH77. The completion and split flags are written in every case, so a default Played
// copies nothing and leaves both flags false.
void LeaveFromWindow(const Played& p) {
  AddinState& state = CreditCardCommon::State();
  if (p.response != 0) {
    qvclient::QVClientTransInfo record;
    record.lResponseCode = static_cast<qvclient::QVTRANSINFO_RESPONSECODE>(p.response);
    record.lTransRefNo = 77;
    record.strAuthCode = "AUTH77";
    record.strPAN = p.pan;
    CreditCardCommon::CopyTransInfo(record);
  }
  state.bTransactionComplete = p.complete;
  state.bSplitTenderRequested = p.split;
}

class TransactionHookTest : public testing::Test {
 protected:
  // dialogs_ is declared before use_, so it already exists when use_ installs it as the dialog
  // service for the fixture's life.
  TransactionHookTest() : use_(dialogs_) {
    // The log is written into folder_, which is where Log() reads it.
    store_.Put("ConfigFileLocation", folder_.path());
    CreditCardCommon::State().oQvTransInfo.reset();
  }
  ~TransactionHookTest() override {
    // The record and settings are process-wide; clearing them keeps one test's authorisation from
    // reaching the next.
    CreditCardCommon::State().oQvTransInfo.reset();
    CreditCardCommon::Settings().Reset();
  }
  std::string Log() const {
    return testsupport::ReadText(folder_ / std::string(TAddinLog::kLogFileName));
  }
  // The value of the last INPUT line with `label`; "-" when there is none.
  std::string LoggedInput(const std::string& label) const {
    const std::string log = Log();
    const std::string key = "INPUT  : " + label;
    // rfind takes the last occurrence, so after several calls this reads the latest call's input.
    // For example, a label followed by "=200 (in lowest denomination)" and CRLF returns "200 (in
    // lowest denomination)".
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return "-";
    const size_t equals = log.find('=', at);
    const size_t end = log.find("\r\n", at);
    // An '=' past the line end belongs to a later line, so this label has no value.
    if (equals == std::string::npos || equals > end) return "-";
    return log.substr(equals + 1, end - equals - 1);
  }
  // A transaction info with values that step 6 clears.
  static TTransactionInfo Dirty() {
    // Each field differs from what a cleared result holds, so a test can tell a cleared field from
    // an untouched one.
    TTransactionInfo t;
    t.lResponseCode = TRANSINFO_RC_DECLINED;
    t.strAuthorisationCode = "OLD";
    t.lTransactionRefNo = 9;
    t.strPanFirst6Digits = "123456";
    return t;
  }

  testsupport::TempFolder folder_{"hook"};
  fakes::ScopedSettingsStore store_;
  ScriptedDialogs dialogs_;
  platform::forms::ScopedDialogService use_;
  TTransactionHook hook_;
  TTillInformation till_;
};

// The edge cases of the worker, each with a played window.
TEST_F(TransactionHookTest, RunTransactionTable) {
  // One row per scenario holds the settings to add, the call to make, whether frmTransaction plays
  // and what it leaves, an optional frmTender script, and the expected return, response and log
  // checks.
  struct Case {
    const char* what;
    std::function<void(fakes::ScopedSettingsStore&)> settings;
    std::function<bool(TTransactionHook&, TTillInformation&, TTransactionInfo&)> call;
    bool window;
    Played played;
    std::function<void(Form&)> tender;  // the split dialog played; null: not shown
    bool result;
    TRANSINFO_RESPONSECODE response;
    std::function<void(const std::string& log)> check;
  };
  const auto no_settings = [](fakes::ScopedSettingsStore&) {};
  const auto sale = [](TTransactionHook& h, TTillInformation& till, TTransactionInfo& t) {
    return h.Process(MRV_TT_SALE, 1500, till, t);
  };
  const Case cases[] = {
      {"authorised and complete",
       no_settings,
       sale,
       true,
       {1, true},
       nullptr,
       true,
       TRANSINFO_RC_AUTHORISED,
       nullptr},
      {"authorised but not complete",
       no_settings,
       sale,
       true,
       {1, false},
       nullptr,
       false,
       TRANSINFO_RC_AUTHORISED,
       nullptr},
      {"declined",
       no_settings,
       sale,
       true,
       {3, false},
       nullptr,
       false,
       TRANSINFO_RC_DECLINED,
       nullptr},
      {"amount 0: no window, cleared result, both blocks and the housekeeping",
       no_settings,
       [](TTransactionHook& h, TTillInformation& till, TTransactionInfo& t) {
         // Amount 0 never opens the window, yet the call still logs both blocks and the leaving
         // line.
         return h.Process(MRV_TT_SALE, 0, till, t);
       },
       false,
       {},
       nullptr,
       false,
       TRANSINFO_RC_NONE,
       [](const std::string& log) {
         EXPECT_NE(log.find("INPUT  : "), std::string::npos);
         EXPECT_NE(log.find("OUTPUT : "), std::string::npos);
         EXPECT_NE(log.find(TAddinLog::kLeavingLine), std::string::npos);
       }},
      {"split requested, the dialog cancelled",
       [](fakes::ScopedSettingsStore& s) { s.Put("SplitTender", "1"); },
       sale,
       true,
       {1, false, true},
       [](Form&) {},
       false,
       TRANSINFO_RC_CANCELLED,
       nullptr},
      {"split requested, the dialog completes",
       [](fakes::ScopedSettingsStore& s) { s.Put("SplitTender", "1"); },
       sale,
       true,
       {1, false, true},
       [](Form&) { CreditCardCommon::State().bTransactionComplete = true; },
       true,
       TRANSINFO_RC_AUTHORISED,
       nullptr},
      {"a fuel type disables the split",
       [](fakes::ScopedSettingsStore& s) {
         // With FuelType set, frmTender is not shown. The call returns false but keeps the
         // authorised response.
         s.Put("SplitTender", "1");
         s.Put("FuelType", "D");
       },
       sale,
       true,
       {1, false, true},
       nullptr,
       false,
       TRANSINFO_RC_AUTHORISED,
       nullptr},
      {"the card number in the log: first six and last four only",
       no_settings,
       sale,
       true,
       {1, true, false, "4761739001010010"},
       nullptr,
       true,
       TRANSINFO_RC_AUTHORISED,
       [](const std::string& log) {
         // Neither the full number nor its middle digits may appear; the first six must.
         EXPECT_EQ(log.find("4761739001010010"), std::string::npos);
         EXPECT_EQ(log.find("739001010"), std::string::npos);
         EXPECT_NE(log.find("476173"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store per row keeps SplitTender and FuelType from reaching later rows.
    // ConfigFileLocation is set again so the log still lands in folder_.
    fakes::ScopedSettingsStore store;
    store.Put("ConfigFileLocation", folder_.path());
    c.settings(store);
    ScriptedDialogs dialogs;
    platform::forms::ScopedDialogService use(dialogs);
    if (c.window) dialogs.Play("frmTransaction", [&](Form&) { LeaveFromWindow(c.played); });
    if (c.tender) dialogs.Play("frmTender", c.tender);
    // Cleared per row so a record copied by an earlier row cannot make this one look authorised.
    CreditCardCommon::State().oQvTransInfo.reset();
    TTransactionInfo info = Dirty();
    EXPECT_EQ(c.call(hook_, till_, info), c.result);
    EXPECT_EQ(info.lResponseCode, c.response);
    std::vector<std::string> shown;
    if (c.window) shown.push_back("frmTransaction");
    if (c.tender) shown.push_back("frmTender");
    // Shown() must list exactly the scripted windows in order, and Unused() being zero proves none
    // was skipped.
    EXPECT_EQ(dialogs.Shown(), shown);
    EXPECT_EQ(dialogs.Unused(), 0u);
    // With no window, the hook still clears the authorisation, reference and PAN fields that
    // Dirty() filled.
    if (!c.window) {
      EXPECT_EQ(info.strAuthorisationCode, "");
      EXPECT_EQ(info.lTransactionRefNo, 0);
      EXPECT_EQ(info.strPanFirst6Digits, "");
    }
    if (c.check) c.check(Log());
  }
}

// What the window sees of the call.
TEST_F(TransactionHookTest, CallContextSeenByTheWindow) {
  struct Seen {
    MERVASCO_TRANSACTIONTYPE type;
    int32_t sale, gratuity, cash;
    std::string reference;
    bool receipt_disabled;
    std::string till;
  } seen{};
  // The script copies what the window sees in State() while it is open. No record is copied, so
  // each call here returns false.
  dialogs_.Play("frmTransaction", [&](Form&) {
    const AddinState& s = CreditCardCommon::State();
    seen = {s.lTransactionType,         s.oTender.GetSaleAmount(0), s.oTender.GetGratuityAmount(0),
            s.oTender.GetCashAmount(0), s.strReferenceText,         s.bCustomerReceiptDisabled,
            s.oTillInfo.strTillNumber};
  });
  till_.strTillNumber = "T9";
  TTransactionInfo info;
  // Process2 takes a numeric type: 7 arrives as MRV_TT_SALE and is logged as SALE, with the three
  // amounts in tender slot 0.
  EXPECT_FALSE(hook_.Process2(7, 1500, 200, 1000, till_, info));
  EXPECT_EQ(seen.type, MRV_TT_SALE) << "type 7 runs as a sale";
  EXPECT_EQ(seen.sale, 1500);
  EXPECT_EQ(seen.gratuity, 200);
  EXPECT_EQ(seen.cash, 1000);
  EXPECT_EQ(seen.till, "T9");
  EXPECT_EQ(LoggedInput("Transaction type"), "SALE");
  EXPECT_EQ(LoggedInput("Sale/Refund amount"), "1500 (in lowest denomination)");
  EXPECT_EQ(LoggedInput("Gratuity amount"), "200 (in lowest denomination)");
  EXPECT_EQ(LoggedInput("Cashback amount"), "1000 (in lowest denomination)");

  dialogs_.Play("frmTransaction", [&](Form&) {
    const AddinState& s = CreditCardCommon::State();
    seen.type = s.lTransactionType;
    seen.reference = s.strReferenceText;
    seen.receipt_disabled = s.bCustomerReceiptDisabled;
  });
  // Process4's last argument reaches State() as bCustomerReceiptDisabled. Process3, lacking it,
  // leaves the flag false.
  EXPECT_FALSE(hook_.Process4(MRV_TT_REFUND, 1500, "REF 1", till_, info, true));
  EXPECT_EQ(seen.type, MRV_TT_REFUND);
  EXPECT_EQ(LoggedInput("Transaction type"), "REFUND");
  EXPECT_EQ(seen.reference, "REF 1");
  EXPECT_TRUE(seen.receipt_disabled);
  dialogs_.Play("frmTransaction", [&](Form&) {
    seen.reference = CreditCardCommon::State().strReferenceText;
    seen.receipt_disabled = CreditCardCommon::State().bCustomerReceiptDisabled;
  });
  EXPECT_FALSE(hook_.Process3(MRV_TT_SALE, 1500, "REF 2", till_, info));
  EXPECT_EQ(LoggedInput("Transaction type"), "SALE");
  EXPECT_EQ(seen.reference, "REF 2");
  EXPECT_FALSE(seen.receipt_disabled);
}

// An exception from the window ends the call: no output block, no leaving
// line; a second call from inside the window is refused.
TEST_F(TransactionHookTest, FailureAndReentry) {
  // The record is copied before the throw, yet the response stays TRANSINFO_RC_NONE and only the
  // input block is logged.
  dialogs_.Play("frmTransaction", [](Form&) {
    LeaveFromWindow({1, true});
    throw std::runtime_error("window failed");
  });
  TTransactionInfo info;
  EXPECT_FALSE(hook_.Process(MRV_TT_SALE, 1500, till_, info));
  std::string log = Log();
  EXPECT_NE(log.find("INPUT  : "), std::string::npos);
  EXPECT_EQ(log.find("OUTPUT : "), std::string::npos);
  EXPECT_EQ(log.find(TAddinLog::kLeavingLine), std::string::npos);
  EXPECT_EQ(info.lResponseCode, TRANSINFO_RC_NONE);

  bool inner = true;
  TTransactionInfo inner_info = Dirty();
  // While the outer window is open, a nested Process returns false and leaves inner_info as
  // Dirty() made it. The outer call then completes with the record this script leaves.
  dialogs_.Play("frmTransaction", [&](Form&) {
    inner = hook_.Process(MRV_TT_SALE, 999, till_, inner_info);
    LeaveFromWindow({1, true});
  });
  EXPECT_TRUE(hook_.Process(MRV_TT_SALE, 1500, till_, info));
  EXPECT_FALSE(inner);
  EXPECT_EQ(inner_info.strAuthorisationCode, "OLD") << "the refused call touches nothing";
}

TEST_F(TransactionHookTest, ProductAndReceiptTextMembers) {
  // Product info added before a call survives it; only InitialiseProductInfo empties it.
  hook_.InitialiseProductInfo();
  hook_.AddProductInfo("01", "1000", "10.00", 1);
  dialogs_.Play("frmTransaction", [](Form&) {});
  TTransactionInfo info;
  hook_.Process(MRV_TT_SALE, 1500, till_, info);
  EXPECT_EQ(CreditCardCommon::ProductInfo().lProductCount(), 1) << "kept for the next call";
  hook_.InitialiseProductInfo();
  EXPECT_EQ(CreditCardCommon::ProductInfo().lProductCount(), 0);

  hook_.SetCustomerReceiptStartText("TOP LINE", "", "");
  hook_.SetCustomerReceiptEndText("END ONE", "", "");
  EXPECT_EQ(CreditCardCommon::CustomerReceiptStartText()->GetText(0), "TOP LINE");
  EXPECT_EQ(CreditCardCommon::CustomerReceiptEndText()->GetText(0), "END ONE");
}

}  // namespace
}  // namespace ccaddin
