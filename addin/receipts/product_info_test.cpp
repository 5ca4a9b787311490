/*
 * Checks the product-line class against hand-built inputs. It covers the validation rules and
 * their order, and matching against a card's allowed-product list with and without exclusion. It
 * also covers the payment client's product text, both receipt tables with their bunker variants,
 * 32-bit overflow of the total, and hundredths formatting. Helpers build an instance from plain
 * lines, a card list in FS/RS record form, and a table read back line by line. Most tests loop
 * over a case table and tag each failure with the case's own text.
 */
#include "addin/receipts/product_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "platform/number_locale.h"

namespace ccaddin {
namespace {

struct Line {
  std::string code, amount, litres;
  int32_t quantity = 0;
};

TProductInfo WithLines(const std::vector<Line>& lines) {
  TProductInfo products;
  for (const Line& l : lines) {
    // Each line must be accepted with 0. A refusal is recorded as a test failure, but the instance
    // is still returned.
    EXPECT_EQ(products.AddProductInfo(l.code, l.amount, l.litres, l.quantity), 0);
  }
  return products;
}

// A card's allowed-product list: code, description, price look-up, data
// fields and tolerance of each product.
std::string CardList(const std::vector<std::pair<std::string, std::string>>& products) {
  std::string list;
  for (const auto& [code, description] : products) {
    // Each record has five FS-separated fields ended by RS. The three fields after the description
    // are the same for every product.
    list += code + '\x1C' + description + '\x1C' + "PLU" + '\x1C' + "1" + '\x1C' + "5" + '\x1E';
  }
  return list;
}

std::vector<std::string> Table(const TProductInfo& products, bool merchant) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < products.lReceiptLines(); ++i) {
    lines.push_back(products.GetReceiptLine(i, merchant));
  }
  return lines;
}

TEST(ProductInfoTest, ValidationStopsAtTheFirstFailingRule) {
  // This line passes every rule: litres given and quantity 0.
  const Line good{"001", "250", "185", 0};
  struct Case {
    Line line;
    const char* message;  // empty: valid
  } cases[] = {
      {good, ""},
      {{"050", "300", "", 2}, ""},
      {{"1.5", "250", "185", 0}, ""},
      {{"12", "250", "185", 0}, "Product code is not 3 digits in length (12)"},
      {{"1234", "250", "185", 0}, "Product code is not 3 digits in length (1234)"},
      {{"A01", "250", "185", 0}, "Product code is not numeric (A01)"},
      {{"-05", "250", "185", 0}, "Product code is not numeric (-05)"},
      {{"1..", "250", "185", 0}, "Product code is not numeric (1..)"},
      {{"001", " 25", "185", 0}, "Product amount is not numeric ( 25)"},
      {{"001", "", "185", 0}, "Product amount is not numeric ()"},
      {{"001", "1e3", "185", 0}, "Product amount is not numeric (1e3)"},
      {{"001", "0.4", "185", 0}, "Product amount is less than or equal to sero (0.4)"},
      {{"001", "0", "185", 0}, "Product amount is less than or equal to sero (0)"},
      {{"001", "1.5", "185", 0},
       "Product amount must by in lowest denomination (no decimal point) (1.5)"},
      {{"001", "250", "300", 1}, "Litres value and quantity specified (Litres=300, Quantity=1)"},
      {{"001", "250", "", 0}, "Neither litres value or quantity specified (Litres=, Quantity=0)"},
      {{"001", "250", "", -1}, "Neither litres value or quantity specified (Litres=, Quantity=-1)"},
      {{"001", "250", "x", 0}, "Litres value is not numeric (x)"},
      {{"001", "250", "0.4", 0}, "Litres is less than or equal to sero (0.4)"},
      {{"001", "250", "2.5", 0},
       "Litres amount must by in lowest denomination (no decimal point) (2.5)"},
  };
  for (const Case& c : cases) {
    // Each case sits between a valid line and a line that fails on code length. A valid case
    // therefore still yields 1 with the third line's message, and a failing case shows that the
    // first bad line in list order wins.
    TProductInfo products = WithLines({good, c.line, {"12", "0", "", 0}});
    const std::string expected =
        *c.message ? c.message : "Product code is not 3 digits in length (12)";
    EXPECT_EQ(products.ValidateProductInfo(), 1) << c.line.code << " " << c.line.amount;
    EXPECT_EQ(products.strErrorMessage(), expected) << "the first failing line speaks";
  }
  // Only a list with no failing line answers 0, and so does an empty list.
  EXPECT_EQ(WithLines({good}).ValidateProductInfo(), 0);
  EXPECT_EQ(TProductInfo().ValidateProductInfo(), 0) << "no lines, nothing to refuse";
}

TEST(ProductInfoTest, TillProductsAgainstTheCardsList) {
  // The two lines are worth 250 and 300, so the total is 550 while nothing is excluded.
  const std::vector<Line> till = {{"001", "250", "185", 0}, {"050", "300", "", 2}};
  struct Case {
    std::vector<Line> lines;
    std::string card_list;
    bool exclusion;
    int32_t answer;
    std::string excluded;
    int32_t total;  // after the check
    std::string message;
    const char* what;
  } cases[] = {
      {till, CardList({{"001", "UNLEADED"}, {"050", "OIL"}}), false, 0, "", 550, "",
       "every line allowed"},
      {till, CardList({{"001", "UNLEADED"}}), false, 1, "", 550, "",
       "exclusion off: a line not allowed refuses"},
      {till, CardList({{"001", "UNLEADED"}}), true, 0, "050", 250, "",
       "exclusion on: the line not allowed is left out of the total"},
      {till, CardList({{"002", "DIESEL"}, {"051", "WASH"}}), true, 1, "001050", 0, "",
       "exclusion on: no code allowed, every code listed in order"},
      {till, CardList({{"002", "DIESEL"}}), false, 1, "", 550, "", "exclusion off: none allowed"},
      {{}, CardList({{"001", "UNLEADED"}}), true, 1, "", 0, "", "no till lines (on)"},
      {{}, CardList({{"001", "UNLEADED"}}), false, 1, "", 0, "", "no till lines (off)"},
      {till, "001", true, 1, "", 550, "Product list length is invalid",
       "a card list that does not break out"},
  };
  for (const Case& c : cases) {
    TProductInfo products = WithLines(c.lines);
    EXPECT_EQ(products.AreTillProductsAllowed(c.card_list, c.exclusion), c.answer) << c.what;
    EXPECT_EQ(products.strExcludedProducts(), c.excluded) << c.what;
    // The total shows which lines were excluded. With exclusion off none is marked, even when the
    // answer is 1, so the total stays 550.
    EXPECT_EQ(products.GetTotalAmount(), c.total) << c.what;
    // Refusals for unmatched codes leave the message empty; only the card list that does not break
    // out sets one.
    EXPECT_EQ(products.strErrorMessage(), c.message) << c.what;
  }

  // The card lists OIL before UNLEADED and repeats code 050. Descriptions follow each line's code
  // rather than the list order, and the first 050 wins.
  TProductInfo products = WithLines(till);
  ASSERT_EQ(products.AreTillProductsAllowed(
                CardList({{"050", "OIL"}, {"001", "UNLEADED"}, {"050", "SECOND"}}), false),
            0);
  EXPECT_EQ(products.Products()[0].strDescription, "UNLEADED");
  EXPECT_EQ(products.Products()[1].strDescription, "OIL") << "the first match gives it";
}

TEST(ProductInfoTest, ProductTextForThePaymentClient) {
  TProductInfo products = WithLines({{"001", "250", "185", 0}, {"050", "300", "", 2}});
  EXPECT_EQ(products.BuildQvPetrolProductInfo(),
            "001\x1C"
            "250\x1C"
            "185\x1C"
            "0\x1E"
            "050\x1C"
            "300\x1C"
            "2\x1C"
            "0\x1E");
  // With exclusion on and only 050 allowed, 001 is excluded and drops out of the text.
  EXPECT_EQ(products.AreTillProductsAllowed(CardList({{"050", "OIL"}}), true), 0);
  EXPECT_EQ(products.BuildQvPetrolProductInfo(),
            "050\x1C"
            "300\x1C"
            "2\x1C"
            "0\x1E")
      << "an excluded line is left out";
  EXPECT_EQ(TProductInfo().BuildQvPetrolProductInfo(), "");
}

TEST(ProductInfoTest, ReceiptTables) {
  // The table's point is always ".", whatever the locale's separator.
  platform::ScopedDecimalSeparator comma(",");
  // The rule is 40 dashes, the full width of the table.
  const std::string rule(40, '-');
  const std::string heading = "CODE DESCRIPTION         LTR/QTY   VALUE";
  struct Case {
    bool bunker, print_total;
    std::vector<Line> lines;
    std::vector<std::string> merchant, customer;
    const char* what;
  } cases[] = {
      {false,
       false,
       {{"001", "250", "452", 0}, {"050", "300", "", 2}, {"002", "99", "5", 0}},
       {rule, heading, rule, "001  UNLEADED               4.52    2.50",
        "050  OIL                       2    3.00", "002  DIESEL                 0.05    0.99",
        rule, "TOTAL                           GBP 6.49"},
       {},
       "no bunker card: both tables alike"},
      {true,
       false,
       {{"001", "250", "452", 0}, {"050", "300", "", 2}},
       {rule, heading, rule, "001  UNLEADED               4.52    2.50",
        "050  OIL                       2    3.00", rule,
        "TOTAL                           GBP 5.50"},
       {rule, heading, rule, "001  UNLEADED               4.52  BUNKER",
        "050  OIL                       2    3.00", rule,
        "TOTAL                         GBP BUNKER"},
       "bunker rule: litres lines and the total hidden on the customer copy"},
      {true,
       true,
       {{"001", "250", "452", 0}},
       {rule, heading, rule, "001  UNLEADED               4.52    2.50", rule,
        "TOTAL                           GBP 2.50"},
       {},
       "bunker card with its total printed"},
      {true,
       false,
       {{"050", "300", "", 2}},
       {rule, heading, rule, "050  OIL                       2    3.00", rule,
        "TOTAL                           GBP 3.00"},
       {},
       "bunker rule without a litres line: the total stays"},
      {false,
       false,
       {{"0012345", "10000000", "123456789", 0}},
       {rule, heading, rule, "00123A DESCRIPTION LONGE1234567.89100000.00", rule,
        "TOTAL                      GBP 100000.00"},
       {},
       "code and description cut; wide numbers kept whole"},
  };
  for (const Case& c : cases) {
    // In the first case 250 + 300 + 99 = 649, which prints as GBP 6.49. The 99 minor units show as
    // 0.99, and 5 hundredths of a litre as 0.05.
    TProductInfo products = WithLines(c.lines);
    products.bBunkerCard = c.bunker;
    products.bPrintBunkerTotal = c.print_total;
    products.strCurrencyCode = "GBP";
    // One card list serves every case. The check runs with exclusion off, so every line gets its
    // description before the tables are built.
    const std::string card = CardList({{"001", "UNLEADED"},
                                       {"050", "OIL"},
                                       {"002", "DIESEL"},
                                       {"0012345", "A DESCRIPTION LONGER THAN NINETEEN"}});
    ASSERT_EQ(products.AreTillProductsAllowed(card, false), 0) << c.what;
    ASSERT_EQ(products.BuildReceiptLines(), 0) << c.what;
    // In the last case the code and description are cut to 5 and 19 columns. The 10-character
    // litres and 9-character value are kept whole, giving a 43-column line.
    EXPECT_EQ(Table(products, true), c.merchant) << c.what;
    // An empty customer table in a case means the customer copy must equal the merchant copy.
    EXPECT_EQ(Table(products, false), c.customer.empty() ? c.merchant : c.customer) << c.what;
  }

  TProductInfo products = WithLines({{"001", "250", "452", 0}});
  ASSERT_EQ(products.BuildReceiptLines(), 0);
  // One product gives six lines: rule, heading, rule, the product, rule and total.
  EXPECT_EQ(products.lReceiptLines(), 6);
  products.InitProductInfo();
  EXPECT_EQ(products.lProductCount(), 0);
  EXPECT_EQ(products.lReceiptLines(), 0) << "no stale table for the next sale";
  ASSERT_EQ(products.BuildReceiptLines(), 0);
  EXPECT_EQ(products.lReceiptLines(), 0) << "an empty list has no table";
  // Index 0 of an empty table is out of range and throws.
  EXPECT_THROW(products.GetReceiptLine(0, true), common::RuntimeFailure);
}

TEST(ProductInfoTest, TotalBeyondThirtyTwoBitsIsAnOverflow) {
  // 2147483647 + 1 exceeds the largest int32_t value by one.
  TProductInfo products = WithLines({{"001", "2147483647", "100", 0}, {"002", "1", "100", 0}});
  try {
    (void)products.GetTotalAmount();
    ADD_FAILURE() << "no overflow";
  } catch (const common::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), common::kRuntimeOverflow);
  }
  // BuildReceiptLines catches the same throw. It answers 1, names itself in the message and leaves
  // no table.
  EXPECT_EQ(products.BuildReceiptLines(), 1);
  EXPECT_EQ(products.strErrorMessage(), "TProductInfo.BuildReceiptLines() Failed - Overflow");
  EXPECT_EQ(products.lReceiptLines(), 0);
}

TEST(ProductInfoTest, FormatHundredths) {
  const std::pair<const char*, const char*> cases[] = {
      {"5", "0.05"}, {"45", "0.45"}, {"123", "1.23"}, {"452", "4.52"}, {"-5", "-0.05"}, {"", ""}};
  for (const auto& [digits, text] : cases) {
    EXPECT_EQ(TProductInfo::FormatHundredths(digits), text) << digits;
  }
}

}  // namespace
}  // namespace ccaddin
