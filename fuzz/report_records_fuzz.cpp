// The report reader and the X/Z report on arbitrary report files. The input
// is the card report, a NUL and the fuel report. The records alone: either
// every line after the header is counted once under a scheme of its own
// name, or the reader stops at a bad record with its message, or a sum
// leaves 32 bits. The whole report (no printer, so the run ends at the
// print): a report of lines no wider than 40 with both sections when both
// files read, the inputs deleted; or nothing published and the card report
// kept.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "addin/receipts/generate_report.h"
#include "addin/receipts/recording_printer_testing.h"
#include "addin/settings/settings_copies.h"
#include "common/failure.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"

namespace {

using ccaddin::ReportSchemeTotals;
namespace ReportRecords = ccaddin::ReportRecords;

constexpr const char* kCardName = "TMP_20240101_120000.txt";
constexpr const char* kFuelName = "TMP_FUEL_20240101_120000.txt";
constexpr const char* kReportName = "RPT_20240101_120000.txt";
constexpr const char* kOverflow = "TGenerateReport.GenerateReport() Failed - Overflow";
constexpr const char* kNoPrinter =
    "TGenerateReport.PrintReport() Failed - printer type 9 is not supported";

bool Exists(const std::string& name) {
  std::string text;
  return platform::ReadWholeFile(fuzz::ScratchFolder() + "/" + name, text).ok();
}

// 0 read, 1 bad record, 2 overflow.
int ReadAlone(const std::string& text) {
  std::vector<ReportSchemeTotals> totals;
  std::string message;
  int32_t result = 0;
  try {
    result = ReportRecords::ReadRecords(text, totals, message);
  } catch (const common::RuntimeFailure&) {
    return 2;
  }
  if (result != 0) {
    fuzz::Expect(result == 1 && message == ReportRecords::kInvalidFieldCount, "the bad record");
    return 1;
  }
  const std::vector<std::string_view> lines = ReportRecords::SplitLines(text);
  int64_t count = 0;
  std::set<std::string> schemes;
  for (const ReportSchemeTotals& t : totals) {
    fuzz::Expect(t.lCount >= 1, "a scheme has a record");
    fuzz::Expect(schemes.insert(t.strScheme).second, "one entry a scheme");
    fuzz::Expect(ReportRecords::FindCardScheme(totals, t.strScheme) ==
                     static_cast<int32_t>(schemes.size() - 1),
                 "found where it stands");
    count += t.lCount;
  }
  fuzz::Expect(count == static_cast<int64_t>(lines.empty() ? 0 : lines.size() - 1),
               "every record counted once");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 2);
  const int card = ReadAlone(parts[0]);
  const int fuel = ReadAlone(parts[1]);

  ccaddin::AddinSettings& settings = ccaddin::CreditCardCommon::Settings();
  settings.Reset();
  settings.lBaseCurrencyExponent = 2;
  settings.lPrinterType = 9;
  fuzz::WriteScratchFile(kCardName, parts[0]);
  fuzz::WriteScratchFile(kFuelName, parts[1]);
  ccaddin::TTillInformation till;
  till.strMerchantName = "SHOP";
  till.strTillNumber = "1";
  ccaddin::receipt_testing::RecordingPrinterControl control;
  ccaddin::TGenerateReport report;
  fuzz::Expect(
      report.GenerateReport(control, till, fuzz::ScratchFolder(), kCardName, kFuelName, 1) == 1,
      "no printer, no success");
  fuzz::Expect(control.calls.empty(), "no printer touched");

  // A sum leaves 32 bits in the reader, or in the totals of the layout.
  const std::string& message = report.strErrorMessage();
  const bool overflow = message == kOverflow;
  fuzz::Expect(overflow || (card != 2 && (card != 0 || fuel != 2)),
               "an overflow of the reader ends the report");
  if (card == 1 || overflow) {
    fuzz::Expect(overflow || message == ReportRecords::kInvalidFieldCount,
                 "the card report's failure");
    fuzz::Expect(!Exists(kReportName) && Exists(kCardName) && Exists(kFuelName),
                 "nothing published or deleted");
    return 0;
  }
  fuzz::Expect(message == kNoPrinter, "written, then refused by the printer");
  std::string text;
  fuzz::Expect(platform::ReadWholeFile(fuzz::ScratchFolder() + "/" + kReportName, text).ok(),
               "published");
  fuzz::Expect(!Exists(kCardName), "the card report deleted");
  fuzz::Expect(Exists(kFuelName) == (fuel != 0), "the fuel report deleted when read");
  fuzz::Expect(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, "whole lines");
  for (std::string_view line : ReportRecords::SplitLines(text))
    fuzz::Expect(line.size() <= 40, "40 columns");
  fuzz::Expect((text.find("\r\n        FUEL CARD SUMMARY REPORT        \r\n") !=
                std::string::npos) == (fuel == 0),
               "the fuel section when the fuel report read");
  std::remove((fuzz::ScratchFolder() + "/" + kReportName).c_str());
  return 0;
}
