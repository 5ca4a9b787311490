// Whole receipt copies compared byte for byte with the files in testdata/.
// A mismatch prints the lines that differ; the files are never rewritten
// by the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "addin/receipts/receipt.h"
#include "addin/receipts/receipt_testing.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;
using qvclient::QVClientTransInfo;

// Opens the file in binary so line endings are compared as stored. A missing file gives a text
// naming it, which then appears in the diff.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(ADDIN_RECEIPTS_TESTDATA) + "/" + name, std::ios::binary);
  if (!in) return "<missing " + name + ">";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fuel product lines: a litres line and a quantity line, for a bunker card
// that may not print its total.
std::shared_ptr<const TProductInfo> BunkerProducts() {
  auto products = std::make_shared<TProductInfo>();
  products->AddProductInfo("001", "4500", "3125", 0);
  products->AddProductInfo("050", "300", "", 2);
  products->bBunkerCard = true;
  products->strCurrencyCode = "GBP";
  // Two records that match the two codes added above. Within a record the fields are joined by
  // \x1C, and each record ends with \x1E.
  const std::string card = std::string("001\x1CUNLEADED\x1C") + "P1\x1C" + "1\x1C" + "0\x1E" +
                           "050\x1COIL 1L\x1C" + "P2\x1C" + "2\x1C" + "0\x1E";
  // The checks run inside the helper, so a failure is reported against the golden test that called
  // it.
  EXPECT_EQ(products->AreTillProductsAllowed(card, false), 0);
  EXPECT_EQ(products->BuildReceiptLines(), 0);
  return products;
}

// One golden case: a file name and four edits, applied to default settings, record, till and
// receipt in that order, plus the copy to write.
struct Golden {
  const char* file;
  std::function<void(QVClientTransInfo&)> record;
  std::function<void(TTillInformation&)> till;
  std::function<void(AddinSettings&)> settings;
  std::function<void(TReceipt&)> receipt;  // what the caller hands over
  // Passed straight to WriteReceiptFile as its merchant-copy and duplicate flags.
  bool merchant;
  bool duplicate;
};

// A generic lambda that ignores its argument, so one value fits any of the four std::function
// fields.
const auto kSame = [](auto&) {};

// Chip fields shared by the dipped and declined cases. The declined case then clears the preferred
// label again.
void Dipped(QVClientTransInfo& r) {
  r.lDataEntry = qvclient::QVTRANSINFO_DE_DIPPED;
  r.lCustomerVerification = qvclient::QVTRANSINFO_CV_OFFLINEPIN;
  r.strEmvApplicationIdentifier = "A0000000031010";
  r.strEmvApplicationLabel = "VISA";
  r.strEmvPreferredApplicationLabel = "Visa Debit";
  r.strEmvPanSequenceNo = "01";
  r.strEmvTransCryptogram = "8F3A5C0B12D4E6F7";
}

// Fuel-card fields, used by both bunker cases and paired there with FuelFieldsAsked.
void FuelCard(QVClientTransInfo& r) {
  r.lCardClass = qvclient::QVTRANSINFO_CC_PETROL;
  r.strScheme = "FUELCARD";
  r.lOdometerReading = 48213;
  r.strRegistrationNo = "AB12CDE";
  r.strSupplementaryId = "DRV7";
}

// The fuel products and every fuel field asked for.
void FuelFieldsAsked(TReceipt& t) {
  t.oProductInfo = BunkerProducts();
  // Every fuel field is requested, so the odometer, registration and supplementary values set by
  // FuelCard all have a reason to print.
  t.bMileageRequired = t.bRegNoRequired = t.bSuppIdRequired = true;
}

// Fields follow the Golden order: file, record, till, settings, receipt, merchant, duplicate.
const Golden kGoldens[] = {
    {"dipped_sale_label.txt",
     [](QVClientTransInfo& r) {
       Dipped(r);
       r.strUserRef1 = "INV-0042";
     },
     kSame, [](AddinSettings& s) { s.lDumpEmvBitmap = (1 << 22) | 1; }, kSame, true, false},
    {"declined_chip_aac.txt",
     [](QVClientTransInfo& r) {
       Dipped(r);
       r.strEmvPreferredApplicationLabel = "";
       r.lResponseCode = qvclient::QVTRANSINFO_RC_DECLINED;
       r.strAuthCode = "";
       r.strMessage = "Declined";
     },
     kSame, kSame, kSame, false, false},
    {"tapped_customer_spend.txt",
     [](QVClientTransInfo& r) {
       r.lDataEntry = qvclient::QVTRANSINFO_DE_TAPPED;
       r.lCustomerVerification = qvclient::QVTRANSINFO_CV_NONE;
       r.strEmvApplicationIdentifier = "A0000000032010";
       r.strEmvApplicationLabel = "Visa Electron";
       r.strEmvPanSequenceNo = "00";
       r.strAvailableOfflineSpend = "5000";
       r.bCCPrintAuthSource = false;
     },
     kSame, kSame, kSame, false, false},
    {"keyed_start_issue.txt",
     [](QVClientTransInfo& r) {
       r.lDataEntry = qvclient::QVTRANSINFO_DE_KEYED;
       r.lTransactionMode = qvclient::QVTRANSINFO_TM_MAILORDER;
       r.strScheme = "Maestro";
       r.strPAN = "6759000000005";
       r.strExpiryDate = " 2611";
       r.strStartDate = " 2203";
       r.strIssueNo = " 2";
       r.bMCPrintStartDate = r.bMCPrintIssueNo = true;
       r.lCustomerVerification = qvclient::QVTRANSINFO_CV_NONE;
     },
     kSame, kSame, kSame, true, false},
    {"refund_customer_merchant_signature.txt",
     [](QVClientTransInfo& r) { r.lTransactionType = qvclient::QVTRANSINFO_TT_REFUND; }, kSame,
     kSame, kSame, false, false},
    {"refund_merchant_copy_signature_setting.txt",
     [](QVClientTransInfo& r) { r.lTransactionType = qvclient::QVTRANSINFO_TT_REFUND; }, kSame,
     [](AddinSettings& s) { s.bRefundSigOnMerchCopy = true; }, kSame, true, false},
    {"signature_sale_merchant.txt", kSame, kSame, kSame, kSame, true, false},
    {"voice_auth_no_code.txt",
     [](QVClientTransInfo& r) {
       r.lAuthSource = qvclient::QVTRANSINFO_AS_VOICEAUTH;
       r.strAuthCode = "  ";
       r.strMessage = "Referral approved";
       r.strCashAmount = "2000";
       r.strGratuity = "150";
       r.lTransactionType = qvclient::QVTRANSINFO_TT_SWC;
     },
     kSame, kSame, kSame, true, false},
    {"cancelled_sale.txt", [](QVClientTransInfo& r) { r.bTransactionCancelled = true; }, kSame,
     kSame, kSame, true, false},
    {"referred_sale.txt",
     [](QVClientTransInfo& r) {
       r.lResponseCode = qvclient::QVTRANSINFO_RC_REFERRED;
       r.strAuthCode = "";
       r.strMessage = "Call auth centre";
     },
     kSame, kSame, kSame, true, false},
    {"currency_conversion.txt",
     [](QVClientTransInfo& r) {
       r.lDccStatus = qvclient::QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER;
       r.strDccAmount = "1500";
       r.strDccCurrCode = "EUR";
       r.strExchangeRate = "1.1503";
       r.strSaleAmount = "1304";
       r.strCashAmount = "0";
       r.strGratuity = "0";
       // A trailer longer than one 40-column line, so the layout of a long DCC text is fixed by
       // the file.
       r.strDccTrailor =
           "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB I accept that I have been offered a choice of "
           "currencies and that the exchange rate includes a margin";
     },
     kSame, kSame, kSame, false, false},
    {"fuel_bunker_merchant.txt", FuelCard, kSame, kSame, FuelFieldsAsked, true, false},
    {"fuel_bunker_customer.txt", FuelCard, kSame, kSame, FuelFieldsAsked, false, false},
    {"duplicate_customer.txt", kSame, kSame, kSame, kSame, false, true},
    {"headers_off.txt", kSame, kSame, [](AddinSettings& s) { s.bPrintMerchantHeader = false; },
     kSame, true, false},
    {"no_till_numbers.txt", kSame,
     [](TTillInformation& t) {
       t.strTillNumber.clear();
       t.strReceiptNumber.clear();
     },
     kSame, kSame, false, false},
    {"merchant_number_8_digits.txt", [](QVClientTransInfo& r) { r.strMerchantNo = "21234567"; },
     [](TTillInformation& t) { t.strTillNumber.clear(); }, kSame, kSame, false, false},
};

// The golden cases reuse ReceiptTest's setup and helpers.
class ReceiptGoldenTest : public ReceiptTest {};

TEST_F(ReceiptGoldenTest, CopiesMatchTheirFiles) {
  for (const Golden& g : kGoldens) {
    // Each failure message names the file of the case being run.
    SCOPED_TRACE(g.file);
    // Settings are global, so they are reset for every case; otherwise one case's change would
    // carry into the next.
    CreditCardCommon::Settings().Reset();
    AddinSettings& settings = CreditCardCommon::Settings();
    // Both headers are switched on before the case's edit, so a case such as headers_off can
    // switch one of them back off.
    settings.bPrintMerchantHeader = settings.bPrintCustomerHeader = true;
    g.settings(settings);
    // Every case starts from the signed sale, changing only what its lambda sets.
    QVClientTransInfo record = SignedSale();
    g.record(record);
    TTillInformation till = Till();
    g.till(till);
    TReceipt receipt = NewReceipt();
    g.receipt(receipt);
    EXPECT_EQ(receipt.WriteReceiptFile(record, till, "", g.merchant, g.duplicate, "", true), 0)
        << receipt.strErrorMessage();
    // The full card number must never appear in the receipt text.
    EXPECT_EQ(receipt.strReceipt().find(record.strPAN), std::string::npos) << "masked";
    const std::string golden = ReadGolden(g.file);
    // EXPECT_TRUE with == rather than EXPECT_EQ, so the failure message shows only the lines that
    // differ, not both whole receipts.
    EXPECT_TRUE(receipt.strReceipt() == golden) << g.file << " differs:\n"
                                                << LineDiff(golden, receipt.strReceipt());
  }
}

}  // namespace
}  // namespace ccaddin
