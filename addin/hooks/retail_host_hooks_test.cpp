/*
 * Drives the three hooks against a fake retail host session, a scoped settings store and scripted
 * windows. Each case builds a RetailHost, scripts the window the hook should open with a callback
 * that records the add-in's global state into Seen and leaves completion and authorised cash as
 * given by Leave, then calls Process. It then checks the result, the host journal (the host member
 * calls and writes, in order), the log file, the stored dates and which windows were shown.
 * CreditCardCommon::State() and Settings() are global, so the fixture clears them on both sides of
 * every case.
 */
#include "addin/hooks/retail_host_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/settings/retail_host_testing.h"
#include "addin/settings/settings_store_testing.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using fakes::FakeHostObject;
using fakes::FakeHostTransaction;
using fakes::HostAmount;
using fakes::HostTenderSpec;
using platform::automation::Dispatch;
using platform::forms::Form;
using platform::forms::ScriptedDialogs;

// DailyChecked looks for this text in the log; it appears only when the daily call's check has
// run.
constexpr const char* kTmsNotStarted = "TMS SCRIPT NOT STARTED";

// A retail host with a session and a transaction, the add-in's settings
// for it in a registry of their own, and a dialog service that plays the
// windows. The daily TMS call is on with no script, so that its check
// leaves a line in the log; saved receipts are on, so that the clean-up
// stores its date.
struct RetailHost {
  // The members are built in declaration order, so store and dialogs already exist when use and
  // the settings are set up here.
  explicit RetailHost(int32_t type, const std::vector<HostTenderSpec>& tenders = {},
                      const std::map<std::string, std::string>& settings = {})
      : use(dialogs) {
    std::map<std::string, std::string> all = {
        {"ConfigFileLocation", store.folder().path()},
        {"ReceiptFileLocation", store.folder().path()},
        {"SaveReceipts", "1"},
        {"DeleteReceiptDays", "30"},
        {"DailyTmsCall", "1"},
        {"RmsCcTenderType", "Card"},
        {"RmsCashTenderType", "Cash"},
        {"BaseCurrencyExponent", "2"},
        {"CashbackEnabled", "1"},
    };
    // A case's setting replaces the default of the same name. For example,
    // {"BaseCurrencyExponent", "0"} replaces "2", and an empty RmsCcTenderType stays empty.
    for (const auto& [name, value] : settings) all[name] = value;
    for (const auto& [name, value] : all) store.Put(name, value);
    host = fakes::AddHostTransaction(*session_object, type, tenders);
    // The global state outlives each fixture, so transaction info left over from an earlier case
    // is dropped before the hook runs.
    CreditCardCommon::State().oQvTransInfo.reset();
  }
  // Clears the session, transaction info and settings, so the next case's checks of oRmsSession
  // and the loaded settings see only what its own hook set.
  ~RetailHost() {
    CreditCardCommon::State().oQvTransInfo.reset();
    CreditCardCommon::State().oRmsSession.reset();
    CreditCardCommon::Settings().Reset();
  }
  std::string Log() const {
    return testsupport::ReadText(store.folder() / std::string(TAddinLog::kLogFileName));
  }
  // The receipt clean-up is detected by the LastReceiptDeleteDate entry it stores, which needs
  // SaveReceipts on.
  bool Cleaned() const { return store.StoredText("LastReceiptDeleteDate").has_value(); }
  bool DailyChecked() const { return Log().find(kTmsNotStarted) != std::string::npos; }

  fakes::ScopedSettingsStore store;
  ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use;
  std::shared_ptr<FakeHostObject> session_object = fakes::MakeHostSession();
  // The same object as session_object seen as a Dispatch. Seen::session compares the add-in's
  // oRmsSession against this pointer.
  std::shared_ptr<Dispatch> session = session_object;
  FakeHostTransaction host;
};

// What the played window or split-tender dialog saw of the call.
struct Seen {
  // Filled up to the first tender not in use, in the order the hook filled them.
  std::vector<int32_t> sales;  // the tenders' sale amounts
  MERVASCO_TRANSACTIONTYPE type = MRV_TT_SALE;
  bool cashback = false;
  bool receipt_mode = true;
  bool report_mode = true;
  std::string till;
  bool session = false;
};

// What it leaves: completion, and each tender authorised with its cash.
struct Leave {
  bool complete = false;
  std::vector<int32_t> cash;  // one per authorised tender
};

// h and seen are captured by reference and must outlive the window; leave and during are copied.
// during runs last, inside the window, after the state has been recorded and the leave applied, so
// it sees the hook mid-call.
std::function<void(Form&)> PlayPayment(RetailHost& h, Seen& seen, const Leave& leave,
                                       std::function<void()> during) {
  return [&h, &seen, leave, during](Form&) {
    AddinState& s = CreditCardCommon::State();
    for (int32_t i = 0; i < TTender::kTenderCount && s.oTender.GetState(i) != kTenderNotInUse; ++i)
      seen.sales.push_back(s.oTender.GetSaleAmount(i));
    seen.type = s.lTransactionType;
    seen.cashback = s.settings().bCashback;
    seen.receipt_mode = s.bReceiptMode;
    seen.report_mode = s.bReportMode;
    seen.till = s.oTillInfo.strTillNumber;
    seen.session = s.oRmsSession == h.session;
    // Tender i becomes authorised with cash leave.cash[i]. An empty cash list authorises none,
    // which is how the incomplete cases leave nothing to write back.
    for (size_t i = 0; i < leave.cash.size(); ++i) {
      s.oTender.UpdateState(static_cast<int32_t>(i), kTenderAuthorised);
      s.oTender.UpdateCashAmount(static_cast<int32_t>(i), leave.cash[i]);
    }
    s.bTransactionComplete = leave.complete;
    if (during) during();
  };
}

// The spec's fields are description, AmountIn and AmountOut: In fills AmountIn, Out fills
// AmountOut, and the other amount is zero.
HostTenderSpec In(const char* description, const char* amount) {
  return {description, HostAmount(amount), HostAmount("0")};
}
HostTenderSpec Out(const char* description, const char* amount) {
  return {description, HostAmount("0"), HostAmount(amount)};
}

const std::string kInput = std::string(TAddinLog::kInputPrefix);
const std::string kOutput = std::string(TAddinLog::kOutputPrefix);
const std::string kLeaving = std::string(TAddinLog::kLeavingLine);

bool Has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

// Each card tender's amount in minor units, as the window or the
// split-tender dialog finds it, and the rest of the call's context. None
// completes: nothing is written back.
TEST(RmsTransactionHookTest, TheTendersReachThePaymentInMinorUnits) {
  struct Case {
    const char* what;
    int32_t type;
    std::vector<HostTenderSpec> tenders;
    std::map<std::string, std::string> settings;
    const char* shown;
    std::vector<int32_t> sales;
    MERVASCO_TRANSACTIONTYPE paid_as;
  };
  // The types 1, 15, 5, 2, 4 and 3 cover every entry of kPaidTypes. The amounts are scaled by
  // 10^exponent and rounded half to even: 0.125 gives 12.5, which becomes 12; 0.135 gives 13.5,
  // which becomes 14; 12.5 at exponent 0 becomes 12. 21474836.47 gives 2147483647, the largest
  // int32.
  const Case cases[] = {
      {"12.34 at exponent 2",
       1,
       {In("Card", "12.34"), In("Cash", "0")},
       {},
       "frmTransaction",
       {1234},
       MRV_TT_SALE},
      {"0.125: halves to even, down",
       15,
       {In("card", "0.125"), In("Cash", "0")},
       {},
       "frmTransaction",
       {12},
       MRV_TT_SALE},
      {"0.135: halves to even, up",
       5,
       {In("CARD", "0.135"), In("Cash", "0")},
       {},
       "frmTransaction",
       {14},
       MRV_TT_SALE},
      {"exponent 0",
       2,
       {In("Card", "12.5"), In("Cash", "0")},
       {{"BaseCurrencyExponent", "0"}},
       "frmTransaction",
       {12},
       MRV_TT_SALE},
      {"AmountOut 5.00 is a refund",
       4,
       {Out("Card", "5.00"), In("Cash", "0")},
       {},
       "frmTransaction",
       {500},
       MRV_TT_REFUND},
      {"the largest amount that fits",
       3,
       {In("Card", "21474836.47"), In("Cash", "0")},
       {},
       "frmTransaction",
       {2147483647},
       MRV_TT_SALE},
      {"two card tenders: the split-tender dialog",
       1,
       {In("Card A", "1.00"), In("Cash", "0"), In("Card B", "2.50")},
       {},
       "frmTender",
       {100, 250},
       MRV_TT_SALE},
      {"one card tender with the split setting: the dialog",
       1,
       {Out("Card", "1.00"), In("Cash", "0")},
       {{"SplitTender", "1"}},
       "frmTender",
       {100},
       MRV_TT_REFUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetailHost h(c.type, c.tenders, c.settings);
    Seen seen;
    // The scripted window leaves nothing authorised and the call incomplete, so Process answers
    // False and writes nothing back.
    h.dialogs.Play(c.shown, PlayPayment(h, seen, {}, nullptr));
    EXPECT_FALSE(TRmsTransactionHook().Process(h.session)) << "not completed";
    EXPECT_EQ(h.dialogs.Shown(), std::vector<std::string>{c.shown});
    EXPECT_EQ(seen.sales, c.sales);
    EXPECT_EQ(seen.type, c.paid_as);
    // A tender named Cash exists in every case, and that alone turns cashback on, even for a
    // refund.
    EXPECT_TRUE(seen.cashback) << "there is a cash tender";
    EXPECT_FALSE(seen.receipt_mode);
    EXPECT_FALSE(seen.report_mode);
    EXPECT_EQ(seen.till, "3") << "the host's register";
    EXPECT_TRUE(seen.session);
    EXPECT_EQ(*h.host.journal, std::vector<std::string>{"Transaction.CalculateTotals()"})
        << "totals first, nothing written";
  }
}

// Calls that pay nothing: no window, no dialog, nothing written, no
// clean-up.
TEST(RmsTransactionHookTest, PassesOverOrRefusesWithoutPaying) {
  struct Case {
    const char* what;
    int32_t type;
    std::vector<HostTenderSpec> tenders;
    std::map<std::string, std::string> settings;
    bool result;
    std::string error;  // the log's error line; empty: no log of the hook's own
    bool daily;
    std::function<void(RetailHost&)> arrange;
  };
  // The 32-bit case gives 2147483648, one past the int32 maximum. The 64-bit case at exponent 6
  // gives 922337203685477000000, beyond 9223372036854775807. Four card tenders exceed
  // kMaxCardTenders, so they are left to the host with True.
  const Case cases[] = {
      {"a type that is not paid", 7, {In("Card", "1")}, {}, true, "", false, nullptr},
      {"an empty card tender type",
       3,
       {In("Card", "1"), In("Cash", "2")},
       {{"RmsCcTenderType", ""}},
       true,
       "ERROR  : No card tender type configured",
       true,
       nullptr},
      {"card tenders that mix directions",
       1,
       {In("Card 1", "10"), Out("Card 2", "4"), In("Cash", "0")},
       {},
       false,
       "ERROR  : Card tenders mix sales and refunds",
       true,
       nullptr},
      {"an amount beyond 32 bits of minor units",
       1,
       {In("Card", "21474836.48"), In("Cash", "0")},
       {},
       false,
       "ERROR  : Tender amount out of range",
       true,
       nullptr},
      {"a refund beyond 64 bits of minor units",
       1,
       {Out("Card", "922337203685477")},
       {{"BaseCurrencyExponent", "6"}},
       false,
       "ERROR  : Tender amount out of range",
       true,
       nullptr},
      {"no card tender with an amount",
       1,
       {In("Card", "0"), In("Cash", "3")},
       {},
       true,
       "",
       true,
       nullptr},
      {"four card tenders",
       1,
       {In("Card", "1"), In("Card", "2"), In("Card", "3"), In("Card", "4")},
       {},
       true,
       "",
       true,
       nullptr},
      {"a tender without a descriptor",
       1,
       {In("Card", "1")},
       {},
       false,
       "",
       false,
       [](RetailHost& h) { h.host.tenders[0]->Remove("Descriptor"); }},
      {"a host without tenders",
       1,
       {},
       {},
       false,
       "",
       false,
       [](RetailHost& h) { h.host.transaction->Remove("Tenders"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetailHost h(c.type, c.tenders, c.settings);
    if (c.arrange) c.arrange(h);
    // A marker value: for the unpaid type it must survive the call, which proves the settings were
    // never loaded.
    CreditCardCommon::Settings().strRmsCcTenderType = "not loaded";
    EXPECT_EQ(TRmsTransactionHook().Process(h.session), c.result);
    EXPECT_TRUE(h.dialogs.Shown().empty());
    const bool paid_type = c.type != 7;
    // Every paid type totals the transaction first, even when the hook then refuses. The unpaid
    // type touches nothing.
    EXPECT_EQ(*h.host.journal, paid_type ? std::vector<std::string>{"Transaction.CalculateTotals()"}
                                         : std::vector<std::string>{});
    const std::string log = h.Log();
    if (!paid_type) {
      EXPECT_EQ(CreditCardCommon::Settings().strRmsCcTenderType, "not loaded");
      EXPECT_EQ(log, "");
    }
    // The leaving line appears exactly when the hook logged an error of its own. Refusals with an
    // empty error, and host-member failures, leave none.
    EXPECT_EQ(Has(log, kLeaving), !c.error.empty()) << log;
    EXPECT_TRUE(c.error.empty() || Has(log, c.error)) << log;
    EXPECT_FALSE(Has(log, kInput));
    EXPECT_FALSE(h.Cleaned());
    // The daily check runs for every refusal that got past reading the tenders. The two
    // missing-member cases fail before it and leave no log at all.
    EXPECT_EQ(h.DailyChecked(), c.daily);
  }
}

// What was paid goes back into the host's tenders, then its totals.
TEST(RmsTransactionHookTest, WritesWhatWasPaidBack) {
  struct Case {
    const char* what;
    std::vector<HostTenderSpec> tenders;
    std::vector<int32_t> cash;  // left by the payment, per tender
    bool result;
    std::vector<std::string> journal;  // after the first totals
    bool cashback;                     // seen by the payment
    std::string error;
  };
  // First case traced: 1000 minor units are 10.00 of cashback. The cash tender's AmountOut becomes
  // 0 + 10 = 10 and the card's AmountIn 20 + 10 = 30. In the second case, "Cash back" is not the
  // whole name, so "cASH" is the cash tender, and its 2.5 grows to 12.5. With three cards, the
  // cash builds up as 0, 1.5 and 2, and the cards get 1, 2 + 1.5 = 3.5 and 3 + 0.5 = 3.5. Each
  // card's write follows the cash tender's write.
  const Case cases[] = {
      {"a sale of 20.00 with 10.00 cash back",
       {In("Visa card", "20.00"), Out("Cash", "0")},
       {1000},
       true,
       {"Tender2.AmountOut=10", "Tender1.AmountIn=30", "Transaction.CalculateTotals()"},
       true,
       ""},
      {"the cash tender's AmountOut grows; names in any case, the cash one whole",
       {In("visa CARD", "20.00"), Out("Cash back", "1"), Out("cASH", "2.5")},
       {1000},
       true,
       {"Tender3.AmountOut=12.5", "Tender1.AmountIn=30", "Transaction.CalculateTotals()"},
       true,
       ""},
      {"a refund writes AmountOut",
       {Out("Card", "7.25"), Out("Cash", "0")},
       {0},
       true,
       {"Tender2.AmountOut=0", "Tender1.AmountOut=7.25", "Transaction.CalculateTotals()"},
       true,
       ""},
      {"no cash tender: no cashback offered, nothing written",
       {In("Card", "20.00")},
       {0},
       true,
       {},
       false,
       ""},
      {"no cash tender and cash came back anyway",
       {In("Card", "20.00")},
       {500},
       false,
       {},
       false,
       "ERROR  : No cash tender for cashback"},
      {"three card tenders are written back each",
       {In("Card 1", "1.00"), In("Cash", "0"), In("Card 2", "2.00"), In("Card 3", "3.00")},
       {0, 150, 50},
       true,
       {"Tender2.AmountOut=0", "Tender1.AmountIn=1", "Tender2.AmountOut=1.5",
        "Tender3.AmountIn=3.5", "Tender2.AmountOut=2", "Tender4.AmountIn=3.5",
        "Transaction.CalculateTotals()"},
       true,
       ""},
      {"two card tenders without a cash tender: totals all the same",
       {In("Card 1", "1.00"), In("Card 2", "2.00")},
       {0, 0},
       true,
       {"Transaction.CalculateTotals()"},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetailHost h(1, c.tenders);
    Seen seen;
    // More than one leave entry means several card tenders, so the split-tender dialog is the
    // window expected.
    const char* shown = c.cash.size() > 1 ? "frmTender" : "frmTransaction";
    h.dialogs.Play(shown, PlayPayment(h, seen, {true, c.cash}, nullptr));
    EXPECT_EQ(TRmsTransactionHook().Process(h.session), c.result);
    EXPECT_EQ(h.dialogs.Shown(), std::vector<std::string>{shown});
    EXPECT_EQ(seen.cashback, c.cashback);
    std::vector<std::string> journal = {"Transaction.CalculateTotals()"};
    journal.insert(journal.end(), c.journal.begin(), c.journal.end());
    EXPECT_EQ(*h.host.journal, journal);
    const std::string log = h.Log();
    EXPECT_TRUE(c.error.empty() || Has(log, c.error)) << log;
    EXPECT_TRUE(Has(log, kLeaving));
    // Only the single-tender window path logs an output block.
    EXPECT_EQ(Has(log, kOutput), c.cash.size() == 1) << "the output block of a single tender";
    EXPECT_TRUE(h.Cleaned());
    EXPECT_TRUE(h.DailyChecked());
  }
}

// An incomplete payment still logs, cleans up receipts and runs the daily check. The window path
// logs input and output blocks; the split dialog logs neither.
TEST(RmsTransactionHookTest, APaymentNotCompletedWritesNothingButKeepsHouse) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "single");
    RetailHost h(1, {In("Card", "20.00"), Out("Cash", "0")}, {{"SplitTender", split ? "1" : "0"}});
    Seen seen;
    h.dialogs.Play(split ? "frmTender" : "frmTransaction",
                   PlayPayment(h, seen, {false, {}}, nullptr));
    EXPECT_FALSE(TRmsTransactionHook().Process(h.session));
    EXPECT_EQ(*h.host.journal, std::vector<std::string>{"Transaction.CalculateTotals()"});
    const std::string log = h.Log();
    EXPECT_EQ(Has(log, kInput), !split) << log;
    EXPECT_EQ(Has(log, kOutput), !split) << log;
    EXPECT_TRUE(Has(log, kLeaving));
    EXPECT_TRUE(h.Cleaned());
    EXPECT_TRUE(h.DailyChecked());
  }
}

// CalculateTotals is removed while the window is open. Both tender writes land, then the final
// totals call fails, so the call ends before the leaving line, the clean-up and the daily check.
TEST(RmsTransactionHookTest, AHostMemberMissingAfterTheWindowEndsTheCall) {
  RetailHost h(1, {In("Card", "20.00"), Out("Cash", "0")});
  Seen seen;
  h.dialogs.Play("frmTransaction", PlayPayment(h, seen, {true, {1000}}, [&] {
                   h.host.transaction->Remove("CalculateTotals");
                 }));
  EXPECT_FALSE(TRmsTransactionHook().Process(h.session));
  EXPECT_EQ(*h.host.journal,
            (std::vector<std::string>{"Transaction.CalculateTotals()", "Tender2.AmountOut=10",
                                      "Tender1.AmountIn=30"}))
      << "what was written stays written";
  const std::string log = h.Log();
  EXPECT_TRUE(Has(log, kInput));
  EXPECT_FALSE(Has(log, kOutput));
  EXPECT_FALSE(Has(log, kLeaving));
  EXPECT_FALSE(h.Cleaned());
  EXPECT_FALSE(h.DailyChecked());
}

// A null session is refused. The nested call made from inside the window is refused too, and only
// one CalculateTotals call shows it never reached the host. The outer call answers False because
// the scripted window leaves the payment incomplete.
TEST(RmsTransactionHookTest, WithoutASessionOrWhileAnotherHookRuns) {
  RetailHost h(1, {In("Card", "1.00"), In("Cash", "0")});
  std::shared_ptr<Dispatch> none;
  TRmsTransactionHook hook;
  EXPECT_FALSE(hook.Process(none));
  bool inner = true;
  h.dialogs.Play("frmTransaction",
                 [&](Form&) { inner = TRmsTransactionHook().Process(h.session); });
  EXPECT_FALSE(hook.Process(h.session));
  EXPECT_FALSE(inner) << "a call from inside the window is refused";
  EXPECT_EQ(h.host.transaction->Calls("CalculateTotals"), 1);
}

// The report hook with types 17, 16 and 5.
TEST(RmsReportHookTest, ZAndXReports) {
  struct Case {
    const char* what;
    int32_t type;
    bool complete;
    bool shown;
    REPORTHOOK_REPORTTYPE report;
    bool date_stored;
  } cases[] = {
      {"a completed Z report stores its date", 17, true, true, REPORTHOOK_RT_ZREPORT, true},
      {"a Z report not completed", 17, false, true, REPORTHOOK_RT_ZREPORT, false},
      {"an X report stores nothing", 16, true, true, REPORTHOOK_RT_XREPORT, false},
      {"another type: True at once", 5, true, false, REPORTHOOK_RT_ZREPORT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CloseBatch is on so that the Z report's log line carries Closebatch=TRUE, and the window can
    // check the loaded setting.
    RetailHost h(c.type, {}, {{"CloseBatch", "1"}});
    struct {
      bool report_mode = false;
      REPORTHOOK_REPORTTYPE type = REPORTHOOK_RT_ZREPORT;
      std::string merchant;
      int pointer_restores = 0;
      bool settings_loaded = false;
      bool session = false;
    } seen;
    h.dialogs.Play("frmTransaction", [&](Form&) {
      AddinState& s = CreditCardCommon::State();
      seen = {s.bReportMode,
              s.lReportType,
              s.oTillInfo.strMerchantName,
              h.dialogs.PointerRestores(),
              s.settings().bCloseBatch,
              s.oRmsSession == h.session};
      s.bTransactionComplete = c.complete;
    });
    TRMsReportHook hook;
    EXPECT_TRUE(hook.Process(h.session));
    // Unused counts scripted windows that were never shown. For type 5, the one scripted window
    // stays unused.
    EXPECT_EQ(h.dialogs.Unused(), c.shown ? 0u : 1u);
    // Only a completed Z report stores LastZReportDate. An X report, or a Z report not completed,
    // still answers True.
    EXPECT_EQ(h.store.StoredText("LastZReportDate").has_value(), c.date_stored);
    const std::string log = h.Log();
    if (!c.shown) {
      EXPECT_EQ(h.dialogs.PointerRestores(), 0);
      EXPECT_EQ(log, "");
      continue;
    }
    EXPECT_TRUE(seen.report_mode);
    EXPECT_EQ(seen.type, c.report);
    EXPECT_EQ(seen.merchant, "Corner Shop");
    EXPECT_EQ(seen.pointer_restores, 1) << "the pointer is reset before the window";
    EXPECT_TRUE(seen.settings_loaded);
    EXPECT_TRUE(seen.session);
    EXPECT_NE(log.find(c.type == 17 ? "Generate report [Z-REPORT], Closebatch=TRUE"
                                    : std::string(TAddinLog::kXReportLine)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(TAddinLog::kLeavingLine), std::string::npos);
    EXPECT_FALSE(h.Cleaned());
    EXPECT_FALSE(h.DailyChecked());
    // The report path never totals the transaction, cleans up receipts or runs the daily check.
    EXPECT_EQ(h.host.transaction->Calls("CalculateTotals"), 0);
  }
  RetailHost h(17);
  // A missing Transaction is a failed host member, so the report hook answers False.
  h.session_object->Remove("Transaction");
  EXPECT_FALSE(TRMsReportHook().Process(h.session)) << "a host without a transaction";
}

TEST(RmsReceiptHookTest, OpensTheDuplicateReceiptPanelWithReferenceZero) {
  for (bool complete : {true, false}) {
    RetailHost h(1, {In("Card", "1.00")});
    // The receipt hook still answers True, which shows it never reads the transaction.
    h.session_object->Remove("Transaction");  // not examined
    // Preset to 55 so the check below proves the hook sets the reference to 0 before the window
    // opens.
    CreditCardCommon::State().lTransactionRefNo = 55;
    struct {
      bool receipt_mode = false;
      int32_t reference = -1;
      std::string merchant;
      bool session = false;
    } seen;
    h.dialogs.Play("frmTransaction", [&](Form&) {
      AddinState& s = CreditCardCommon::State();
      seen = {s.bReceiptMode, s.lTransactionRefNo, s.oTillInfo.strMerchantName,
              s.oRmsSession == h.session};
      s.bTransactionComplete = complete;
    });
    // The answer is True whether or not the window completed, and the call writes no log.
    EXPECT_TRUE(TRmsReceiptHook().Process(h.session));
    EXPECT_EQ(h.dialogs.Unused(), 0u);
    EXPECT_TRUE(seen.receipt_mode);
    EXPECT_EQ(seen.reference, 0);
    EXPECT_EQ(seen.merchant, "Corner Shop");
    EXPECT_TRUE(seen.session);
    EXPECT_EQ(h.Log(), "") << "no log";
  }
}

}  // namespace
}  // namespace ccaddin
