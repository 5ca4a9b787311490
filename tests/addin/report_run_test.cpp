// The X report made from the files that the real payment client writes:
// a session against the simulated switch asks for the detail report of the
// card transactions and then of the fuel transactions (the columns card
// scheme, cash amount, sale amount and transaction type; the types sale,
// sale with cash and refund), each into its "TMP_" file, and
// TGenerateReport turns the two into the report, with the payment client's
// type codes as letters and as words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/receipts/generate_report.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/receipts/recording_printer_testing.h"
#include "platform/number_locale.h"
#include "tests/addin/addin_session_testing.h"

namespace ccaddin::testing {
namespace {

constexpr const char* kCardName = "TMP_20241115_093000.txt";
constexpr const char* kFuelName = "TMP_FUEL_20241115_093000.txt";
constexpr const char* kReportName = "RPT_20241115_093000.txt";

// The records as the switch sends them, laid out as the report's header
// ("Merchant ID,Client ID,Transaction Type,Sale Amount,Cash Amount,Card
// Scheme"): the records of the fixtures schemes.csv and fuel.csv.
const std::vector<std::string> kCardRecords = {
    "1234567890123,C7,A,1500,0,Visa",     "1234567890123,C7,A,250,0,VISA",
    "1234567890123,C7,C,9999,0,VISA",     "1234567890123,C7,A,1000,0,\"VISA, DEBIT\"",
    "1234567890123,C7,F,30,0,MasterCard", "1234567890123,C7,A,725,0,Visa",
};
const std::vector<std::string> kFuelRecords = {
    "1234567890123,C7,A,4500,0,ALLSTAR",
    "1234567890123,C7,B,2000,500,ALLSTAR",
    "1234567890123,C7,F,1000,0,KEYFUEL",
};

// The window's request: a detail report of the four columns and three types.
int32_t WriteReportFile(QVREPORT_CARDCLASS card_class, const std::string& folder,
                        const std::string& name, std::string& error) {
  QVClientReport report;
  report.lReportType = QVREPORT_RPT_DETAIL;
  report.lResponseType = QVREPORT_RT_AUTHORISED;
  report.lCardClass = card_class;
  for (auto field : {QVREPORT_RF_CARDSCHEME, QVREPORT_RF_CASHAMOUNT, QVREPORT_RF_SALEAMOUNT,
                     QVREPORT_RF_TRANSTYPE})
    report.AddReportFieldToBitmap(field);
  for (auto type : {QVREPORT_TT_SALE, QVREPORT_TT_SWC, QVREPORT_TT_REFUND})
    report.AddTransactionType2Bitmap(type);
  const int32_t result = report.GenerateReport(true, folder, name);
  error = report.strErrorMessage();
  return result;
}

class ReportRunTest : public AddinSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    AddinSettings& s = CreditCardCommon::Settings();
    s.lBaseCurrencyExponent = 2;
    s.lPrinterType = 1;
    s.lTillType = 0;
    s.strOposPrinterDeviceName = "Receipt";
  }
  platform::ScopedDecimalSeparator point_{"."};
};

TEST_P(ReportRunTest, ThePaymentClientsFilesGiveTheReportAndAreDeleted) {
  parms_.bConvertReportFieldsToVerbose = GetParam();
  SwitchScript script = LoggedIn();
  ScriptReport(script, "RPT1", kCardRecords);
  ScriptReport(script, "RPT2", kFuelRecords);
  Start(script);
  const std::string folder = dir_ / "reports";
  ASSERT_TRUE(platform::CreateFolders(folder).ok());
  std::string error;
  ASSERT_EQ(WriteReportFile(QVREPORT_CC_CREDITDEBIT, folder, kCardName, error), 0) << error;
  ASSERT_EQ(WriteReportFile(QVREPORT_CC_FUELTRANSACTIONS, folder, kFuelName, error), 0) << error;
  ExpectScriptRun();
  // A detail report ("F") of the authorised ("A") sales, sales with cash
  // and refunds (bits 0, 1 and 5) with the columns transaction type, sale
  // amount, cash amount and card scheme (bits 4, 10, 11 and 28); the last
  // field asks for the fuel transactions.
  const std::string request = "F,,,,,,0,,,,,,35,,A,,,,,,0,0,268438544,0,P,";
  EXPECT_EQ(Payloads("R"), (std::vector<std::string>{request, request + "P"}));
  const std::string card_file = testsupport::ReadText(folder + "/" + kCardName);
  EXPECT_EQ(card_file.substr(0, card_file.find("\r\n")),
            "Merchant ID,Client ID,Transaction Type,Sale Amount,Cash Amount,Card Scheme");
  const std::string fuel_file = testsupport::ReadText(folder + "/" + kFuelName);
  EXPECT_NE(card_file.find(GetParam() ? ",Sale,1500,0,Visa\r\n" : ",A,1500,0,Visa\r\n"),
            std::string::npos)
      << card_file;
  EXPECT_NE(fuel_file.find(GetParam() ? ",Sale With Cash,2000,500," : ",B,2000,500,"),
            std::string::npos)
      << fuel_file;

  TTillInformation till = receipt_testing::Till();
  till.strAddressLine2.clear();
  till.strAddressLine3.clear();
  till.strSitePhoneNumber.clear();
  receipt_testing::RecordingPrinterControl printer;
  TGenerateReport report;
  ASSERT_EQ(report.GenerateReport(printer, till, folder, kCardName, kFuelName, 1), 0)
      << report.strErrorMessage() << "\n"
      << card_file;
  const std::string golden =
      testsupport::ReadText(std::string(EFT_REPORTS_TESTDATA) + "/schemes_x_fuel.txt");
  const std::string built = testsupport::ReadText(folder + "/" + kReportName);
  EXPECT_EQ(built, golden) << receipt_testing::LineDiff(golden, built);
  EXPECT_EQ(testsupport::FilesIn(folder), std::vector<std::string>{kReportName});
  EXPECT_EQ(printer.printed, receipt_testing::AsPrinted(golden, "\r") + "\r\r\r\r");
}

INSTANTIATE_TEST_SUITE_P(TypesAsLettersAndAsWords, ReportRunTest, ::testing::Bool());

}  // namespace
}  // namespace ccaddin::testing
