/*
 * Tests the text that TReceipt::WriteReceiptFile builds from a transaction record. The text is
 * split into lines, and blocks are found by the first line that starts with a marker such as
 * "TOTAL " or " PLEASE KEEP". Each test starts from SignedSale and NewReceipt and changes only the
 * fields under test. It then compares a slice of lines with an exact table, so one wrong column or
 * one missing blank line fails. Covered are the date line, type lines and amounts, the trailer,
 * signature captions, chip data rows, blocks that overflow, and repeated calls.
 */
#include "addin/receipts/receipt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "addin/receipts/receipt_lines.h"
#include "addin/receipts/receipt_testing.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;
using qvclient::QVClientTransInfo;

// The line SignatureBlocks searches for; the signature caption is the line after it.
const std::string kDots(40, '.');

std::vector<std::string> Build(const QVClientTransInfo& record, bool merchant,
                               TReceipt receipt = NewReceipt()) {
  // The default receipt is made anew on each call, so one test's changes never carry into another;
  // a nonzero result shows the receipt's own error message.
  EXPECT_EQ(receipt.WriteReceiptFile(record, Till(), "", merchant, false, "", true), 0)
      << receipt.strErrorMessage();
  return Lines(receipt.strReceipt());
}

// The index of the first line that starts with `start`, or the line count.
size_t Find(const std::vector<std::string>& lines, const std::string& start) {
  // rfind from position 0 can match only at the start, so this is a starts-with test; a missing
  // marker yields lines.size().
  return static_cast<size_t>(
      std::find_if(lines.begin(), lines.end(),
                   [&](const std::string& line) { return line.rfind(start, 0) == 0; }) -
      lines.begin());
}

// The lines from `first` (inclusive) to `last` (exclusive).
std::vector<std::string> Between(const std::vector<std::string>& lines, size_t first, size_t last) {
  // A missing marker gives an index at or past the end, for instance size() + 2 as first with
  // size() as last; that reads as an empty slice instead of reaching outside the vector.
  if (first >= last || last > lines.size()) return {};
  return {lines.begin() + static_cast<std::ptrdiff_t>(first),
          lines.begin() + static_cast<std::ptrdiff_t>(last)};
}

TEST_F(ReceiptTest, DateTimeAndReference) {
  struct Case {
    std::chrono::year_month_day date;
    const char* time;
    int32_t reference;
    const char* line;
  } cases[] = {
      {std::chrono::year(2025) / 3 / 7, "0930", 1234, "07/03/25 09:30                  00001234"},
      {std::chrono::year(2009) / 12 / 31, "", 123456789,
       "31/12/09     :                  12345678"},
      {std::chrono::year(2030) / 1 / 2, "235959", 0, "02/01/30 23:59                  00000000"},
  };
  // Each case checks the 40-column line two below " PLEASE KEEP". 0930 reads 09:30, an empty time
  // leaves blanks around the colon, and 235959 shows only 23:59. The reference is eight digits on
  // the right: 1234 becomes 00001234, 0 becomes 00000000, and 123456789 keeps its first eight,
  // 12345678.
  for (const Case& c : cases) {
    TReceipt receipt = NewReceipt();
    receipt.dtDate = c.date;
    receipt.strTime = c.time;
    QVClientTransInfo record = SignedSale();
    record.lTransRefNo = c.reference;
    const std::vector<std::string> lines = Build(record, true, receipt);
    const size_t keep = Find(lines, " PLEASE KEEP");
    // keep + 2 must exist, or the next line would read past the end when the marker is missing.
    ASSERT_LT(keep + 2, lines.size());
    EXPECT_EQ(lines[keep + 2], c.line);
  }
}

TEST_F(ReceiptTest, TypeLinesAndAmounts) {
  struct Case {
    int32_t type;
    std::vector<std::string> block;      // type line to the line before TOTAL
    std::vector<std::string> cancelled;  // the type lines when cancelled
    bool debit;
  } cases[] = {
      {0,
       {"", "AMOUNT                          GBP12.34", "CASH                             GBP5.00"},
       {""},
       false},
      {1, {"SALE", "AMOUNT                          GBP12.34"}, {"SALE (CANCELLED)"}, true},
      {2,
       {"SALE WITH CASH", "AMOUNT                          GBP12.34",
        "CASH                             GBP5.00"},
       {"SALE WITH CASH", "(CANCELLED)"},
       true},
      {3,
       {"CASH ADVANCE", "CASH                             GBP5.00"},
       {"CASH ADV (CANCELLED)"},
       true},
      {4, {"PRE AUTH", "AMOUNT                          GBP12.34"}, {"PRE AUTH (CANCELLED)"}, true},
      {5,
       {"FINAL SALE", "AMOUNT                          GBP12.34"},
       {"FINAL SALE", "(CANCELLED)"},
       true},
      {6, {"REFUND", "AMOUNT                          GBP12.34"}, {"REFUND (CANCELLED)"}, false},
      {7,
       {"CHEQUE AUTH", "AMOUNT                          GBP12.34"},
       {"CHEQUE AUTH", "(CANCELLED)"},
       true},
      {8,
       {"PRE AUTH", "AMOUNT                          GBP12.34"},
       {"PRE AUTH (CANCELLED)"},
       false},
      {9,
       {"FINAL REFUND", "AMOUNT                          GBP12.34"},
       {"FINAL REFUND", "(CANCELLED)"},
       false},
      {10,
       {"", "AMOUNT                          GBP12.34", "CASH                             GBP5.00"},
       {""},
       false},
      {42,
       {"", "AMOUNT                          GBP12.34", "CASH                             GBP5.00"},
       {""},
       false},
  };
  // Each type is built twice from a sale of 1234 and cash of 500 at exponent 2. The normal build
  // checks the lines from two below the masked number up to TOTAL. The cancelled build checks
  // where "(CANCELLED)" goes: on the type line itself or on a line of its own.
  for (const Case& c : cases) {
    QVClientTransInfo record = SignedSale();
    record.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>(c.type);
    // Cash is set for every type, so the table shows which kinds print a CASH line: types 0, 2, 10
    // and 42 show both amounts, type 3 shows cash alone, and the rest show only AMOUNT.
    record.strCashAmount = "500";
    std::vector<std::string> lines = Build(record, true);
    const size_t first = Find(lines, "**** **** ****") + 2;
    EXPECT_EQ(Between(lines, first, Find(lines, "TOTAL ")), c.block) << "type " << c.type;
    // 12.34 + 5.00 = 17.34, so the total counts the cash even for types that print no CASH line.
    EXPECT_EQ(lines[Find(lines, "TOTAL ")], "TOTAL                           GBP17.34")
        << "the total adds sale, cash and gratuity whatever the type";
    // Types 1 to 5 and 7 must read DEBITED; types 0, 6, 8, 9, 10 and 42 read CREDITED.
    const std::string wording = ReceiptLines::CentreText(c.debit ? "YOUR ACCOUNT WILL BE DEBITED"
                                                                 : "YOUR ACCOUNT WILL BE CREDITED");
    EXPECT_NE(std::find(lines.begin(), lines.end(), wording), lines.end()) << "type " << c.type;

    record.bTransactionCancelled = true;
    lines = Build(record, true);
    const size_t cancelled_first = Find(lines, "**** **** ****") + 2;
    EXPECT_EQ(Between(lines, cancelled_first, cancelled_first + c.cancelled.size()), c.cancelled)
        << "type " << c.type << " cancelled";
    // The line after the expected ones must not be another "(CANCELLED)", so no kind gets both the
    // joined and the split form.
    EXPECT_NE(lines[cancelled_first + c.cancelled.size()], "(CANCELLED)");
  }
}

TEST_F(ReceiptTest, TrailerByResultAndCopyFlags) {
  using Change = std::function<void(QVClientTransInfo&)>;
  // Makes a change that sets only the result and the cancelled flag, for cases that differ just
  // there.
  const auto result = [](qvclient::QVTRANSINFO_RESPONSECODE code, bool cancelled) -> Change {
    return [=](QVClientTransInfo& r) {
      r.lResponseCode = code;
      r.bTransactionCancelled = cancelled;
    };
  };
  const std::string debited = ReceiptLines::CentreText("YOUR ACCOUNT WILL BE DEBITED");
  const std::string above = ReceiptLines::CentreText("WITH THE ABOVE AMOUNT");
  const std::string confirmed = ReceiptLines::CentreText("TRANSACTION CONFIRMED");
  struct Case {
    Change change;
    bool merchant;
    std::vector<std::string> lines;  // after TOTAL, without the copy name
    const char* what;
  } cases[] = {
      {result(qvclient::QVTRANSINFO_RC_AUTHORISED, false),
       true,
       {"", debited, above, "", confirmed, "", "AUTH CODE:A1B2C3", "SWIPED CP PIN VERIFIED",
        "AUTH SOURCE : ONLINE"},
       "authorised"},
      {result(qvclient::QVTRANSINFO_RC_NONE, false),
       true,
       {"", debited, above, "", "AUTH CODE:A1B2C3", "SWIPED CP PIN VERIFIED"},
       "no result: no confirmation and no source line"},
      {result(qvclient::QVTRANSINFO_RC_AUTHORISED, true),
       true,
       {"", "SWIPED CP PIN VERIFIED", "AUTH SOURCE : ONLINE", "",
        ReceiptLines::CentreText("TRANSACTION CANCELLED")},
       "authorised, then cancelled"},
      {result(qvclient::QVTRANSINFO_RC_NONE, true),
       true,
       {"", "SWIPED CP PIN VERIFIED", "AUTH SOURCE : ONLINE", "",
        ReceiptLines::CentreText("TRANSACTION CANCELLED")},
       "no result, cancelled"},
      {result(qvclient::QVTRANSINFO_RC_DECLINED, false),
       true,
       {"", "SWIPED CP PIN VERIFIED", "AUTH SOURCE : ONLINE", "",
        ReceiptLines::CentreText("TRANSACTION DECLINED")},
       "declined"},
      {[](QVClientTransInfo& r) {
         r.lResponseCode = qvclient::QVTRANSINFO_RC_DECLINED;
         // With a declined signature, the verification line keeps only "SWIPED CP " and loses its
         // wording.
         r.lCustomerVerification = qvclient::QVTRANSINFO_CV_SIGNATURE;
       },
       true,
       {"", "SWIPED CP ", "AUTH SOURCE : ONLINE", "",
        ReceiptLines::CentreText("TRANSACTION DECLINED")},
       "declined: no signature wording"},
      {result(qvclient::QVTRANSINFO_RC_REFERRED, true),
       true,
       {"", "SWIPED CP PIN VERIFIED", "AUTH SOURCE : ONLINE", "",
        ReceiptLines::CentreText("TRANSACTION REFERRED")},
       "referred, cancelled or not"},
      {result(qvclient::QVTRANSINFO_RC_UNCONFIRMED, false),
       true,
       {""},
       "any other result: nothing"},
      {[](QVClientTransInfo& r) {
         // Only the merchant copy's flags are turned off, so the verification wording and the AUTH
         // SOURCE line go while "SWIPED CP " stays.
         r.bMCPrintCvm = false;
         r.bMCPrintAuthSource = false;
       },
       true,
       {"", debited, above, "", confirmed, "", "AUTH CODE:A1B2C3", "SWIPED CP "},
       "the merchant copy's flags off"},
      {[](QVClientTransInfo& r) {
         // The mirror case: the customer copy drops the same lines because of its bCC flags, so
         // each copy reads only its own pair.
         r.bCCPrintCvm = false;
         r.bCCPrintAuthSource = false;
       },
       false,
       {"", debited, above, "", confirmed, "", "AUTH CODE:A1B2C3", "SWIPED CP "},
       "the customer copy reads its own flags"},
      {[](QVClientTransInfo& r) { r.strMessage = "Balance 12.00"; },
       true,
       {"", debited, above, "", confirmed, "", "BALANCE 12.00", "SWIPED CP PIN VERIFIED",
        "AUTH SOURCE : ONLINE"},
       "a balance message takes the place of the code"},
      {[](QVClientTransInfo& r) {
         r.lDataEntry = static_cast<qvclient::QVTRANSINFO_DATAENTRY>(9);
         r.lTransactionMode = qvclient::QVTRANSINFO_TM_ELECTRONIC;
         r.lCustomerVerification = static_cast<qvclient::QVTRANSINFO_CUSTOMERVERIFICATION>(9);
         r.lAuthSource = qvclient::QVTRANSINFO_AS_STANDINDEVGEN;
       },
       true,
       {"", debited, above, "", confirmed, "", "AUTH CODE:A1B2C3", " CNP NO VERIFICATION",
        "AUTH SOURCE : STAND-iN"},
       "codes outside the tables"},
  };
  // Authorised and no-result sales print the debit wording and the code, but only the authorised
  // one adds TRANSACTION CONFIRMED and the source line. A cancel, a decline or a referral prints
  // the verification and source lines and a centred result, and REFERRED wins over a cancel.
  // UNCONFIRMED prints one blank line.
  for (const Case& c : cases) {
    QVClientTransInfo record = SignedSale();
    // The base is online PIN, so the expected verification wording reads PIN VERIFIED.
    record.lCustomerVerification = qvclient::QVTRANSINFO_CV_ONLINEPIN;
    c.change(record);
    const std::vector<std::string> lines = Build(record, c.merchant);
    ASSERT_GE(lines.size(), 2u);
    // The slice runs from the line after TOTAL to two lines short of the end, so the closing copy
    // name is not compared.
    EXPECT_EQ(Between(lines, Find(lines, "TOTAL ") + 1, lines.size() - 2), c.lines) << c.what;
  }
}

TEST_F(ReceiptTest, SignatureBlocks) {
  constexpr auto kSale = qvclient::QVTRANSINFO_TT_SALE;
  constexpr auto kRefund = qvclient::QVTRANSINFO_TT_REFUND;
  constexpr auto kSigned = qvclient::QVTRANSINFO_CV_SIGNATURE;
  constexpr auto kPin = qvclient::QVTRANSINFO_CV_ONLINEPIN;
  constexpr auto kPresent = qvclient::QVTRANSINFO_TM_CUSTPRESENT;
  constexpr auto kMailOrder = qvclient::QVTRANSINFO_TM_MAILORDER;
  struct Case {
    qvclient::QVTRANSINFO_TRANSTYPES type;
    qvclient::QVTRANSINFO_CUSTOMERVERIFICATION verification;
    qvclient::QVTRANSINFO_TRANSMODE mode;
    bool merchant;
    bool refund_sig_on_merchant;
    const char* caption;  // empty: no block
  } cases[] = {
      {kRefund, kSigned, kPresent, false, false, "(Merchant Signature)"},
      {kRefund, kPin, kPresent, false, false, "(Merchant Signature)"},
      {qvclient::QVTRANSINFO_TT_FINALREFUND, kPin, kPresent, false, false, "(Merchant Signature)"},
      {kRefund, kSigned, kMailOrder, false, false, ""},
      {kRefund, kSigned, kPresent, true, false, ""},
      {kSale, kSigned, kPresent, true, false, "(Cardholder Signature)"},
      {kSale, qvclient::QVTRANSINFO_CV_PINANDSIGNATURE, kPresent, true, false,
       "(Cardholder Signature)"},
      {kSale, kPin, kPresent, true, false, ""},
      {kSale, kSigned, kPresent, false, false, ""},
      {kSale, kSigned, kMailOrder, true, false, ""},
      {qvclient::QVTRANSINFO_TT_PREAUTHREFUND, kSigned, kPresent, true, true,
       "(Cardholder Signature)"},
      {kRefund, kSigned, kPresent, false, true, ""},
      {kRefund, kPin, kPresent, true, true, ""},
      {kSale, kSigned, kPresent, true, true, "(Cardholder Signature)"},
      {kSale, kSigned, kPresent, false, true, ""},
  };
  // With bRefundSigOnMerchCopy off, a refund or final refund with the customer present puts
  // "(Merchant Signature)" on the customer copy, signed or PIN. A sale verified by signature puts
  // "(Cardholder Signature)" on the merchant copy. Mail order and PIN-only cases get nothing. With
  // the setting on, the refund's block leaves the customer copy, and a signed pre-auth refund
  // shows the cardholder caption on the merchant copy.
  for (const Case& c : cases) {
    CreditCardCommon::Settings().bRefundSigOnMerchCopy = c.refund_sig_on_merchant;
    QVClientTransInfo record = SignedSale();
    record.lTransactionType = c.type;
    record.lCustomerVerification = c.verification;
    record.lTransactionMode = c.mode;
    const std::vector<std::string> lines = Build(record, c.merchant);
    const size_t dots = Find(lines, kDots);
    // With no dots line, Find gives lines.size(), the bound fails and the caption reads empty;
    // that is how the no-block cases pass.
    const std::string caption = dots + 1 < lines.size() ? lines[dots + 1] : "";
    EXPECT_EQ(caption, c.caption) << "type " << c.type << " cv " << c.verification << " mode "
                                  << c.mode << " merchant " << c.merchant << " setting "
                                  << c.refund_sig_on_merchant;
  }
}

TEST_F(ReceiptTest, EveryChipDataLineInItsOrder) {
  QVClientTransInfo record = SignedSale();
  record.lDataEntry = qvclient::QVTRANSINFO_DE_DIPPED;
  record.strEmvTransCryptogram = "";
  const struct {
    const char* label;
    std::string QVClientTransInfo::*value;
  } rows[] = {
      {"APPID:", &QVClientTransInfo::strEmvApplicationIdentifier},
      {"AppLabel:", &QVClientTransInfo::strEmvApplicationLabel},
      {"PrefAppLabel:", &QVClientTransInfo::strEmvPreferredApplicationLabel},
      {"TransCryptoGram:", &QVClientTransInfo::strEmvTransCryptogram},
      {"Tvr:", &QVClientTransInfo::strEmvTvr},
      {"ResponseCode:", &QVClientTransInfo::strEmvResponseCode},
      {"CryptoAmt:", &QVClientTransInfo::strEmvCryptogramAmount},
      {"CryptoType:", &QVClientTransInfo::strEmvCryptogramTransType},
      {"TermTransDate:", &QVClientTransInfo::strEmvTerminalTransDate},
      {"UnpredictableNo:", &QVClientTransInfo::strEmvUnpredictableNumber},
      {"Iad:", &QVClientTransInfo::strEmvIad},
      {"Auc:", &QVClientTransInfo::strEmvAuc},
      {"Cid:", &QVClientTransInfo::strEmvCid},
      {"Cvnr:", &QVClientTransInfo::strEmvCvmr},
      {"AppVersion:", &QVClientTransInfo::strEmvAppVersion},
      {"Tsi:", &QVClientTransInfo::strEmvTsi},
      {"TermType:", &QVClientTransInfo::strEmvTerminalType},
      {"TermCaps:", &QVClientTransInfo::strEmvTerminalCapabilities},
      {"IacDenial:", &QVClientTransInfo::strEmvIacDenial},
      {"IacOnline:", &QVClientTransInfo::strEmvIacOnline},
      {"IacDefault:", &QVClientTransInfo::strEmvIacDefault},
      {"DfName:", &QVClientTransInfo::strEmvDfName},
      {"PanSeqNo:", &QVClientTransInfo::strEmvPanSequenceNo},
  };
  std::vector<std::string> expected = {""};
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Each row gets its own value, V0 to V22, so a row out of order or under the wrong label
    // fails.
    record.*rows[i].value = "V" + std::to_string(i);
    expected.push_back(ReceiptLines::JustifyLine(rows[i].label, "V" + std::to_string(i)));
  }
  // Once emptied, the cryptogram row still prints its label with no value; expected[4] is that
  // row, after the leading blank and three rows.
  record.strEmvTransCryptogram.clear();  // no TC line before the block
  expected[4] = ReceiptLines::JustifyLine("TransCryptoGram:", "");
  // (1 << 23) - 1 sets the low 23 bits, as many as there are rows, and every row is expected to
  // print.
  CreditCardCommon::Settings().lDumpEmvBitmap = (1 << 23) - 1;
  std::vector<std::string> lines = Build(record, true);
  const size_t first = Find(lines, "EXPIRY:") + 1;
  EXPECT_EQ(Between(lines, first, first + expected.size()), expected);

  // 0 (no bits set) and -1 (all bits set) both must leave every chip row out.
  for (const int32_t bitmap : {0, -1}) {
    CreditCardCommon::Settings().lDumpEmvBitmap = bitmap;
    lines = Build(record, true);
    EXPECT_EQ(Find(lines, "APPID:"), lines.size()) << bitmap << ": no chip data";
  }
}

TEST_F(ReceiptTest, AFailedBlockIsReportedAndTheRestStillBuilt) {
  struct Case {
    std::function<void(QVClientTransInfo&, TReceipt&)> change;
    const char* message;
    const char* present;  // a line that must still be there
  } cases[] = {
      {[](QVClientTransInfo& r, TReceipt&) {
         r.lTransactionType = qvclient::QVTRANSINFO_TT_SWC;
         // 2147483647 is the largest int32_t, so adding cash of 1 overflows in the amount block.
         r.strSaleAmount = "2147483647";
         r.strCashAmount = "1";
       },
       "TReceiptPrinter.PrintTransAmountDetails() Failed - Overflow", "AUTH CODE:A1B2C3"},
      {[](QVClientTransInfo& r, TReceipt&) { r.strMerchantNo = std::string(40000, '1'); },
       "TReceipt.PrintMerchDetails() Failed - Overflow", "SALE"},
      {[](QVClientTransInfo& r, TReceipt& t) {
         r.lDataEntry = qvclient::QVTRANSINFO_DE_TAPPED;
         r.strAvailableOfflineSpend = "100";
         t.lCurrencyExponent = 70000;
       },
       "TReceipt.PrintTrailor() Failed - Overflow", "CONTACTLESS CP "},
  };
  // Each case breaks one block and expects a return of 1 with that block's message. A line from
  // another block must still be there, and the text must still end with the centred CUSTOMER COPY.
  for (const Case& c : cases) {
    QVClientTransInfo record = SignedSale();
    TReceipt receipt = NewReceipt();
    c.change(record, receipt);
    EXPECT_EQ(receipt.WriteReceiptFile(record, Till(), "", false, false, "", true), 1);
    EXPECT_EQ(receipt.strErrorMessage(), c.message);
    const std::vector<std::string> lines = Lines(receipt.strReceipt());
    EXPECT_LT(Find(lines, c.present), lines.size()) << c.message;
    EXPECT_EQ(lines.back(), ReceiptLines::CentreText("CUSTOMER COPY")) << c.message;
  }
}

TEST_F(ReceiptTest, EachCallStartsAFreshTextAndTextOnlyLeavesTheNames) {
  TReceipt receipt = NewReceipt();
  const QVClientTransInfo record = SignedSale();
  // A folder is given, yet both file names stay empty, so with these arguments the receipt exists
  // only as text.
  ASSERT_EQ(receipt.WriteReceiptFile(record, Till(), "/tmp", true, false, "", true), 0);
  const std::string first = receipt.strReceipt();
  // The second call must give the same text, not the first text with a second receipt appended.
  ASSERT_EQ(receipt.WriteReceiptFile(record, Till(), "/tmp", true, false, "", true), 0);
  EXPECT_EQ(receipt.strReceipt(), first);
  EXPECT_EQ(receipt.strShortReceiptFileName(), "");
  EXPECT_EQ(receipt.strLongReceiptFileName(), "");
  // The full card number from SignedSale must appear nowhere in the text.
  EXPECT_EQ(first.find(record.strPAN), std::string::npos) << "the card number is masked";
}

}  // namespace
}  // namespace ccaddin
