/*
 * Writes the add-in's log lines through one owned common::Logging, which StartLog creates and
 * EndLog destroys. Every other member runs its writes through Guarded, so a missing log or a
 * thrown error drops the rest of that call's lines. Label lines are built by LabelLine as prefix,
 * label padded to kLabelWidth, '=' and value. Numbered codes become text through Lookup over fixed
 * tables indexed by the code. Free texts and the host's product lines pass through Masked before
 * they are written, and the fuel card number is cut to its first six and last four here.
 */
#include "addin/core/addin_log.h"

#include <string_view>

#include "addin/core/addin_state.h"
#include "addin/core/hook_enums.h"
#include "addin/settings/text_operations.h"
#include "common/pad_extract.h"
#include "platform/card_mask.h"
#include "platform/format.h"
#include "platform/version.h"

namespace ccaddin {

namespace {

// The INPUT block's labels.
constexpr std::string_view kSplitTenderLabel = "Split tendering";
constexpr std::string_view kTenderIndexLabel = "Tender index";
constexpr std::string_view kTypeLabel = "Transaction type";
constexpr std::string_view kSaleLabel = "Sale/Refund amount";
constexpr std::string_view kGratuityLabel = "Gratuity amount";
constexpr std::string_view kCashbackLabel = "Cashback amount";
constexpr std::string_view kProductsLabel = "Products";

// The OUTPUT block's labels, in the order they are written ("Tottal" and
// "Registraion" as the log has always read).
constexpr std::string_view kResponseLabel = "Response";
// Distinct from kCashbackLabel above: the OUTPUT block spells it as three words.
constexpr std::string_view kCashBackLabel = "Cash back amount";
constexpr std::string_view kVerificationLabel = "Customer verification";
constexpr std::string_view kDataEntryLabel = "Data entry method";
constexpr std::string_view kReferenceLabel = "Transaction Reference";
constexpr std::string_view kAuthCodeLabel = "Authorisation code";
constexpr std::string_view kCurrencyLabel = "Currency code";
constexpr std::string_view kEmvIdLabel = "Emv application id";
constexpr std::string_view kEmvLabelLabel = "Emv application label";
constexpr std::string_view kMerchantLabel = "Merchant number";
constexpr std::string_view kFirstSixLabel = "Pan first 6 digits";
constexpr std::string_view kLastFourLabel = "Pan last 4 digits";
constexpr std::string_view kSchemeLabel = "Scheme name";
constexpr std::string_view kTerminalLabel = "Terminal id";
constexpr std::string_view kCardClassLabel = "Card Class";
constexpr std::string_view kBunkerLabel = "Fuel Bunker Card";
constexpr std::string_view kBunkerTotalLabel = "Fuel Print Bunker Tottal";
constexpr std::string_view kFuelProductsLabel = "Not Allowed Fuel Products";
constexpr std::string_view kMileageLabel = "Customer Mileage";
constexpr std::string_view kRegistrationLabel = "Customer Registraion";
constexpr std::string_view kTokenLabel = "Token";
constexpr std::string_view kReceiptLabel = "Customer Receipt";

// What Flag writes, and the value of the split-tender line.
constexpr std::string_view kTrue = "TRUE";
constexpr std::string_view kFalse = "FALSE";
constexpr std::string_view kSale = "SALE";
constexpr std::string_view kRefund = "REFUND";
constexpr std::string_view kCreditDebit = "CREDIT/DEBIT";
constexpr std::string_view kFuel = "FUEL";
constexpr std::string_view kTokenReturned = "TOKEN RETURNED TO CLIENT";
// The receipt's line breaks are written as kCrLfShown so the whole receipt stays on one log line.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrLfShown = "<CR><LF>";

// The texts of the numbered values, the index being the value; a value
// outside a table writes the table's fallback, or no line where there is
// none.
constexpr std::string_view kResponses[] = {"Aborted by operator", "Authorised", "Declined",
                                           "Cancelled (at accept/reject stage by the user)",
                                           "Referred"};
constexpr std::string_view kVerifications[] = {"None", "Pin verified", "Signature",
                                               "pin and signature"};
constexpr std::string_view kDataEntries[] = {"None", "Keyed", "Swiped", "Chip"};
// Indexed by LogConfirm's type; any other value is written as the last entry, CANCELLED.
constexpr std::string_view kConfirmTypes[] = {"AUTHORISED", "DECLINED", "CANCELLED"};
// Indexed by LogRunTask's task number; any other value gives empty brackets, e.g. 7 writes "Run
// task []".
constexpr std::string_view kTaskNames[] = {"UPLOAD OFFLINE TRANSACTIONS", "TMS CALL",
                                           "CLOSE BATCH"};
// Indexed by the fuel balance response code; a code outside 0..6 writes an empty ResponseCode.
constexpr std::string_view kFuelResponses[] = {
    "AUTHORISED",         "CARD NOT SUPPORTED", "CARD EXPIRED",  "INVALID CURRENCY",
    "INSUFFICIENT FUNDS", "CARD DECLINED",      "CARD NOT FOUND"};

// Returns the entry for `value`, or nullptr when it is negative or not below N, so each caller
// picks its own fallback; e.g. kResponses has N = 5, so 9 gives nullptr and LogEndTransaction
// writes kResponses[0].
template <size_t N>
const std::string_view* Lookup(const std::string_view (&table)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? &table[value] : nullptr;
}

std::string_view Flag(bool value) {
  return value ? kTrue : kFalse;
}

std::string Amount(int32_t amount) {
  return std::to_string(amount) + std::string(TAddinLog::kAmountSuffix);
}

// The label is padded with blanks on the right to kLabelWidth, so after the nine-character
// prefixes the '=' sits at offset 39 and the value starts at 40; e.g. "Tender index" (12
// characters) gets 18 blanks before "=2".
std::string LabelLine(std::string_view prefix, std::string_view label, std::string_view value) {
  std::string line(prefix);
  line += common::PadExtract().PadString(label, common::PadExtract::kSpacesRight,
                                         TAddinLog::kLabelWidth);
  line += '=';
  line += value;
  return line;
}

// A free text as the log may hold it: a number of 13 or more digits,
// unbroken or in groups joined by single blanks or hyphens, keeps its first
// six and last four.
std::string Masked(std::string_view text) {
  return platform::MaskedCardNumbers(text, 6);
}

// Each search resumes after the inserted text, so a replacement that contains `from` is not
// scanned again; e.g. replacing "\r\n" with "<CR><LF>" restarts the find 8 characters past the
// match.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TAddinLog::TAddinLog() = default;
TAddinLog::~TAddinLog() = default;

// Every logging member below wraps its writes in this, so a call before StartLog or after EndLog
// writes nothing.
template <typename Body>
void TAddinLog::Guarded(Body&& body) {
  try {
    if (log_) body();
  } catch (...) {
    // The lines not yet written are left out.
  }
}

// Dereferences log_ without a check; it is reached only inside Guarded, or in StartLog right after
// make_unique.
void TAddinLog::Write(const std::string& line) {
  log_->Logit(line);
}

void TAddinLog::StartLog(const std::string& strLogFolder, bool bNoBanner) {
  try {
    // Replaces any log an earlier StartLog left open; an exception in any step below is swallowed
    // and leaves the state that was reached.
    log_ = std::make_unique<common::Logging>(common::kDeliverableLog);
    // An empty folder stops here: the log stays disabled.
    log_->strLogPath = CreditCardCommon::AddTrailingBackslash(strLogFolder);
    log_->strLogFile = std::string(kLogFileName);
    log_->bLoggingEnabled = true;
    log_->bArchiveLogFile = true;
    // The banner carries the build's version numbers, e.g. major 3, minor 1 and revision 7 give
    // "(v3.1.7)".
    if (!bNoBanner)
      Write(platform::FormatText(kBannerFormat, platform::kVersionMajor, platform::kVersionMinor,
                                 platform::kVersionRevision));
  } catch (...) {
  }
}

// The lines come in a fixed order: non-GUI, split tender, type, the three amounts, products, and
// last the zero-amount error. That error line only records the abort; nothing is stopped here.
void TAddinLog::LogStartTransaction(bool bSale, int32_t lSaleAmount, int32_t lGratuityAmount,
                                    int32_t lCashAmount, bool bSplitTender, int32_t lTenderIndex,
                                    bool bNonGui) {
  Guarded([&] {
    if (bNonGui) Write(std::string(kNonGuiLine));
    if (bSplitTender) {
      Write(LabelLine(kInputPrefix, kSplitTenderLabel, kTrue));
      Write(LabelLine(kInputPrefix, kTenderIndexLabel, std::to_string(lTenderIndex)));
    }
    Write(LabelLine(kInputPrefix, kTypeLabel, bSale ? kSale : kRefund));
    Write(LabelLine(kInputPrefix, kSaleLabel, Amount(lSaleAmount)));
    Write(LabelLine(kInputPrefix, kGratuityLabel, Amount(lGratuityAmount)));
    Write(LabelLine(kInputPrefix, kCashbackLabel, Amount(lCashAmount)));
    // The host's fuel product lines, as the payment client receives them.
    const TProductInfo& products = CreditCardCommon::ProductInfo();
    // The shared product list is only read, not cleared; with no products the Products line is
    // left out.
    if (products.lProductCount() > 0)
      Write(LabelLine(kInputPrefix, kProductsLabel, Masked(products.BuildQvPetrolProductInfo())));
    // Zero and negative sale amounts both get the error line; gratuity and cashback are not
    // checked.
    if (lSaleAmount <= 0) Write(std::string(kNoAmountLine));
  });
}

void TAddinLog::LogConfirm(int32_t lConfirmType, const std::string& strTransactionReference,
                           const std::string& strAuthCode) {
  Guarded([&] {
    const std::string_view* type = Lookup(kConfirmTypes, lConfirmType);
    // A type outside 0..2, e.g. 7, is logged as CANCELLED; the reference and auth code are written
    // unmasked.
    Write(platform::FormatText(kConfirmFormat, type ? *type : kConfirmTypes[2],
                               strTransactionReference, strAuthCode));
  });
}

void TAddinLog::LogKeyPress(const std::string& vForm, const std::string& vControl,
                            int16_t iKeyAscii, int32_t lButtonIndex) {
  Guarded([&] {
    // Form and control names are masked like any free text; the key code is passed as a 32-bit
    // number, e.g. Enter arrives as 13.
    Write(platform::FormatText(kKeyPressFormat, Masked(vForm), Masked(vControl),
                               static_cast<int32_t>(iKeyAscii), lButtonIndex));
  });
}

void TAddinLog::LogError(const std::string& strError) {
  Guarded([&] { Write(std::string(kErrorPrefix) + Masked(strError)); });
}

// Writes one OUTPUT line per field in a fixed order. Only the verification and data-entry lines
// can be missing, when their codes fall outside their tables; an unknown response falls back to
// "Aborted by operator".
void TAddinLog::LogEndTransaction(const TTransactionInfo& t) {
  Guarded([&] {
    // Binds kOutputPrefix so each field line is built the same way and written to the open log.
    const auto line = [this](std::string_view label, std::string_view value) {
      Write(LabelLine(kOutputPrefix, label, value));
    };
    const std::string_view* response = Lookup(kResponses, t.lResponseCode);
    line(kResponseLabel, response ? *response : kResponses[0]);
    line(kCashBackLabel, Amount(t.lCashbackAmount));
    if (const std::string_view* v = Lookup(kVerifications, t.lCustomerVerification))
      line(kVerificationLabel, *v);
    if (const std::string_view* v = Lookup(kDataEntries, t.lDataEntryMethod))
      line(kDataEntryLabel, *v);
    line(kReferenceLabel, std::to_string(t.lTransactionRefNo));
    line(kAuthCodeLabel, t.strAuthorisationCode);
    line(kCurrencyLabel, t.strCurrencyCode);
    line(kEmvIdLabel, t.strEmvAppicationId);
    line(kEmvLabelLabel, t.strEmvAppicationLabel);
    line(kMerchantLabel, t.strMerchantNo);
    // These two fields are written as given, without Masked.
    line(kFirstSixLabel, t.strPanFirst6Digits);
    line(kLastFourLabel, t.strPanLast4Digits);
    line(kSchemeLabel, t.strSchemeName);
    line(kTerminalLabel, t.strTerminalId);
    // Any class other than credit/debit, including an unknown value, is written as FUEL.
    line(kCardClassLabel, t.lCardClass == TRANSINFO_CC_CREDITDEBIT ? kCreditDebit : kFuel);
    line(kBunkerLabel, Flag(t.bFuelBunkerCard));
    line(kBunkerTotalLabel, Flag(t.bPrintFuelBunkerTotal));
    line(kFuelProductsLabel, Masked(t.strFuelProducts));
    line(kMileageLabel, std::to_string(t.lCustomerMileage));
    line(kRegistrationLabel, Masked(t.strCustomerRegNo));
    // The token itself never reaches the log: a non-empty token writes kTokenReturned, and an
    // empty one writes an empty value.
    line(kTokenLabel, t.strToken.empty() ? std::string_view() : kTokenReturned);
    // CR LF pairs are replaced before masking so the receipt fits on one line, e.g. "CUSTOMER
    // COPY\r\nVISA" becomes "CUSTOMER COPY<CR><LF>VISA".
    line(kReceiptLabel, Masked(ReplaceAll(t.strCustomerReceipt, kCrLf, kCrLfShown)));
  });
}

std::string TAddinLog::GetTaskName(int32_t lTask) {
  const std::string_view* name = Lookup(kTaskNames, lTask);
  return name ? std::string(*name) : std::string();
}

void TAddinLog::LogRunTask(int32_t lTask) {
  Guarded([&] { Write(platform::FormatText(kRunTaskFormat, GetTaskName(lTask))); });
}

void TAddinLog::LogVoidTransaction(int32_t lTransactionRefNo) {
  Guarded([&] { Write(platform::FormatText(kVoidFormat, lTransactionRefNo)); });
}

void TAddinLog::LogDuplicateReceipt(int32_t lTransactionRefNo) {
  Guarded([&] { Write(platform::FormatText(kDuplicateFormat, lTransactionRefNo)); });
}

void TAddinLog::LogReport(int32_t lReportType, bool bCloseBatch) {
  Guarded([&] {
    // Only the X-report value writes the X line; every other value, e.g. 0 or 5, is logged as a Z
    // report with its close-batch flag.
    if (lReportType == REPORTHOOK_RT_XREPORT)
      Write(std::string(kXReportLine));
    else
      Write(platform::FormatText(kZReportFormat, Flag(bCloseBatch)));
  });
}

void TAddinLog::LogFuelBalanceStart() {
  Guarded([&] { Write(std::string(kFuelBalanceStartLine)); });
}

void TAddinLog::LogFuelBalanceEnd(const std::string& strCardNumber,
                                  const std::string& strCardScheme, int32_t lResponseCode,
                                  int32_t lCardBalance) {
  Guarded([&] {
    // The digit part is added only for 10 or more characters, e.g. "7002591836470219" gives
    // "700259" and "0219". Shorter numbers, including an empty one, leave the part out, and the
    // line then starts at "Card Scheme".
    const std::string digits =
        strCardNumber.size() >= 10
            ? platform::FormatText(kFuelDigitsFormat, strCardNumber.substr(0, 6),
                                   strCardNumber.substr(strCardNumber.size() - 4))
            : std::string();
    const std::string_view* response = Lookup(kFuelResponses, lResponseCode);
    // The balance is written as a plain number, without the amount suffix.
    Write(platform::FormatText(kFuelBalanceFormat, digits, strCardScheme, lCardBalance,
                               response ? *response : std::string_view()));
  });
}

void TAddinLog::EndLog(bool bNoLeavingLine) {
  Guarded([&] {
    if (!bNoLeavingLine) Write(std::string(kLeavingLine));
  });
  // The reset sits outside Guarded, so the log is closed even when the leaving line fails; later
  // calls find log_ empty and write nothing.
  log_.reset();
}

}  // namespace ccaddin
