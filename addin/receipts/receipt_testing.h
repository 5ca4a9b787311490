// What the receipt tests share: a swiped, signed and authorised sale, the
// till's details, and a fixture that pins the decimal point and resets the
// settings copies around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "addin/receipts/receipt.h"
#include "addin/settings/settings_copies.h"
#include "payment_client/qvclient.h"
#include "platform/number_locale.h"

namespace ccaddin::receipt_testing {

inline qvclient::QVClientTransInfo SignedSale() {
  qvclient::QVClientTransInfo r;
  r.lDataEntry = qvclient::QVTRANSINFO_DE_SWIPED;
  r.lTransactionMode = qvclient::QVTRANSINFO_TM_CUSTPRESENT;
  r.strPAN = "4761739001010119";
  r.strScheme = "VISA";
  r.strExpiryDate = "2512";
  r.lTransactionType = qvclient::QVTRANSINFO_TT_SALE;
  r.strSaleAmount = "1234";
  r.strISOCode = "GBP";
  r.lCurrencyExponent = 2;
  r.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
  r.lAuthSource = qvclient::QVTRANSINFO_AS_ONLINEAUTH;
  r.lCustomerVerification = qvclient::QVTRANSINFO_CV_SIGNATURE;
  r.strAuthCode = "a1b2c3";
  r.strMessage = "AUTH CODE A1B2C3";
  r.lTransRefNo = 1234;
  r.strMerchantNo = "1234567890";
  r.strTerminalID = "22334455";
  r.bMCPrintExpDate = r.bCCPrintExpDate = true;
  r.bMCPrintCvm = r.bCCPrintCvm = true;
  r.bMCPrintAuthSource = r.bCCPrintAuthSource = true;
  return r;
}

inline TTillInformation Till() {
  TTillInformation t;
  t.strMerchantName = "THE CORNER SHOP";
  t.strAddressLine1 = "1 HIGH STREET";
  t.strAddressLine2 = "LITTLE TOWN";
  t.strAddressLine3 = "AB1 2CD";
  t.strSitePhoneNumber = "01234 567890";
  t.strTillNumber = "3";
  t.strStoreNumber = "12";
  t.strReceiptNumber = "1077";
  return t;
}

// A receipt for 7 March 2025 at 09:30 in a currency of two decimals.
inline TReceipt NewReceipt() {
  TReceipt receipt;
  receipt.dtDate = std::chrono::year(2025) / std::chrono::March / 7;
  receipt.strTime = "0930";
  receipt.lCurrencyExponent = 2;
  return receipt;
}

// The receipt text as its lines, without their CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The lines that differ, numbered from 1, with blanks shown as "~".
inline std::string LineDiff(const std::string& expected, const std::string& actual) {
  const auto shown = [](std::string line) {
    for (char& c : line) {
      if (c == ' ') c = '~';
    }
    return "[" + line + "]";
  };
  const std::vector<std::string> want = Lines(expected);
  const std::vector<std::string> got = Lines(actual);
  std::string diff;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? shown(want[i]) : "<none>";
    const std::string g = i < got.size() ? shown(got[i]) : "<none>";
    if (w != g)
      diff += "line " + std::to_string(i + 1) + ":\n  golden " + w + "\n  built  " + g + "\n";
  }
  return diff;
}

// A file's CR LF lines, each ended as a printer ends lines.
inline std::string AsPrinted(const std::string& file_text, const std::string& line_end) {
  std::string printed;
  for (const std::string& line : Lines(file_text)) printed += line + line_end;
  return printed;
}

// The serial printer on `port` at 9600 baud, 8 data bits, 1 stop bit,
// cutting with ESC "m".
inline void UseSerialPrinter(AddinSettings& s, const std::string& port) {
  s.lPrinterType = 2;
  s.strPrinterPort = port;
  s.lPrinterBaudRate = 9600;
  s.lPrinterdatabits = 8;
  s.dPrinterStopbit = 1;
  s.strPrinterCutPaper = "1B6D";
}

class ReceiptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddinSettings& settings = CreditCardCommon::Settings();
    settings.Reset();
    settings.bPrintMerchantHeader = true;
    settings.bPrintCustomerHeader = true;
  }
  void TearDown() override { CreditCardCommon::Settings().Reset(); }

  platform::ScopedDecimalSeparator point_{"."};
};

}  // namespace ccaddin::receipt_testing
