/*
 * Checks TAddinLog by writing through it into a temporary folder under a fixed local time, then
 * reading the file back line by line. Most tests frame their calls through Written, a banner-less
 * StartLog and EndLog that first removes the old file, so only those calls' lines are compared.
 * Other tests drive StartLog and EndLog themselves to check the banner, the leaving line and calls
 * that must write nothing. Lines strips the date-and-time prefix, which must match the fixed time,
 * so the expected lines are the text after that prefix.
 */
#include "addin/core/addin_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/core/transaction_results.h"
#include "platform/version.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using testsupport::kLogPrefix;

class AddinLogTest : public ::testing::Test {
 protected:
  // The lines of the log without their date and time, which must be the
  // fixed time's.
  std::vector<std::string> Lines() const {
    // Reads the whole file. Every line must end in CR LF; a trailing piece without one is reported
    // as a failure and dropped.
    const std::string text = testsupport::ReadText(dir_ / std::string(TAddinLog::kLogFileName));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "a line without CR LF: " << text.substr(at);
        break;
      }
      const std::string line = text.substr(at, end - at);
      // rfind at position 0 tests that the line starts with kLogPrefix, the text the fixed time
      // produces.
      EXPECT_EQ(line.rfind(kLogPrefix, 0), 0u) << line;
      lines.push_back(line.substr(std::string(kLogPrefix).size()));
      // Steps past the two characters of CR LF.
      at = end + 2;
    }
    return lines;
  }
  // The lines that `write` adds between a banner-less start and end.
  std::vector<std::string> Written(const std::function<void(TAddinLog&)>& write) {
    // The log file is appended across calls, so it is removed first to keep earlier cases' lines
    // out of this result.
    testsupport::RemoveTree(dir_ / std::string(TAddinLog::kLogFileName));
    TAddinLog log;
    // bNoBanner here, and bNoLeavingLine at EndLog, keep the frame lines out, so only `write`'s
    // lines come back.
    log.StartLog(dir_.path(), true);
    write(log);
    log.EndLog(true);
    return Lines();
  }

  // Constructed before dir_ and destroyed after it; every log line's prefix is checked against
  // this time.
  testsupport::FixedLocalTime time_{testsupport::kLogTime};
  testsupport::TempFolder dir_;
};

// A tapped credit card's result: every field filled.
TTransactionInfo TappedResult() {
  TTransactionInfo t;
  t.lResponseCode = TRANSINFO_RC_AUTHORISED;
  t.lCashbackAmount = 500;
  t.lCustomerVerification = TRANSINFO_CV_NONE;
  // Tapped falls outside the data-entry table, so this result writes no "Data entry method" line,
  // as the expected block below shows.
  t.lDataEntryMethod = TRANSINFO_DE_TAPPED;
  t.lTransactionRefNo = 5501;
  t.strAuthorisationCode = "A1B2C3";
  t.strCurrencyCode = "826";
  t.strEmvAppicationId = "A0000000031010";
  t.strEmvAppicationLabel = "VISA CREDIT";
  t.strMerchantNo = "70412";
  t.strPanFirst6Digits = "476173";
  t.strPanLast4Digits = "0010";
  t.strSchemeName = "VISA";
  t.strTerminalId = "T58";
  t.lCustomerMileage = 0;
  // Any non-empty token will do; the log is expected to show only kTokenReturned.
  t.strToken = "TOK1";
  // Ends in CR LF, so the expected receipt line ends in <CR><LF>.
  t.strCustomerReceipt = "CUSTOMER COPY\r\nVISA\r\nTHANK YOU\r\n";
  return t;
}

TEST_F(AddinLogTest, InputBlocks) {
  struct Case {
    const char* what;
    std::function<void(TAddinLog&)> write;
    std::vector<std::string> lines;
  } cases[] = {
      {"a sale of 1500: four lines",
       [](TAddinLog& l) { l.LogStartTransaction(true, 1500, 0, 0, false, 0, false); },
       {"INPUT  : Transaction type              =SALE",
        "INPUT  : Sale/Refund amount            =1500 (in lowest denomination)",
        "INPUT  : Gratuity amount               =0 (in lowest denomination)",
        "INPUT  : Cashback amount               =0 (in lowest denomination)"}},
      {"an amount of 0: the error line last",
       [](TAddinLog& l) { l.LogStartTransaction(false, 0, 25, 100, false, 0, false); },
       {"INPUT  : Transaction type              =REFUND",
        "INPUT  : Sale/Refund amount            =0 (in lowest denomination)",
        "INPUT  : Gratuity amount               =25 (in lowest denomination)",
        "INPUT  : Cashback amount               =100 (in lowest denomination)",
        "ERROR  : Transaction value must be greater than 0 (zero) - aborting transaction"}},
      {"tender 2 of a split, non-GUI",
       [](TAddinLog& l) { l.LogStartTransaction(true, 400, 0, 0, true, 2, true); },
       {"INPUT  : Non GUI Transaction", "INPUT  : Split tendering               =TRUE",
        "INPUT  : Tender index                  =2", "INPUT  : Transaction type              =SALE",
        "INPUT  : Sale/Refund amount            =400 (in lowest denomination)",
        "INPUT  : Gratuity amount               =0 (in lowest denomination)",
        "INPUT  : Cashback amount               =0 (in lowest denomination)"}},
  };
  // Each case runs through its own Written call, so the lines compared belong to that case alone.
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.lines) << c.what;
}

// The host's fuel lines join the block as the payment client receives them;
// an empty list writes no line (the a-sale-of-1500 case above).
TEST_F(AddinLogTest, InputBlockWithTheSharedProductList) {
  // The product list is process-wide, so it is cleared before and after the write to keep other
  // tests free of products.
  TProductInfo& products = CreditCardCommon::ProductInfo();
  products.InitProductInfo();
  ASSERT_EQ(products.AddProductInfo("01", "1500", "2250", 0), 0);
  ASSERT_EQ(products.AddProductInfo("07", "300", "", 2), 0);
  const std::vector<std::string> lines =
      Written([](TAddinLog& l) { l.LogStartTransaction(true, 0, 0, 0, false, 0, false); });
  products.InitProductInfo();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "INPUT  : Transaction type              =SALE",
                       "INPUT  : Sale/Refund amount            =0 (in lowest denomination)",
                       "INPUT  : Gratuity amount               =0 (in lowest denomination)",
                       "INPUT  : Cashback amount               =0 (in lowest denomination)",
                       "INPUT  : Products                      "
                       "=01<FS>1500<FS>2250<FS>0<RS>07<FS>300<FS>2<FS>0<RS>",
                       "ERROR  : Transaction value must be greater than 0 (zero) - aborting "
                       "transaction"}));
}

TEST_F(AddinLogTest, OutputBlockOfATappedCard) {
  // The whole block is compared, so the order of the fields and the padding of every label are
  // checked together.
  const TTransactionInfo t = TappedResult();
  EXPECT_EQ(Written([&](TAddinLog& l) { l.LogEndTransaction(t); }),
            (std::vector<std::string>{
                "OUTPUT : Response                      =Authorised",
                "OUTPUT : Cash back amount              =500 (in lowest denomination)",
                "OUTPUT : Customer verification         =None",
                "OUTPUT : Transaction Reference         =5501",
                "OUTPUT : Authorisation code            =A1B2C3",
                "OUTPUT : Currency code                 =826",
                "OUTPUT : Emv application id            =A0000000031010",
                "OUTPUT : Emv application label         =VISA CREDIT",
                "OUTPUT : Merchant number               =70412",
                "OUTPUT : Pan first 6 digits            =476173",
                "OUTPUT : Pan last 4 digits             =0010",
                "OUTPUT : Scheme name                   =VISA",
                "OUTPUT : Terminal id                   =T58",
                "OUTPUT : Card Class                    =CREDIT/DEBIT",
                "OUTPUT : Fuel Bunker Card              =FALSE",
                "OUTPUT : Fuel Print Bunker Tottal      =FALSE",
                "OUTPUT : Not Allowed Fuel Products     =",
                "OUTPUT : Customer Mileage              =0",
                "OUTPUT : Customer Registraion          =",
                "OUTPUT : Token                         =TOKEN RETURNED TO CLIENT",
                "OUTPUT : Customer Receipt              =CUSTOMER COPY<CR><LF>VISA<CR><LF>THANK "
                "YOU<CR><LF>",
            }));
}

TEST_F(AddinLogTest, OutputValuesByNumber) {
  struct Case {
    std::function<void(TTransactionInfo&)> set;
    std::string label;
    std::optional<std::string> value;  // none: no line with that label
  } cases[] = {
      {[](TTransactionInfo& t) { t.lResponseCode = TRANSINFO_RC_DECLINED; }, "Response",
       "Declined"},
      {[](TTransactionInfo& t) { t.lResponseCode = TRANSINFO_RC_CANCELLED; }, "Response",
       "Cancelled (at accept/reject stage by the user)"},
      {[](TTransactionInfo& t) { t.lResponseCode = TRANSINFO_RC_REFERRED; }, "Response",
       "Referred"},
      {[](TTransactionInfo& t) { t.lResponseCode = TRANSINFO_RC_NONE; }, "Response",
       "Aborted by operator"},
      {[](TTransactionInfo& t) { t.lResponseCode = TRANSINFO_RESPONSECODE(9); }, "Response",
       "Aborted by operator"},
      {[](TTransactionInfo& t) { t.lCustomerVerification = TRANSINFO_CV_PINANDSIGNATURE; },
       "Customer verification", "pin and signature"},
      {[](TTransactionInfo& t) { t.lCustomerVerification = TRANSINFO_CUSTOMERVERIFICATION(4); },
       "Customer verification", std::nullopt},
      {[](TTransactionInfo& t) { t.lDataEntryMethod = TRANSINFO_DE_CHIP; }, "Data entry method",
       "Chip"},
      {[](TTransactionInfo& t) { t.lDataEntryMethod = TRANSINFO_DE_KEYED; }, "Data entry method",
       "Keyed"},
      {[](TTransactionInfo& t) { t.lCardClass = TRANSINFO_CC_FUEL; }, "Card Class", "FUEL"},
      {[](TTransactionInfo& t) { t.bPrintFuelBunkerTotal = true; }, "Fuel Print Bunker Tottal",
       "TRUE"},
      {[](TTransactionInfo& t) { t.strToken.clear(); }, "Token", ""},
  };
  // Each case starts from the tapped result, changes one field, and looks for the single line with
  // that label.
  for (const Case& c : cases) {
    TTransactionInfo t = TappedResult();
    c.set(t);
    std::optional<std::string> found;
    for (const std::string& line : Written([&](TAddinLog& l) { l.LogEndTransaction(t); }))
      if (line.compare(9, c.label.size() + 1, c.label + " ") == 0) found = line.substr(40);
    // A label with no line leaves found empty, which matches the nullopt cases.
    EXPECT_EQ(found, c.value) << c.label;
  }
}

TEST_F(AddinLogTest, OneLineRecords) {
  struct Case {
    std::function<void(TAddinLog&)> write;
    std::string line;
  } cases[] = {
      {[](TAddinLog& l) { l.LogConfirm(0, "5501", "A1B2C3"); },
       "CONFIRM TRANSACTION : Type=AUTHORISED, TransactionReference=5501, AuthCode=A1B2C3"},
      {[](TAddinLog& l) { l.LogConfirm(1, "5502", ""); },
       "CONFIRM TRANSACTION : Type=DECLINED, TransactionReference=5502, AuthCode="},
      {[](TAddinLog& l) { l.LogConfirm(7, "5503", "X"); },
       "CONFIRM TRANSACTION : Type=CANCELLED, TransactionReference=5503, AuthCode=X"},
      {[](TAddinLog& l) { l.LogKeyPress("frmTransaction", "cmdCancel", 13, -1); },
       "FORM=frmTransaction, CONTROL=cmdCancel, KEYASCII=13, BUTTONINDEX=-1"},
      {[](TAddinLog& l) { l.LogError("No printer"); }, "ERROR  : No printer"},
      {[](TAddinLog& l) { l.LogRunTask(TASK_UPLOADOFFLINETRANSACTIONS); },
       "Run task [UPLOAD OFFLINE TRANSACTIONS]"},
      {[](TAddinLog& l) { l.LogRunTask(TASK_DOTIMSCALL); }, "Run task [TMS CALL]"},
      {[](TAddinLog& l) { l.LogRunTask(TASK_CLOSEBATCH); }, "Run task [CLOSE BATCH]"},
      {[](TAddinLog& l) { l.LogRunTask(7); }, "Run task []"},
      {[](TAddinLog& l) { l.LogVoidTransaction(5501); }, "Void transaction [5501]"},
      {[](TAddinLog& l) { l.LogDuplicateReceipt(-1); }, "Duplicate receipt [-1]"},
      {[](TAddinLog& l) { l.LogReport(0, true); }, "Generate report [Z-REPORT], Closebatch=TRUE"},
      {[](TAddinLog& l) { l.LogReport(1, true); }, "Generate report [X-REPORT]"},
      {[](TAddinLog& l) { l.LogReport(5, false); }, "Generate report [Z-REPORT], Closebatch=FALSE"},
      {[](TAddinLog& l) { l.LogFuelBalanceStart(); }, "Starting Fuel Balance Enquiry"},
      // Control characters by name.
      {[](TAddinLog& l) { l.LogError("a\tb"); }, "ERROR  : a<ASCII 9>b"},
  };
  // Each call must write exactly one line. Several cases test fallbacks: confirm type 7 becomes
  // CANCELLED, task 7 gives empty brackets, and reports 0 and 5 are Z reports.
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), std::vector<std::string>{c.line});
}

// The card lengths sit on both sides of the 10-character threshold: 9 characters give no digit
// part and 10 give one. Response 9 lies outside the table and writes an empty ResponseCode.
TEST_F(AddinLogTest, FuelBalanceEnd) {
  struct Case {
    const char* card;
    int32_t response;
    std::string line;
  } cases[] = {
      {"700259183", 4, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode=INSUFFICIENT FUNDS"},
      {"7002591836470219", 0,
       "First 6 Digits=700259 Last 4 Digits=0219, Card Scheme=ALLSTAR, Card Balance=2500, "
       "ResponseCode=AUTHORISED"},
      {"7002591836", 6,
       "First 6 Digits=700259 Last 4 Digits=1836, Card Scheme=ALLSTAR, Card Balance=2500, "
       "ResponseCode=CARD NOT FOUND"},
      {"", 1, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode=CARD NOT SUPPORTED"},
      {"", 2, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode=CARD EXPIRED"},
      {"", 3, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode=INVALID CURRENCY"},
      {"", 5, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode=CARD DECLINED"},
      {"", 9, "Card Scheme=ALLSTAR, Card Balance=2500, ResponseCode="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        Written([&](TAddinLog& l) { l.LogFuelBalanceEnd(c.card, "ALLSTAR", c.response, 2500); }),
        std::vector<std::string>{c.line});
}

// Both logs write into the same file, which is read once at the end. The first call is framed by
// the banner and leaving line, the second is not, and calls outside StartLog and EndLog leave
// nothing.
TEST_F(AddinLogTest, BannerAndLeavingLineFrameACallUnlessLeftOut) {
  // Built from the same version numbers the banner uses, so the expected text follows the build's
  // version.
  const std::string banner = "*** Mervasco CreditCard Add-in called by client... (v" +
                             std::to_string(platform::kVersionMajor) + "." +
                             std::to_string(platform::kVersionMinor) + "." +
                             std::to_string(platform::kVersionRevision) + ")";
  TAddinLog log;
  log.StartLog(dir_.path(), false);
  log.LogFuelBalanceStart();
  log.EndLog(false);
  // After EndLog, log_ is empty, so this line must not appear.
  log.LogError("after the end");
  TAddinLog quiet;
  // Before StartLog nothing is written either.
  quiet.LogError("before the start");
  quiet.StartLog(dir_.path(), true);
  quiet.LogFuelBalanceStart();
  quiet.EndLog(true);
  EXPECT_EQ(Lines(), (std::vector<std::string>{banner, "Starting Fuel Balance Enquiry",
                                               "*** Leaving Mervasco CreditCard Add-in...",
                                               "Starting Fuel Balance Enquiry"}));
}

TEST_F(AddinLogTest, AnEmptyFolderWritesNothing) {
  TAddinLog log;
  log.StartLog("", false);
  log.LogStartTransaction(true, 1500, 0, 0, false, 0, false);
  log.EndLog(false);
  // No file may appear in the temporary folder, not even an empty log.
  EXPECT_EQ(testsupport::FilesIn(dir_.path()), std::vector<std::string>{});
}

// A record with a whole card number behind the caller's result: the log
// read back holds its first six and last four digits and never the whole.
TEST_F(AddinLogTest, NoLineHoldsAWholeCardNumber) {
  // A 16-digit number, long enough for free-text masking to apply.
  constexpr const char* kPan = "4761739001010010";
  qvclient::QVClientTransInfo record;
  record.strPAN = kPan;
  record.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
  record.strSaleAmount = "1500";
  // The record is copied into the shared state and turned into a result, so the PAN lines of the
  // OUTPUT block take their values from it.
  CreditCardCommon::CopyTransInfo(record);
  TTransactionInfo result;
  CreditCardCommon::SetTransactionInfoResult(result, -1);
  // The receipt and the registration carry the whole number as free text, which must come out
  // masked.
  result.strCustomerReceipt = std::string("CARD ") + kPan + "\r\n";
  result.strCustomerRegNo = kPan;
  const std::vector<std::string> lines = Written([&](TAddinLog& l) {
    l.LogStartTransaction(true, 1500, 0, 0, false, 0, false);
    l.LogEndTransaction(result);
    l.LogError(std::string("declined ") + kPan);
    // The whole number is passed as a form name, which LogKeyPress masks like any free text.
    l.LogKeyPress(kPan, "txtCardNumber", 48, 0);
  });
  std::string text;
  // Lines are joined with newlines so a value at the end of a line can be found as "=value\n".
  for (const std::string& line : lines) text += line + "\n";
  EXPECT_EQ(text.find(kPan), std::string::npos) << text;
  EXPECT_NE(text.find("=476173\n"), std::string::npos) << text;
  EXPECT_NE(text.find("=0010\n"), std::string::npos) << text;
  // Masking keeps six digits and four digits and writes asterisks for the middle six.
  EXPECT_NE(text.find("CARD 476173******0010<CR><LF>"), std::string::npos) << text;
  EXPECT_NE(text.find("declined 476173******0010"), std::string::npos) << text;
}

}  // namespace
}  // namespace ccaddin
