/*
 * Checks the conversion between the receipt print-options text and the record's print flags, in
 * both directions. Parse tests start from a record with every flag set, so any flag the text does
 * not turn on is shown to be cleared. The Flags struct gathers one side's flags, so a whole
 * receipt compares at once. Further cases cover the CVM flags taken from the verification results,
 * the overflow failure for a too-large card-number count, the text built from a record, and a
 * build-then-parse round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

// The receipt print flags, merchant then customer, for whole comparisons.
struct Flags {
  // The field order matches the brace lists in the cases: receipt, right justification, expiry,
  // start, issue, signature, gratuity, name, auth source, then the card-number count.
  bool receipt, right, exp, start, issue, sig, grat, name, source;
  int16_t chars;
  bool operator==(const Flags&) const = default;
};

Flags Merchant(const QVClientTransInfo& t) {
  return {t.bPrintMerchantReceipt, t.bMCRJustify,
          t.bMCPrintExpDate,       t.bMCPrintStartDate,
          t.bMCPrintIssueNo,       t.bMCPrintSignatureLine,
          t.bMCPrintGratuityLine,  t.bMCPrintCustomerName,
          t.bMCPrintAuthSource,    t.iMCPANChars};
}

Flags Customer(const QVClientTransInfo& t) {
  return {t.bPrintCustomerReceipt, t.bCCRJustify,
          t.bCCPrintExpDate,       t.bCCPrintStartDate,
          t.bCCPrintIssueNo,       t.bCCPrintSignatureLine,
          t.bCCPrintGratuityLine,  t.bCCPrintCustomerName,
          t.bCCPrintAuthSource,    t.iCCPANChars};
}

// A record whose every print flag is set, to show what a parse clears.
QVClientTransInfo AllSet() {
  QVClientTransInfo t;
  t.strPAN = "4111111111111111";
  t.bPrintMerchantReceipt = t.bPrintCustomerReceipt = true;
  t.bMCPrintExpDate = t.bMCPrintStartDate = t.bMCPrintIssueNo = true;
  t.bMCPrintSignatureLine = t.bMCPrintGratuityLine = t.bMCPrintCustomerName = true;
  t.bMCPrintAuthSource = t.bCCPrintExpDate = t.bCCPrintStartDate = t.bCCPrintIssueNo = true;
  t.bCCPrintSignatureLine = t.bCCPrintGratuityLine = t.bCCPrintCustomerName = true;
  t.bCCPrintAuthSource = true;
  // A non-zero count, so a parse that gives a side no card-number option must reset it to 0.
  t.iMCPANChars = t.iCCPANChars = 9;
  return t;
}

// The flags expected when a side has no options: everything off and the count 0, but justification
// true, because the parsed left-alignment flag defaults to false and is inverted.
constexpr Flags kNothing{false, true, false, false, false, false, false, false, false, 0};

TEST(PrintingInfoTest, ParsesTheOptionsIntoTheRecord) {
  struct Case {
    const char* text;
    Flags merchant;
    Flags customer;
    const char* why;
  };
  // In the third case the customer's "P" has no digits, so the count becomes the length of
  // AllSet's 16-character card number.
  const Case cases[] = {
      {"", kNothing, kNothing, "no receipts; justify flags true"},
      {"PL4:E:S",
       {true, false, true, false, false, true, false, false, false, 4},
       kNothing,
       "merchant only: the customer flags are cleared"},
      {"PR6:I:A:V:G:N=P:A",
       {true, true, false, true, true, false, true, true, true, 6},
       {true, true, false, false, false, false, false, false, true, 16},
       "'P' without digits shows the whole card number"},
      {"=PL4",
       {true, true, false, false, false, false, false, false, false, 0},
       {true, false, false, false, false, false, false, false, false, 4},
       "a customer part alone still prints a merchant receipt"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t = AllSet();
    EXPECT_EQ(p.SetPrintingInfo(t, c.text), 0) << c.why;
    EXPECT_EQ(Merchant(t), c.merchant) << c.why;
    EXPECT_EQ(Customer(t), c.customer) << c.why;
    // AllSet leaves the verification results empty, so both CVM flags come out true in every case.
    EXPECT_TRUE(t.bMCPrintCvm && t.bCCPrintCvm) << c.why;
  }
}

TEST(PrintingInfoTest, FailedVerificationHidesTheCvm) {
  struct Case {
    const char* cvmr;
    bool print;
  };
  for (const Case& c : {Case{"420301", false}, Case{"01", false}, Case{"1", true}, Case{"", true},
                        Case{"4203", true}, Case{"0 1", true}}) {
    TQVPayLoadPacket p;
    QVClientTransInfo t;
    t.strEmvCvmr = c.cvmr;
    // Each flag starts as the opposite of its expected value, so a pass shows that the parse
    // overwrote it.
    t.bMCPrintCvm = t.bCCPrintCvm = !c.print;
    EXPECT_EQ(p.SetPrintingInfo(t, ""), 0);
    EXPECT_EQ(t.bMCPrintCvm, c.print) << c.cvmr;
    EXPECT_EQ(t.bCCPrintCvm, c.print) << c.cvmr;
  }
}

TEST(PrintingInfoTest, TooManyCharactersFailWith30000) {
  TQVPayLoadPacket p;
  QVClientTransInfo t;
  // 40000 exceeds the 16-bit count's maximum of 32767, so the parse fails and returns 1.
  EXPECT_EQ(p.SetPrintingInfo(t, "PL40000:E"), 1);
  EXPECT_EQ(p.lErrorCode(), 30000);
  EXPECT_EQ(p.strErrorMessage(), "TQVClientAuthSaveCancelPkt.SetPrintingInfo() Failed - Overflow");
  // The merchant receipt flag is assigned before the count conversion throws. Expiry is assigned
  // after it, so it keeps the fresh record's false.
  EXPECT_TRUE(t.bPrintMerchantReceipt) << "flags set before the failure stay";
  EXPECT_FALSE(t.bMCPrintExpDate);
}

TEST(PrintingInfoTest, BuildsTheOptionsText) {
  struct Case {
    QVClientTransInfo record;
    const char* text;
  };
  QVClientTransInfo no_pan;
  no_pan.bPrintMerchantReceipt = true;
  // The auth-source and CVM flags are set but do not appear in the expected "E". With no
  // card-number count there is no "P" part.
  no_pan.bMCPrintExpDate = no_pan.bMCPrintAuthSource = no_pan.bMCPrintCvm = true;
  QVClientTransInfo both = no_pan;
  both.iMCPANChars = 4;
  both.bMCPrintSignatureLine = true;
  both.bPrintCustomerReceipt = true;
  both.iCCPANChars = 6;
  both.bCCRJustify = true;
  both.bCCPrintIssueNo = both.bCCPrintStartDate = true;
  QVClientTransInfo customer_only;
  customer_only.bPrintCustomerReceipt = true;
  customer_only.bCCPrintIssueNo = true;
  const Case cases[] = {
      {QVClientTransInfo(), ""},
      {no_pan, "E"},
      {both, "PL4:E:S=PR6:I:V"},
      {customer_only, "=I"},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    // The text starts non-empty to show that the build replaces it rather than appending to it; an
    // empty record gives "".
    std::string text = "stale";
    EXPECT_EQ(p.BuildPrintingInfo(c.record, text), 0);
    EXPECT_EQ(text, c.text);
  }
}

TEST(PrintingInfoTest, BuildThenParseKeepsTheFlags) {
  QVClientTransInfo source = AllSet();
  source.bMCPrintAuthSource = source.bCCPrintAuthSource = false;  // not carried by the text
  // The customer side differs from the merchant side in justification and count, so a mix-up
  // between the sides would show.
  source.bCCRJustify = true;
  source.iCCPANChars = 4;
  TQVPayLoadPacket p;
  std::string text;
  p.BuildPrintingInfo(source, text);
  QVClientTransInfo parsed;
  ASSERT_EQ(p.SetPrintingInfo(parsed, text), 0) << text;
  EXPECT_EQ(Merchant(parsed), Merchant(source)) << text;
  EXPECT_EQ(Customer(parsed), Customer(source)) << text;
}

}  // namespace
}  // namespace qvclient
