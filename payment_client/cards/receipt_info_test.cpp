/*
 * Tests the receipt text conversion through the public flags. One table checks the flags each
 * parsed text produces, using a compact description of both receipts. Another checks the text
 * built from hand-set flags. A separate test parses over an already filled object to show what
 * each parse clears. Parse-then-build round trips show the normalised form.
 */
#include "payment_client/cards/receipt_info.h"

#include <gtest/gtest.h>

namespace qvclient {
namespace {

// One receipt as "<M or m>{PL4 I E V G S N A}"; the upper-case letter says
// the receipt is printed. A length or side left without the card-number
// flag shows as "?".
std::string DescribeOne(char name, bool receipt, bool pan, int32_t length, bool left, bool issue,
                        bool expiry, bool start, bool gratuity, bool signature, bool name_flag,
                        bool source) {
  // Adding 'a' - 'A' turns 'M' or 'C' into its lower-case letter when that receipt is off.
  std::string s(1, receipt ? name : static_cast<char>(name + ('a' - 'A')));
  std::string items;
  auto add = [&](bool flag, const std::string& item) {
    if (!flag) return;
    if (!items.empty()) items += ' ';
    items += item;
  };
  // The card-number entry always shows a side, so a whole card number reads "PR-1" and a malformed
  // item "PR4".
  add(pan, std::string("P") + (left ? "L" : "R") + std::to_string(length));
  // A side or length left set without the card-number flag shows as "?" instead of vanishing, so
  // stale values still show in the comparison.
  add(!pan && (length != 0 || left), "?");
  add(issue, "I");
  add(expiry, "E");
  add(start, "V");
  add(gratuity, "G");
  add(signature, "S");
  add(name_flag, "N");
  add(source, "A");
  return s + "{" + items + "}";
}

// Both receipts are always described, merchant first, separated by a space, as in "M{PL4 E S}
// c{}".
std::string Describe(const TQVClientReceiptInfo& r) {
  return DescribeOne('M', r.bMerchantReceipt, r.bMerchPan, r.lMerchPanLength, r.bMerchPanLeft,
                     r.bMerchIssueNo, r.bMerchExpiryDate, r.bMerchStartDate, r.bMerchGratuity,
                     r.bMerchSignature, r.bMerchCustName, r.bMerchAuthSource) +
         " " +
         DescribeOne('C', r.bCustomerReceipt, r.bCustPan, r.lCustPanLength, r.bCustPanLeft,
                     r.bCustIssueNo, r.bCustExpiryDate, r.bCustStartDate, r.bCustGratuity,
                     r.bCustSignature, r.bCustCustName, r.bCustAuthSource);
}

TEST(ReceiptInfoTest, BreaksOutTheOptions) {
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  } cases[] = {
      {"", "m{} c{}", "no receipt"},
      {"PL4:E:S", "M{PL4 E S} c{}", "first four characters"},
      {"PR4:E:S", "M{PR4 E S} c{}", "last four characters"},
      {"PL4:E:S=PL6:I:A", "M{PL4 E S} C{PL6 I A}", "customer receipt"},
      {"=PL4", "M{} C{PL4}", "a merchant receipt is always printed"},
      {"P", "M{PR-1} c{}", "whole card number"},
      {"PL", "M{PR4} c{}", "no length: last four, never the whole number"},
      {"P4", "M{PR4} c{}", "no side: last four"},
      {"PX6:E", "M{PR4 E} c{}", "unknown side: last four, parsing goes on"},
      {"pl4:e", "M{PL4 E} c{}", "lower case"},
      {"pr6:i:g:n", "M{PR6 I G N} c{}", "lower case right"},
      {":E", "M{} c{}", "leading separator ends the part"},
      {"PL4::E", "M{PL4} c{}", "empty item ends the part"},
      {"PLX:E", "M{PR4} c{}", "length not a number ends the part"},
      {"PL4x:E", "M{PR4} c{}", "length with a trailing letter"},
      {"PL-1:E", "M{PR4} c{}", "a signed length is not a whole number"},
      {"PL99999999999:E", "M{PR4} c{}", "length beyond 32 bits"},
      {"PL0", "M{PL0} c{}", "length zero"},
      {"PL04", "M{PL4} c{}", "leading zero"},
      {"V:E:G:S:N:I:A:Z:Expiry", "M{I E V G S N A} c{}", "every letter; others ignored"},
      {"E=S=N", "M{E} C{S}", "the customer part runs to the end"},
      {"PL4:E:P", "M{PL-1 E} c{}", "a later card-number item wins"},
  };
  // Each case parses into a fresh object, so no earlier case's flags can leak into it.
  for (const auto& c : cases) {
    TQVClientReceiptInfo info;
    info.BreakOutReceiptInfo(c.text);
    // The failure message names the case's reason and the input text.
    EXPECT_EQ(Describe(info), c.want) << c.why << ": \"" << c.text << "\"";
  }
}

TEST(ReceiptInfoTest, ParsingAPartClearsOnlyThatReceiptsDetails) {
  TQVClientReceiptInfo info;
  info.BreakOutReceiptInfo("PL4:E=PL6:I");
  info.BreakOutReceiptInfo("S");
  EXPECT_EQ(Describe(info), "M{S} c{PL6 I}");
  // The empty text switches the merchant receipt off too, while the merchant's S stays set.
  info.BreakOutReceiptInfo("");
  EXPECT_EQ(Describe(info), "m{S} c{PL6 I}");
}

TEST(ReceiptInfoTest, BuildsFromTheFlags) {
  TQVClientReceiptInfo both;
  // The chained assignment sets each of these flags to true.
  both.bMerchantReceipt = both.bMerchPan = both.bMerchPanLeft = true;
  both.lMerchPanLength = 4;
  both.bMerchExpiryDate = both.bMerchSignature = true;
  both.bCustomerReceipt = both.bCustPan = both.bCustPanLeft = true;
  both.lCustPanLength = 4;
  both.bCustIssueNo = true;

  TQVClientReceiptInfo customer_only;
  // There is no merchant receipt, so the built text starts straight with "=".
  customer_only.bCustomerReceipt = customer_only.bCustIssueNo = true;

  TQVClientReceiptInfo dates;
  // The flags are set V before E to show that building follows its fixed item order, E then V.
  dates.bMerchantReceipt = dates.bMerchStartDate = dates.bMerchExpiryDate = true;

  TQVClientReceiptInfo whole;
  // bMerchAuthSource is set so the case shows it does not appear in the text.
  whole.bMerchantReceipt = whole.bMerchPan = whole.bMerchGratuity = whole.bMerchAuthSource = true;
  // A length of -1 builds as "P" with no side.
  whole.lMerchPanLength = -1;
  whole.bMerchCustName = true;

  struct Case {
    TQVClientReceiptInfo info;
    const char* want;
    const char* why;
  } cases[] = {
      {both, "PL4:E:S=PL4:I", "both receipts"},
      {customer_only, "=I", "customer receipt only"},
      {dates, "E:V", "expiry before start date"},
      {whole, "P:G:N", "whole card number; no authorisation source"},
      {TQVClientReceiptInfo(), "", "no receipt"},
  };
  for (auto& c : cases) {
    // The string starts as "old" so each case shows the build replaces rather than appends. With
    // no receipt it ends up empty.
    std::string text = "old";
    c.info.BuildReceiptInfo(text);
    EXPECT_EQ(text, c.want) << c.why;
  }
}

// Parsing then building normalises the text: upper case, fixed order, no A, and a malformed
// card-number item in its right-side form.
TEST(ReceiptInfoTest, RebuildsInItsOwnForm) {
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  } cases[] = {
      {"V:E", "E:V", "E before V"},
      {"PL4:A:S", "PL4:S", "a parsed A is lost"},
      {"P4", "PR4", "malformed card-number item"},
      {"P", "P", "whole card number"},
      {"pl4:e=pr6:i", "PL4:E=PR6:I", "lower case"},
      {"=PL4", "=PL4", "merchant part without items"},
      {"PL0", "PL0", "length zero"},
      {"", "", "no receipt"},
  };
  for (const auto& c : cases) {
    TQVClientReceiptInfo info;
    // A fresh object per case, so the rebuilt text comes from that case's input alone.
    info.BreakOutReceiptInfo(c.text);
    std::string text;
    info.BuildReceiptInfo(text);
    EXPECT_EQ(text, c.want) << c.why << ": \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace qvclient
