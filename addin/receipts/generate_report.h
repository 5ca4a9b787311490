// TGenerateReport: the X and Z reports built from the report files that the
// payment client writes into the report folder. GenerateReport adds up the
// card report's records per card scheme (report_records.h), lays out a
// 40-column report, with a fuel-card section when a fuel report was
// fetched, publishes it as "RPT_" plus the card report's name from its
// fifth character on (never over another report: when that name is taken,
// as the first free one with "_1", "_2", ... before ".txt"), deletes the
// payment client's files and prints the report on the printer of the
// settings (receipt_printer.h).
//
// The report is written whole into a temporary file of the report folder
// whose name does not begin "RPT_", then renamed: a watcher of the folder
// never sees half a report. Its lines end CR LF; amounts are shown with the
// settings' lBaseCurrencyExponent and the locale's decimal separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addin/receipts/opos_pos_printer.h"
#include "addin/receipts/report_records.h"
#include "addin/settings/till_information.h"
#include "platform/automation/dispatch.h"

namespace ccaddin {

class TGenerateReport {
 public:
  static constexpr std::string_view kClassName = "TGenerateReport";
  static constexpr std::string_view kReportPrefix = "RPT_";

  // The retail host's session, whose register's printer serves
  // lPrinterType 1 on a till that the host runs.
  std::shared_ptr<platform::automation::Dispatch> oRmsSession;

  // Builds the report of `strReportName` (and of `strFuelReportName`
  // unless empty) in the folder `strReportLocation` as an X report when
  // `lXReport` is not 0, else as a Z report, and prints it with `oOPOS`.
  // 0 when written and printed; otherwise 1 with strErrorMessage:
  //   - the card report cannot be read or holds a bad record: nothing is
  //     written, deleted or printed;
  //   - the report cannot be created or published, or a total overflows:
  //     nothing is published, deleted or printed;
  //   - the printer failed: the report stays in the folder, the inputs
  //     are deleted.
  // A fuel report that cannot be read is left out of the report and kept.
  int32_t GenerateReport(OposPrinterControl& oOPOS, const TTillInformation& oTillInfo,
                         const std::string& strReportLocation, const std::string& strReportName,
                         const std::string& strFuelReportName, int32_t lXReport);

  // Prints the report file `strFileName` of `strFolder`: on an OPOS
  // printer with four more line ends and the cut, on the serial printer
  // with the cut, on the system printer as one job. 0, or 1 with
  // strErrorMessage ("Failed opening report file <path>", or
  // "TGenerateReport.PrintReport() Failed - <why>").
  int32_t PrintReport(OposPrinterControl& oOPOS, const std::string& strFolder,
                      const std::string& strFileName);

  const std::string& strErrorMessage() const { return error_message_; }

 private:
  // Reads the report file into scheme_totals_ (emptied first). 0, or 1 with
  // the message; throws on an overflow.
  int32_t ReadReportFile(const std::string& strFolder, const std::string& strFileName);
  void WriteReportHeader(const TTillInformation& oTillInfo, std::string_view strReportFileName);
  // Writes the section of scheme_totals_ after its title; the fuel section
  // has no cashback lines.
  void WriteSection(bool bFuel);
  void WriteReportLine(std::string_view strText);
  void TwoColumnLine(std::string_view strLabel, std::string_view strValue);
  void CentreLine(std::string_view strText);
  void DashLine();
  std::string FixZeroAmount(std::string_view strAmount) const;
  // An amount with its zero fixed; with `bNegated` "-" in front.
  std::string Amount(int32_t lAmount, bool bNegated = false) const;
  // Sale, refund and cashback over all schemes.
  struct Totals {
    int32_t lSale = 0;
    int32_t lRefund = 0;
    int32_t lCashback = 0;
  };
  Totals SumTotals() const;

  std::vector<ReportSchemeTotals> scheme_totals_;
  std::string report_;  // the report's text so far
  int32_t exponent_ = 0;
  std::string error_message_;
};

}  // namespace ccaddin
