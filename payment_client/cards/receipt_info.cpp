/*
 * Converts receipt print options between their compact text and the flag fields of
 * TQVClientReceiptInfo. Merchant() and Customer() bind a Details of references to one receipt's
 * fields, so BreakOutPart and BuildPart run the same code on either receipt and write straight
 * into the object. Parsing splits the text at its first "=" into a merchant part and a customer
 * part. It then pulls items off each part with GetNextItem until one comes back empty. Building
 * writes the parts back with the items in a fixed order.
 */
#include "payment_client/cards/receipt_info.h"

#include <cctype>
#include <charconv>

namespace qvclient {

namespace {

constexpr char kPartSeparator = '=';
constexpr char kItemSeparator = ':';
// A card-number item of an unknown form prints this many characters from
// the right, never the whole number.
constexpr int32_t kMalformedPanLength = 4;

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A whole number written only with decimal digits that fits 32 bits.
bool ReadLength(std::string_view text, int32_t& length) {
  // The digit loop comes first because from_chars would accept a leading "-" into the signed
  // length, so "PL-1" would otherwise read as -1.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // For a value past 32 bits, as in "PL99999999999", from_chars reports result_out_of_range.
  // Leading zeros are accepted, so "04" reads as 4.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

TQVClientReceiptInfo::Details TQVClientReceiptInfo::Merchant() {
  return {bMerchPan,       lMerchPanLength, bMerchPanLeft,   bMerchIssueNo,  bMerchExpiryDate,
          bMerchStartDate, bMerchGratuity,  bMerchSignature, bMerchCustName, bMerchAuthSource};
}

TQVClientReceiptInfo::Details TQVClientReceiptInfo::Customer() {
  return {bCustPan,       lCustPanLength, bCustPanLeft,   bCustIssueNo,  bCustExpiryDate,
          bCustStartDate, bCustGratuity,  bCustSignature, bCustCustName, bCustAuthSource};
}

void TQVClientReceiptInfo::BreakOutReceiptInfo(const std::string& strReceiptInfo) {
  try {
    // An empty text clears only the two receipt flags; the details of both receipts keep their
    // values.
    if (strReceiptInfo.empty()) {
      bMerchantReceipt = false;
      bCustomerReceipt = false;
      return;
    }
    bMerchantReceipt = true;
    const std::string_view text = strReceiptInfo;
    const std::size_t split = text.find(kPartSeparator);
    // Only the first "=" splits. In "E=S=N" the customer part is "S=N", whose single item "S=N"
    // counts as S.
    bCustomerReceipt = split != std::string_view::npos;
    // substr(0, npos) takes the whole text when there is no "=". The merchant details are reset on
    // every non-empty text, while the customer details are left alone when there is no customer
    // part.
    BreakOutMerchantInfo(text.substr(0, split));
    if (bCustomerReceipt) BreakOutCustomerInfo(text.substr(split + 1));
  } catch (...) {
    // What was set so far stays.
  }
}

void TQVClientReceiptInfo::BuildReceiptInfo(std::string& strReceiptInfo) {
  try {
    std::string text;
    if (bMerchantReceipt) BuildPart(Merchant(), text);
    if (bCustomerReceipt) {
      // The "=" is written even when the merchant part is empty, so a customer-only receipt builds
      // as "=I". That text parses back with a merchant receipt that has no items.
      text += kPartSeparator;
      BuildPart(Customer(), text);
    }
    // The result is assigned only after both parts are built, replacing whatever the string held.
    strReceiptInfo = std::move(text);
  } catch (...) {
    // Nothing is reported.
  }
}

void TQVClientReceiptInfo::BreakOutMerchantInfo(std::string_view strPart) {
  BreakOutPart(Merchant(), strPart);
}

void TQVClientReceiptInfo::BreakOutCustomerInfo(std::string_view strPart) {
  BreakOutPart(Customer(), strPart);
}

void TQVClientReceiptInfo::BreakOutPart(Details d, std::string_view strPart) {
  // Everything is cleared first, so only this part's items count. A later "P" item overwrites an
  // earlier one: "PL4:E:P" ends with -1.
  d.bPan = d.bPanLeft = d.bIssueNo = d.bExpiryDate = d.bStartDate = false;
  d.bGratuity = d.bSignature = d.bCustName = d.bAuthSource = false;
  d.lPanLength = 0;
  for (;;) {
    const std::string_view item = GetNextItem(strPart);
    // An empty item ends the part. This happens at the end of the text, after a leading ":" or at
    // "::".
    if (item.empty()) return;
    switch (Upper(item[0])) {
      case 'P': {
        d.bPan = true;
        // A bare "P" stores -1, which BuildPart writes back as "P" alone.
        if (item.size() == 1) {
          d.lPanLength = -1;
          break;
        }
        const char side = Upper(item[1]);
        int32_t length = 0;
        // "PR6" gives side R and length 6. "PL" (two characters) and "P4" (side "4") both fall
        // through to the last four characters.
        const bool number = item.size() > 2 && ReadLength(item.substr(2), length);
        if (number && (side == 'L' || side == 'R')) {
          d.bPanLeft = side == 'L';
          d.lPanLength = length;
          break;
        }
        d.bPanLeft = false;
        d.lPanLength = kMalformedPanLength;
        // A length that is not a whole number ("PLX", "PL4x", "PL-1") skips the remaining items of
        // the part, while the items before it stay set.
        if (item.size() > 2 && !number) return;
        break;
      }
      case 'I':
        d.bIssueNo = true;
        break;
      case 'E':
        d.bExpiryDate = true;
        break;
      case 'V':
        d.bStartDate = true;
        break;
      case 'G':
        d.bGratuity = true;
        break;
      case 'S':
        d.bSignature = true;
        break;
      case 'N':
        d.bCustName = true;
        break;
      case 'A':
        d.bAuthSource = true;
        break;
      default:
        break;
    }
  }
}

void TQVClientReceiptInfo::BuildPart(const Details& d, std::string& strText) {
  bool first = true;
  auto add = [&](bool flag, std::string_view item) {
    if (!flag) return;
    if (!first) strText += kItemSeparator;
    first = false;
    strText += item;
  };
  std::string pan = "P";
  // A negative length writes "P" alone; otherwise the side and the length follow, so a parsed "P4"
  // comes back as "PR4".
  if (d.lPanLength >= 0) pan += (d.bPanLeft ? "L" : "R") + std::to_string(d.lPanLength);
  add(d.bPan, pan);
  add(d.bIssueNo, "I");
  add(d.bExpiryDate, "E");
  add(d.bStartDate, "V");
  add(d.bGratuity, "G");
  add(d.bSignature, "S");
  add(d.bCustName, "N");
}

std::string_view TQVClientReceiptInfo::GetNextItem(std::string_view& strText) {
  const std::size_t end = strText.find(kItemSeparator);
  const std::string_view item = strText.substr(0, end);
  // With no ":" left the rest becomes empty, so the next call returns an empty item and
  // BreakOutPart stops.
  strText = end == std::string_view::npos ? std::string_view() : strText.substr(end + 1);
  return item;
}

}  // namespace qvclient
