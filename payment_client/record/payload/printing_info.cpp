// The receipt print flags of the record and their print-options text.
#include <limits>

#include "common/failure.h"
#include "payment_client/cards/receipt_info.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

// The verification results end in this when the verification failed.
constexpr std::string_view kFailedCvm = "01";

// A count of card-number characters as the record's Integer holds it.
int16_t ToInteger(int64_t value) {
  // Values outside the 16-bit range throw the overflow failure rather than wrap; a count of 40000,
  // above 32767, fails this way.
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  return static_cast<int16_t>(value);
}

// A length of -1 stands for the whole card number, so it becomes the record's card-number length,
// 16 for a 16-character number. Any other value is range-checked as given.
int16_t PanChars(int32_t lPanLength, const QVClientTransInfo& oTxInfo) {
  return ToInteger(lPanLength == -1 ? static_cast<int64_t>(oTxInfo.strPAN.size()) : lPanLength);
}

}  // namespace

// Parses the print-options text into the record's merchant flags, then its customer flags. Per the
// tests, a thrown failure makes Guard return 1 with the code and message recorded, and a success
// returns 0.
int32_t TQVPayLoadPacket::SetPrintingInfo(QVClientTransInfo& oTxInfo,
                                          const std::string& strPrintInfo) {
  return common::Guard<int32_t>(
      kPrintingClassName, "SetPrintingInfo", error_code_, error_message_, 1, [&]() -> int32_t {
        TQVClientReceiptInfo info;
        info.BreakOutReceiptInfo(strPrintInfo);

        oTxInfo.bPrintMerchantReceipt = info.bMerchantReceipt;
        // The text records left alignment while the record keeps right justification, so the flag
        // is inverted; with no options, left is false and justification ends up true.
        oTxInfo.bMCRJustify = !info.bMerchPanLeft;
        // The merchant count is converted after the receipt and justify flags are set and before
        // the rest. An overflow here leaves those two flags changed and the later ones as they
        // were.
        oTxInfo.iMCPANChars = PanChars(info.lMerchPanLength, oTxInfo);
        oTxInfo.bMCPrintExpDate = info.bMerchExpiryDate;
        oTxInfo.bMCPrintStartDate = info.bMerchStartDate;
        oTxInfo.bMCPrintIssueNo = info.bMerchIssueNo;
        oTxInfo.bMCPrintSignatureLine = info.bMerchSignature;
        oTxInfo.bMCPrintGratuityLine = info.bMerchGratuity;
        oTxInfo.bMCPrintCustomerName = info.bMerchCustName;
        oTxInfo.bMCPrintAuthSource = info.bMerchAuthSource;

        // The CVM flags come from the stored verification results, not from the text. "420301"
        // ends in the failure code and hides the CVM on both receipts, while "", "1" and "4203"
        // leave it shown.
        const std::string& cvmr = oTxInfo.strEmvCvmr;
        const bool failed_cvm = cvmr.size() >= 2 && cvmr.ends_with(kFailedCvm);
        oTxInfo.bMCPrintCvm = oTxInfo.bCCPrintCvm = !failed_cvm;

        oTxInfo.bPrintCustomerReceipt = info.bCustomerReceipt;
        oTxInfo.bCCRJustify = !info.bCustPanLeft;
        oTxInfo.iCCPANChars = PanChars(info.lCustPanLength, oTxInfo);
        oTxInfo.bCCPrintExpDate = info.bCustExpiryDate;
        oTxInfo.bCCPrintStartDate = info.bCustStartDate;
        oTxInfo.bCCPrintIssueNo = info.bCustIssueNo;
        oTxInfo.bCCPrintSignatureLine = info.bCustSignature;
        oTxInfo.bCCPrintGratuityLine = info.bCustGratuity;
        oTxInfo.bCCPrintCustomerName = info.bCustCustName;
        oTxInfo.bCCPrintAuthSource = info.bCustAuthSource;
        return 0;
      });
}

// Fills the options from the record and writes the text. The auth-source and CVM flags are not
// passed on, and a count of zero or less turns off the card-number option. Any exception is
// swallowed, and 0 is returned in every case.
int32_t TQVPayLoadPacket::BuildPrintingInfo(const QVClientTransInfo& oTxInfo,
                                            std::string& strPrintInfo) {
  try {
    TQVClientReceiptInfo info;
    info.bMerchantReceipt = oTxInfo.bPrintMerchantReceipt;
    info.bMerchPan = oTxInfo.iMCPANChars > 0;
    info.lMerchPanLength = oTxInfo.iMCPANChars;
    info.bMerchPanLeft = !oTxInfo.bMCRJustify;
    info.bMerchIssueNo = oTxInfo.bMCPrintIssueNo;
    info.bMerchExpiryDate = oTxInfo.bMCPrintExpDate;
    info.bMerchStartDate = oTxInfo.bMCPrintStartDate;
    info.bMerchGratuity = oTxInfo.bMCPrintGratuityLine;
    info.bMerchSignature = oTxInfo.bMCPrintSignatureLine;
    info.bMerchCustName = oTxInfo.bMCPrintCustomerName;

    info.bCustomerReceipt = oTxInfo.bPrintCustomerReceipt;
    info.bCustPan = oTxInfo.iCCPANChars > 0;
    info.lCustPanLength = oTxInfo.iCCPANChars;
    info.bCustPanLeft = !oTxInfo.bCCRJustify;
    info.bCustIssueNo = oTxInfo.bCCPrintIssueNo;
    info.bCustExpiryDate = oTxInfo.bCCPrintExpDate;
    info.bCustStartDate = oTxInfo.bCCPrintStartDate;
    info.bCustGratuity = oTxInfo.bCCPrintGratuityLine;
    info.bCustSignature = oTxInfo.bCCPrintSignatureLine;
    info.bCustCustName = oTxInfo.bCCPrintCustomerName;

    info.BuildReceiptInfo(strPrintInfo);
  } catch (...) {
    // The text stays as far as it was set.
  }
  return 0;
}

}  // namespace qvclient
