/*
 * Three hooks that the retail host calls with its session object: the transaction hook pays a
 * sale's or refund's card tenders through the add-in's windows and writes the paid amounts back
 * onto the host's tenders, the report hook runs an X or Z report, and the receipt hook opens the
 * transaction window in receipt mode. The host is read and written through late-bound Dispatch
 * members, and every helper below turns a failed read, conversion, write or call into a thrown
 * HostFailure. Each hook fills CreditCardCommon::State() with the session, the till information
 * and its mode before showing a window modally, and reads bTransactionComplete from it afterwards.
 * Each Process hands its work to RunHook as a callback that sets `result`.
 */
#include "addin/hooks/retail_host_hooks.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/daily_tms_call.h"
#include "addin/core/transaction_info.h"
#include "addin/core/transaction_results.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/receipts/receipt_lines.h"
#include "addin/window/tender_form.h"
#include "addin/window/transaction_form.h"
#include "platform/automation/currency.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {
namespace {

using platform::automation::Currency;
using platform::automation::Dispatch;
using platform::automation::Variant;
using HostObject = std::shared_ptr<Dispatch>;

// The log's error lines of the tender hook's refusals.
constexpr const char* kNoCardTenderType = "No card tender type configured";
constexpr const char* kMixedDirections = "Card tenders mix sales and refunds";
constexpr const char* kAmountOutOfRange = "Tender amount out of range";
constexpr const char* kNoCashTender = "No cash tender for cashback";

// A host member that does not exist, does not convert or fails: ends the
// hook where it happens.
struct HostFailure {};

// A failed Get throws, so callers only ever receive a usable Variant.
Variant Get(Dispatch& object, std::string_view name) {
  platform::Result<Variant> value = object.Get(name);
  if (!value.ok()) throw HostFailure{};
  return std::move(*value);
}

// A null object counts as a failure, as well as a failed read or conversion.
HostObject Object(Dispatch& object, std::string_view name) {
  const platform::Result<HostObject> member = Get(object, name).ToObject();
  if (!member.ok() || *member == nullptr) throw HostFailure{};
  return *member;
}

std::string Text(Dispatch& object, std::string_view name) {
  platform::Result<std::string> text = Get(object, name).ToText();
  if (!text.ok()) throw HostFailure{};
  return std::move(*text);
}

int32_t Long(const Variant& value) {
  const platform::Result<int32_t> number = value.ToLong();
  if (!number.ok()) throw HostFailure{};
  return *number;
}

Currency Amount(Dispatch& object, std::string_view name) {
  const platform::Result<Currency> amount = Get(object, name).ToCurrency();
  if (!amount.ok()) throw HostFailure{};
  return *amount;
}

void Put(Dispatch& object, std::string_view name, Currency amount) {
  if (!object.Put(name, Variant(amount)).ok()) throw HostFailure{};
}

void CallMethod(Dispatch& object, std::string_view name) {
  if (!object.Call(name, {}).ok()) throw HostFailure{};
}

// The session's Transaction.
HostObject Transaction(const HostObject& session) {
  // A null session throws rather than being dereferenced.
  if (session == nullptr) throw HostFailure{};
  return Object(*session, "Transaction");
}

// The type of the session's transaction.
int32_t TransactionType(const HostObject& session) {
  return Long(Get(*Transaction(session), "TransactionType"));
}

// Runs `visit` on each tender of the transaction in host order: Item(i) of
// its Tenders for i from 1 to Count; stops when `visit` answers True.
void ForEachTender(Dispatch& transaction, const std::function<bool(const HostObject&)>& visit) {
  // Item is indexed from 1 up to Count inclusive; a Count of zero or less visits nothing.
  const HostObject tenders = Object(transaction, "Tenders");
  const int32_t count = Long(Get(*tenders, "Count"));
  for (int32_t i = 1; i <= count; ++i) {
    const platform::Result<Variant> item = tenders->Call("Item", {Variant(i)});
    if (!item.ok()) throw HostFailure{};
    const platform::Result<HostObject> tender = item->ToObject();
    if (!tender.ok() || *tender == nullptr) throw HostFailure{};
    if (visit(*tender)) return;
  }
}

std::string Description(Dispatch& tender) {
  // The result is upper-cased so that it can be compared with the upper-cased tender type names in
  // FindCardTenders and FindCashTender.
  return ReceiptLines::UpperCase(Text(*Object(tender, "Descriptor"), "Description"));
}

// Minor units (exponent `exponent`) as a host amount, exactly.
Currency HostAmount(int64_t minor, int32_t exponent) {
  const platform::Result<Currency> amount = Currency::FromMinorUnits(minor, exponent);
  if (!amount.ok()) throw HostFailure{};
  return *amount;
}

// `amount` + `minor` minor units, as a host amount.
Currency Plus(Currency amount, int64_t minor, int32_t exponent) {
  Currency sum;
  // The raw values are added with an overflow check, so an overflowing sum throws instead of
  // wrapping.
  if (__builtin_add_overflow(amount.value, HostAmount(minor, exponent).value, &sum.value))
    throw HostFailure{};
  return sum;
}

// Writes what card tender `card` was paid: a sale's card takes the sale
// and the cashback in, a refund's gives the sale out; the cash tender pays
// the cashback out.
void WriteTender(Dispatch& card, Dispatch& cash, bool sale, int64_t sale_amount,
                 int64_t cash_amount, int32_t exponent) {
  // The cashback is added on top of what the cash tender already pays out, so several card tenders
  // sharing one cash tender accumulate; the card's own amount is replaced, not added to. For
  // example, a sale of 2000 with 500 cashback sets the card's AmountIn to 2500 minor units and
  // raises the cash tender's AmountOut by 500.
  Put(cash, "AmountOut", Plus(Amount(cash, "AmountOut"), cash_amount, exponent));
  if (sale)
    Put(card, "AmountIn", HostAmount(sale_amount + cash_amount, exponent));
  else
    Put(card, "AmountOut", HostAmount(sale_amount, exponent));
}

}  // namespace

bool TRmsTransactionHook::Process(std::shared_ptr<Dispatch>& oSession) {
  return RunHook([&](bool& result) {
    // 1.
    const int32_t type = TransactionType(oSession);
    // A transaction type not listed in kPaidTypes ends with True before any settings are loaded or
    // anything is logged.
    if (std::find(std::begin(kPaidTypes), std::end(kPaidTypes), type) == std::end(kPaidTypes)) {
      result = true;
      return;
    }
    // 2-3.
    CallMethod(*Transaction(oSession), "CalculateTotals");
    CreditCardCommon::LoadAddinSettings();
    AddinState& state = CreditCardCommon::State();
    AddinSettings& s = state.settings();
    // The tender and index from a previous transaction are cleared, so a refusal below leaves an
    // empty tender.
    state.oTender = TTender();
    state.lTenderIndex = 0;
    // A refusal before anything is paid: its line in the log, the log's end
    // and the daily check, as when there is no card tender.
    TAddinLog log;
    // Each refusal opens the log, writes its error line, closes the log and runs the daily check.
    // A missing card tender type answers True, while mixed directions and out-of-range amounts
    // answer False.
    const auto refuse = [&](const char* error, bool outcome) {
      log.StartLog(s.strConfigFileLocation, false);
      log.LogError(error);
      log.EndLog(false);
      CreditCardCommon::CheckDailyTmsCall();
      return outcome;
    };
    if (s.strRmsCcTenderType.empty()) {
      result = refuse(kNoCardTenderType, true);
      return;
    }
    // 4.
    std::vector<HostObject> cards;
    int32_t lCardTenderCount = 0;
    // False means no card tender was found, or more than kMaxCardTenders were. The hook then
    // answers True without logging and runs only the daily check.
    if (!FindCardTenders(*Transaction(oSession), cards, lCardTenderCount)) {
      result = true;
      CreditCardCommon::CheckDailyTmsCall();
      return;
    }
    // 6 (before the log, so that a refusal has nothing paid): each card
    // tender's amount in minor units; all must go the same way.
    const int32_t exponent = s.lBaseCurrencyExponent;
    // The array is indexed up to lCardTenderCount, which the success of FindCardTenders keeps at
    // or below kMaxCardTenders.
    int32_t amounts[kMaxCardTenders] = {};
    bool sale = true;
    for (int32_t i = 0; i < lCardTenderCount; ++i) {
      Dispatch& card = *cards[static_cast<size_t>(i)];
      const Currency in = Amount(card, "AmountIn");
      // The direction is taken from AmountIn alone: a positive AmountIn is a sale, anything else
      // is a refund read from AmountOut. The first tender sets the direction and every later
      // tender must match it.
      const bool tender_sale = in > Currency{};
      if (i > 0 && tender_sale != sale) {
        result = refuse(kMixedDirections, false);
        return;
      }
      sale = tender_sale;
      const platform::Result<int64_t> minor =
          (tender_sale ? in : Amount(card, "AmountOut")).ToMinorUnits(exponent);
      // The minor-unit amount must fit in int32. With exponent 2, an amount of 30,000,000.00 gives
      // 3,000,000,000 minor units, which is above 2,147,483,647 and is refused.
      if (!minor.ok() || *minor > std::numeric_limits<int32_t>::max() ||
          *minor < std::numeric_limits<int32_t>::min()) {
        result = refuse(kAmountOutOfRange, false);
        return;
      }
      amounts[i] = static_cast<int32_t>(*minor);
    }
    // 5-6.
    log.StartLog(s.strConfigFileLocation, false);
    // Tenders are initialised only after every amount has passed its check.
    for (int32_t i = 0; i < lCardTenderCount; ++i)
      state.oTender.InitialiseTender(i, amounts[i], 0, 0);
    state.lTransactionType = sale ? MRV_TT_SALE : MRV_TT_REFUND;
    // 7.
    state.oRmsSession = oSession;
    TTillInformation till;
    CreditCardCommon::GetHostTillInformation(till, oSession);
    state.oTillInfo = till;
    state.bReceiptMode = false;
    state.bReportMode = false;
    // Cashback needs a cash tender to pay it out.
    HostObject cash;
    // Without a cash tender, cashback is switched off in the settings that the windows read.
    if (!FindCashTender(*Transaction(oSession), cash)) s.bCashback = false;
    // 8.
    const bool split = s.bSplitTender || lCardTenderCount > 1;
    if (split) {
      platform::forms::ShowModal(CreditCardCommon::TenderDialog());
    } else {
      log.LogStartTransaction(state.lTransactionType == MRV_TT_SALE, state.oTender.GetSaleAmount(0),
                              0, 0, false, 0, false);
      platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
    }
    // 9-11.
    if (state.bTransactionComplete) {
      const HostObject transaction = Transaction(oSession);
      bool cash_unpaid = false;
      // With one card tender, the whole tender's totals are written. Without a cash tender, the
      // card tender is left unwritten, and a nonzero cashback marks the transaction as unpaid.
      if (lCardTenderCount == 1) {
        const int32_t cash_amount = state.oTender.GetTotalCashAmount();
        const int32_t sale_amount = state.oTender.GetTotalSaleAmount();
        if (FindCashTender(*transaction, cash)) {
          WriteTender(*cards[0], *cash, sale, sale_amount, cash_amount, exponent);
          CallMethod(*transaction, "CalculateTotals");
        } else {
          cash_unpaid = cash_amount != 0;
        }
      } else {
        // With several card tenders, the cash tender is looked up for each card, and its cashback
        // is accumulated through WriteTender. The totals are recalculated once, after the loop.
        for (int32_t i = 0; i < lCardTenderCount; ++i) {
          const int32_t cash_amount = state.oTender.GetCashAmount(i);
          const int32_t sale_amount = state.oTender.GetSaleAmount(i);
          if (FindCashTender(*transaction, cash))
            WriteTender(*cards[static_cast<size_t>(i)], *cash, sale, sale_amount, cash_amount,
                        exponent);
          else if (cash_amount != 0)
            cash_unpaid = true;
        }
        CallMethod(*transaction, "CalculateTotals");
      }
      if (cash_unpaid) log.LogError(kNoCashTender);
      // False only when there was cashback that no cash tender could pay out.
      result = !cash_unpaid;
    }
    // 12.
    TTransactionInfo info;
    CreditCardCommon::SetTransactionInfoResult(info, 0);
    if (!split) log.LogEndTransaction(info);
    log.EndLog(false);
    // The log end, the receipt cleanup and the daily check run whether or not the transaction
    // completed.
    CreditCardCommon::DeleteOldReceipts();
    CreditCardCommon::CheckDailyTmsCall();
  });
}

bool TRmsTransactionHook::FindCardTenders(Dispatch& oTransaction,
                                          std::vector<HostObject>& aCardTenders,
                                          int32_t& lCardTenderCount) {
  lCardTenderCount = 0;
  const std::string card_type =
      ReceiptLines::UpperCase(CreditCardCommon::Settings().strRmsCcTenderType);
  ForEachTender(oTransaction, [&](const HostObject& tender) {
    // A tender counts as a card tender if either amount is positive and its description contains
    // the card type as a substring. All tenders are visited, even after more than kMaxCardTenders
    // have been found.
    if ((Amount(*tender, "AmountIn") > Currency{} || Amount(*tender, "AmountOut") > Currency{}) &&
        Description(*tender).find(card_type) != std::string::npos) {
      // The vector is resized to the running count, so entries left from earlier use are dropped
      // or overwritten.
      aCardTenders.resize(static_cast<size_t>(lCardTenderCount) + 1);
      aCardTenders[static_cast<size_t>(lCardTenderCount)] = tender;
      ++lCardTenderCount;
    }
    return false;
  });
  // False for zero card tenders or for more than kMaxCardTenders.
  return lCardTenderCount >= 1 && lCardTenderCount <= kMaxCardTenders;
}

bool TRmsTransactionHook::FindCashTender(Dispatch& oTransaction, HostObject& oCashTender) {
  const std::string cash_type =
      ReceiptLines::UpperCase(CreditCardCommon::Settings().strRmsCashTenderType);
  bool found = false;
  ForEachTender(oTransaction, [&](const HostObject& tender) {
    // Unlike the card type, the cash type must match the whole description exactly. The first
    // match in host order stops the walk; when nothing matches, oCashTender keeps its earlier
    // value.
    found = Description(*tender) == cash_type;
    if (found) oCashTender = tender;
    return found;
  });
  return found;
}

bool TRMsReportHook::Process(std::shared_ptr<Dispatch>& oSession) {
  return RunHook([&](bool& result) {
    // 1.
    const int32_t type = TransactionType(oSession);
    // Only X and Z reports run the report window; every other type goes straight to True.
    if (type == kZReportType || type == kXReportType) {
      // 2-4.
      AddinState& state = CreditCardCommon::State();
      state.oRmsSession = oSession;
      TTillInformation till;
      CreditCardCommon::GetHostTillInformation(till, oSession);
      platform::forms::RestoreNormalPointer();
      CreditCardCommon::LoadAddinSettings();
      // 5.
      state.oTillInfo = till;
      state.bReportMode = true;
      state.lReportType = type == kZReportType ? REPORTHOOK_RT_ZREPORT : REPORTHOOK_RT_XREPORT;
      // 6-7.
      TAddinLog log;
      log.StartLog(state.settings().strConfigFileLocation, false);
      log.LogReport(state.lReportType, state.settings().bCloseBatch);
      platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
      log.EndLog(false);
      // 8.
      if (state.bTransactionComplete && type == kZReportType)
        CreditCardCommon::SaveLastZReportDate();
    }
    // 9.
    result = true;
  });
}

bool TRmsReceiptHook::Process(std::shared_ptr<Dispatch>& oSession) {
  return RunHook([&](bool& result) {
    // 1-2.
    CreditCardCommon::LoadAddinSettings();
    AddinState& state = CreditCardCommon::State();
    state.oRmsSession = oSession;
    TTillInformation till;
    CreditCardCommon::GetHostTillInformation(till, oSession);
    // The reference number is cleared and receipt mode is set before the window opens; the
    // transaction hook is what sets receipt mode back to false.
    state.lTransactionRefNo = 0;
    state.oTillInfo = till;
    state.bReceiptMode = true;
    // 3-4.
    platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
    result = true;
  });
}

// All three hooks publish their Process under the same dispatch id, 0x60030001.
const platform::automation::MemberTable<TRmsTransactionHook>& TRmsTransactionHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TRmsTransactionHook> table = {
      Method<&TRmsTransactionHook::Process>("Process").WithId(0x60030001),
  };
  return table;
}

const platform::automation::MemberTable<TRMsReportHook>& TRMsReportHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TRMsReportHook> table = {
      Method<&TRMsReportHook::Process>("Process").WithId(0x60030001),
  };
  return table;
}

const platform::automation::MemberTable<TRmsReceiptHook>& TRmsReceiptHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TRmsReceiptHook> table = {
      Method<&TRmsReceiptHook::Process>("Process").WithId(0x60030001),
  };
  return table;
}

}  // namespace ccaddin
