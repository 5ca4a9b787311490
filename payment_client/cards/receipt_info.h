// TQVClientReceiptInfo: the receipt print options, converted between their
// compact text and a set of flags.
//
// The text is a merchant part, then, when a customer receipt is printed,
// "=" and a customer part. A part is a list of items separated by ":"; an
// item is a letter in either case:
//   P  the card number: "P" alone for the whole number, or "PL<n>" / "PR<n>"
//      for the first / last n characters
//   I  issue number    E  expiry date     V  start date    G  gratuity line
//   S  signature line  N  customer name   A  authorisation source
// Any other item is ignored. A part ends at its first empty item. A card-
// number item of any other form prints the last four characters; when its
// length is not a whole number the rest of that part is not read.
//
// Neither conversion reports a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVClientReceiptInfo {
 public:
  bool bMerchantReceipt = false;
  bool bMerchPan = false;
  // Card-number characters printed; -1 for the whole number.
  int32_t lMerchPanLength = 0;
  // The printed characters are the leftmost ones rather than the rightmost.
  bool bMerchPanLeft = false;
  bool bMerchIssueNo = false;
  bool bMerchExpiryDate = false;
  bool bMerchStartDate = false;
  bool bMerchGratuity = false;
  bool bMerchSignature = false;
  bool bMerchCustName = false;
  bool bMerchAuthSource = false;

  bool bCustomerReceipt = false;
  bool bCustPan = false;
  int32_t lCustPanLength = 0;
  bool bCustPanLeft = false;
  bool bCustIssueNo = false;
  bool bCustExpiryDate = false;
  bool bCustStartDate = false;
  bool bCustGratuity = false;
  bool bCustSignature = false;
  bool bCustCustName = false;
  bool bCustAuthSource = false;

  // Sets the properties from the text. An empty text prints no receipt and
  // leaves the details alone.
  void BreakOutReceiptInfo(const std::string& strReceiptInfo);
  // The text of the properties: items in the order P, I, E, V, G, S, N; the
  // authorisation source is never written.
  void BuildReceiptInfo(std::string& strReceiptInfo);

 private:
  // The details of one receipt, the same for both.
  struct Details {
    bool& bPan;
    int32_t& lPanLength;
    bool& bPanLeft;
    bool& bIssueNo;
    bool& bExpiryDate;
    bool& bStartDate;
    bool& bGratuity;
    bool& bSignature;
    bool& bCustName;
    bool& bAuthSource;
  };
  Details Merchant();
  Details Customer();

  void BreakOutMerchantInfo(std::string_view strPart);
  void BreakOutCustomerInfo(std::string_view strPart);
  static void BreakOutPart(Details d, std::string_view strPart);
  static void BuildPart(const Details& d, std::string& strText);
  // The text up to the next ":" (all of it when there is none), taken off
  // the front of `strText` with its ":".
  static std::string_view GetNextItem(std::string_view& strText);
};

}  // namespace qvclient
