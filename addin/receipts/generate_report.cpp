/*
 * Builds a card report from one or two report record files and prints it. GenerateReport reads the
 * card records into scheme_totals_ and writes the header and card section into the report_ buffer.
 * When a fuel report name is given and readable, it then re-reads scheme_totals_ from that file
 * and appends a fuel section. The buffer is then written through an AtomicFileWriter and published
 * under a free name, the inputs are deleted, and PrintReport sends the published file to the
 * receipt printer. Since ReadReportFile clears scheme_totals_, each section must be written before
 * the next read; failures return 1 with the reason in error_message_.
 */
#include "addin/receipts/generate_report.h"

#include <utility>

#include "addin/receipts/receipt_lines.h"
#include "addin/receipts/receipt_printer.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/text_operations.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"

namespace ccaddin {
namespace {

using ReceiptLines::CheckedLong;

constexpr std::string_view kGenerateMethod = "GenerateReport";
constexpr std::string_view kPrintMethod = "PrintReport";
constexpr const char* kFailedOpening = "Failed opening report file {}";
constexpr const char* kFailedCreating = "Failed opeing report file {}";

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kXReportTitle = "CREDIT CARD X-REPORT";
constexpr std::string_view kZReportTitle = "CREDIT CARD Z-REPORT";
constexpr std::string_view kFuelTitle = "FUEL CARD SUMMARY REPORT";
constexpr std::string_view kNoTransactions = "NO TRANSACTIONS";
constexpr std::string_view kEndOfReport = "END OF REPORT";
constexpr std::string_view kCount = "COUNT=";
constexpr std::string_view kSale = "SALE";
constexpr std::string_view kCashback = "CASHBACK";
constexpr std::string_view kRefund = "REFUND";
constexpr std::string_view kTotal = "TOTAL";
constexpr std::string_view kTotalCount = "TOTAL COUNT";
constexpr std::string_view kTotalSale = "TOTAL SALE";
constexpr std::string_view kTotalCashback = "TOTAL CASHBACK";
constexpr std::string_view kTotalRefund = "TOTAL REFUND";
constexpr std::string_view kTill = "TILL ";
constexpr std::string_view kMinus = "-";
constexpr const char* kDateTime = "{}-{}-{} {}:{}";

// The line ends an OPOS printer feeds before the cut.
constexpr int32_t kOposPrinterType = 1;
constexpr int32_t kOposLineEnds = 4;

// Characters of `text` from position `start` (counted from 1), at most
// `length` of them; none past its end.
std::string_view Mid(std::string_view text, size_t start, size_t length = std::string_view::npos) {
  // Mid("TMP_YYYYMMDD_HHMMSS.txt", 5) gives "YYYYMMDD_HHMMSS.txt"; a start one past the end gives
  // an empty view.
  return start > text.size() ? std::string_view() : text.substr(start - 1, length);
}

// sale + cashback - refund, each step a 32-bit sum.
int32_t Balance(int32_t sale, int32_t cashback, int32_t refund) {
  // Each partial sum is formed in 64 bits and passed through CheckedLong: sale 1000, cashback 200
  // and refund 300 give 1200, then 900.
  return CheckedLong(int64_t{CheckedLong(int64_t{sale} + cashback)} - refund);
}

}  // namespace

int32_t TGenerateReport::GenerateReport(OposPrinterControl& oOPOS,
                                        const TTillInformation& oTillInfo,
                                        const std::string& strReportLocation,
                                        const std::string& strReportName,
                                        const std::string& strFuelReportName, int32_t lXReport) {
  try {
    // Read once so every Amount in this report uses the same currency exponent.
    exponent_ = CreditCardCommon::Settings().lBaseCurrencyExponent;
    // 1. The card report.
    if (ReadReportFile(strReportLocation, strReportName) != 0) return 1;

    // 2. The output: written whole, published at the end.
    const std::string folder = CreditCardCommon::AddTrailingBackslash(strReportLocation);
    // The input name's first four characters are replaced by kReportPrefix, keeping its date and
    // time part.
    std::string output_name = std::string(kReportPrefix) + std::string(Mid(strReportName, 5));
    // Reports take a new name each time: what writers that were killed
    // left is removed when the folder is first written in this process.
    platform::RemoveLeftOverTemporariesOnce(
        platform::ResolvePath(folder), kReportPrefix,
        [](std::string_view target) { return target.starts_with(kReportPrefix); });
    platform::AtomicFileWriter output;
    if (!output.Open(platform::ResolvePath(folder + output_name)).ok()) {
      error_message_ = platform::FormatText(kFailedCreating, folder + output_name);
      return 1;
    }

    // 3 to 6. The card section.
    report_.clear();
    // report_ was just cleared, so a second call starts a new report rather than appending to the
    // last.
    DashLine();
    WriteReportHeader(oTillInfo, strReportName);
    DashLine();
    WriteReportLine("");
    CentreLine(lXReport != 0 ? kXReportTitle : kZReportTitle);
    WriteReportLine("");
    WriteSection(false);

    // 7. The fuel section; a fuel report that cannot be read is left out
    // (and kept).
    bool fuel_read = false;
    // This read replaces scheme_totals_, which is why the card section was already written.
    if (!strFuelReportName.empty() && ReadReportFile(strReportLocation, strFuelReportName) == 0) {
      fuel_read = true;
      DashLine();
      // The fuel header takes its date and time from the card report's name, so both sections show
      // the same time.
      WriteReportHeader(oTillInfo, strReportName);
      DashLine();
      WriteReportLine("");
      CentreLine(kFuelTitle);
      WriteReportLine("");
      WriteSection(true);
    }

    // 8. Publish, delete the inputs, print.
    // A report made in the same second as another keeps both: the later
    // one takes the next free "RPT_<date>_<time>_<k>.txt".
    platform::Status written = output.Append(report_);
    std::string published;
    // Publishing is tried only when the append worked; either failure gives the same
    // GenerateReport failure text.
    if (written.ok()) written = output.PublishUnderFreeName(published);
    if (!written.ok()) {
      error_message_ = common::FailureText(kClassName, kGenerateMethod, written.ToString());
      return 1;
    }
    // The name actually taken is printed, which may carry a "_<k>" suffix.
    output_name = platform::BaseName(published);
    common::FileSystem files;
    // Inputs are deleted only after publishing succeeds; an unread fuel file is kept.
    files.DeleteFile(folder + strReportName);
    if (fuel_read) files.DeleteFile(folder + strFuelReportName);
    // The published report stays on disk whatever PrintReport returns, and its result becomes this
    // call's result.
    return PrintReport(oOPOS, strReportLocation, output_name);
  } catch (...) {
    error_message_ =
        common::FailureText(kClassName, kGenerateMethod, common::CurrentExceptionDescription());
    return 1;
  }
}

int32_t TGenerateReport::PrintReport(OposPrinterControl& oOPOS, const std::string& strFolder,
                                     const std::string& strFileName) {
  // Every failure after the file is read goes through fail, which tags the reason with the class
  // and PrintReport names.
  auto fail = [&](std::string_view reason) {
    error_message_ = common::FailureText(kClassName, kPrintMethod, reason);
    return 1;
  };
  try {
    const std::string path = CreditCardCommon::AddTrailingBackslash(strFolder) + strFileName;
    std::string file;
    if (!platform::ReadWholeFile(platform::ResolvePath(path), file).ok()) {
      error_message_ = platform::FormatText(kFailedOpening, path);
      return 1;
    }
    std::string reason;
    const std::unique_ptr<ReceiptPrinter> printer = MakeReceiptPrinter(oOPOS, oRmsSession, reason);
    if (!printer) return fail(reason);

    const std::string line_end = CreditCardCommon::GetLineEnd();
    std::string text;
    // Lines are re-joined with the configured line end, so the stored CRLF text prints with
    // whatever GetLineEnd returns.
    for (std::string_view line : ReportRecords::SplitLines(file))
      text.append(line).append(line_end);
    // Only printer type 1 gets four line ends before the cut; every other type gets none.
    const int32_t line_ends =
        CreditCardCommon::Settings().lPrinterType == kOposPrinterType ? kOposLineEnds : 0;
    if (PrintOnReceiptPrinter(*printer, std::move(text), line_ends, true, reason) != 0)
      return fail(reason);
    return 0;
  } catch (...) {
    return fail(common::CurrentExceptionDescription());
  }
}

int32_t TGenerateReport::ReadReportFile(const std::string& strFolder,
                                        const std::string& strFileName) {
  // Cleared first so a failed read leaves no totals from an earlier file.
  scheme_totals_.clear();
  const std::string path = CreditCardCommon::AddTrailingBackslash(strFolder) + strFileName;
  std::string text;
  if (!platform::ReadWholeFile(platform::ResolvePath(path), text).ok()) {
    error_message_ = platform::FormatText(kFailedOpening, path);
    return 1;
  }
  return ReportRecords::ReadRecords(text, scheme_totals_, error_message_);
}

void TGenerateReport::WriteReportHeader(const TTillInformation& oTillInfo,
                                        std::string_view strReportFileName) {
  WriteReportLine(oTillInfo.strMerchantName);
  // The merchant name is written unconditionally, but empty address and phone lines are left out.
  for (const std::string* line : {&oTillInfo.strAddressLine1, &oTillInfo.strAddressLine2,
                                  &oTillInfo.strAddressLine3, &oTillInfo.strSitePhoneNumber}) {
    if (!line->empty()) WriteReportLine(*line);
  }
  WriteReportLine("");
  // "TMP_YYYYMMDD_HHMMSS.txt": the date from position 5, the time from 14.
  const std::string_view date = Mid(strReportFileName, 5, 8);
  const std::string_view time = Mid(strReportFileName, 14, 6);
  // YYYYMMDD and HHMMSS become "DD-MM-YYYY HH:MM", dropping the seconds. A name too short for
  // these positions yields empty parts rather than an error.
  TwoColumnLine(platform::FormatText(kDateTime, Mid(date, 7, 2), Mid(date, 5, 2), Mid(date, 1, 4),
                                     Mid(time, 1, 2), Mid(time, 3, 2)),
                std::string(kTill) + oTillInfo.strTillNumber);
  WriteReportLine("");
}

void TGenerateReport::WriteSection(bool bFuel) {
  // Totals lCount over all schemes for the TOTAL COUNT line.
  int32_t count = 0;
  for (const ReportSchemeTotals& t : scheme_totals_) {
    DashLine();
    TwoColumnLine(ReceiptLines::UpperCase(t.strScheme),
                  std::string(kCount) + std::to_string(t.lCount));
    DashLine();
    TwoColumnLine(kSale, Amount(t.lSaleTotal));
    // Fuel sections never show a cashback line; card schemes show it only when positive.
    if (!bFuel && t.lCashbackTotal > 0) TwoColumnLine(kCashback, Amount(t.lCashbackTotal));
    TwoColumnLine(kRefund, Amount(t.lRefundTotal, true));
    DashLine();
    TwoColumnLine(kTotal, Amount(Balance(t.lSaleTotal, t.lCashbackTotal, t.lRefundTotal)));
    DashLine();
    WriteReportLine("");
    count = CheckedLong(int64_t{count} + t.lCount);
  }
  // With no schemes, a NO TRANSACTIONS block stands in their place, and the totals block below
  // still follows with a count of 0.
  if (scheme_totals_.empty()) {
    DashLine();
    CentreLine(kNoTransactions);
    DashLine();
    WriteReportLine("");
    WriteReportLine("");
  }
  // Summed over the same scheme_totals_ the scheme lines above came from.
  const Totals totals = SumTotals();
  WriteReportLine("");
  DashLine();
  TwoColumnLine(kTotalCount, std::to_string(count));
  TwoColumnLine(kTotalSale, Amount(totals.lSale));
  if (!bFuel) TwoColumnLine(kTotalCashback, Amount(totals.lCashback));
  TwoColumnLine(kTotalRefund, Amount(totals.lRefund, true));
  DashLine();
  TwoColumnLine(kTotal, Amount(Balance(totals.lSale, totals.lCashback, totals.lRefund)));
  DashLine();
  WriteReportLine("");
  CentreLine(kEndOfReport);
  DashLine();
  WriteReportLine("");
}

void TGenerateReport::WriteReportLine(std::string_view strText) {
  report_.append(strText).append(kLineEnd);
}

void TGenerateReport::TwoColumnLine(std::string_view strLabel, std::string_view strValue) {
  WriteReportLine(ReceiptLines::JustifyLine(strLabel, strValue));
}

void TGenerateReport::CentreLine(std::string_view strText) {
  WriteReportLine(ReceiptLines::CentreText(strText));
}

void TGenerateReport::DashLine() {
  // Dashes fill the full ReceiptLines::kWidth.
  WriteReportLine(std::string(ReceiptLines::kWidth, '-'));
}

std::string TGenerateReport::FixZeroAmount(std::string_view strAmount) const {
  // Only the exact text "0" is replaced, by a zero formatted with the current exponent.
  return strAmount == "0" ? ReceiptLines::FormatAmount(0, exponent_) : std::string(strAmount);
}

std::string TGenerateReport::Amount(int32_t lAmount, bool bNegated) const {
  const std::string amount = FixZeroAmount(ReceiptLines::FormatCurrency(lAmount, exponent_));
  // Refunds get a leading '-', even when the amount is zero.
  return bNegated ? std::string(kMinus) + amount : amount;
}

TGenerateReport::Totals TGenerateReport::SumTotals() const {
  Totals sum;
  for (const ReportSchemeTotals& t : scheme_totals_) {
    // Each running total is formed in 64 bits and passed through CheckedLong per scheme.
    sum.lSale = CheckedLong(int64_t{sum.lSale} + t.lSaleTotal);
    sum.lRefund = CheckedLong(int64_t{sum.lRefund} + t.lRefundTotal);
    sum.lCashback = CheckedLong(int64_t{sum.lCashback} + t.lCashbackTotal);
  }
  return sum;
}

}  // namespace ccaddin
