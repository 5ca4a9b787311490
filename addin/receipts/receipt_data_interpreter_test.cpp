/*
 * Checks how TReceiptDataInterpreter splits marked text into styled lines and how a cashback line
 * replaces the no-change line and is later removed. LinesOf reads every line back through the
 * public getters, so each case compares the whole parse at once.
 */
#include "addin/receipts/receipt_data_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ccaddin {
namespace {

using Lines = std::vector<std::pair<int32_t, std::string>>;
constexpr int32_t B = TReceiptDataInterpreter::kBold;
constexpr int32_t N = TReceiptDataInterpreter::kNormal;

// Reads lines only through GetControlType and GetText up to lReceiptLineCount, the same way a
// caller would.
Lines LinesOf(const TReceiptDataInterpreter& interpreter) {
  Lines lines;
  for (int32_t i = 0; i < interpreter.lReceiptLineCount(); ++i)
    lines.emplace_back(interpreter.GetControlType(i), interpreter.GetText(i));
  return lines;
}

TEST(ReceiptDataInterpreterTest, MarkersAloneSeparateLines) {
  struct Case {
    const char* text;
    Lines lines;
    const char* why;
  } cases[] = {
      {"<B>THANK YOU<N>Visit again", {{B, "THANK YOU"}, {N, "Visit again"}}, "bold, then normal"},
      {"Line one\r\nLine two", {{N, "Line oneLine two"}}, "line breaks are dropped"},
      {"<b>lower<n>case", {{N, "<b>lower<n>case"}}, "markers are case-sensitive"},
      {"<B>HELLO</B> WORLD", {{B, "HELLO WORLD"}}, "a closing tag ends nothing"},
      {"<B><N>text", {{N, "text"}}, "no empty line; the second marker's style"},
      {"", {}, "no text, no lines"},
      {"<B>", {}, "a marker alone"},
      {"<</B>B>joined", {{B, "joined"}}, "a removal can join a marker"},
      {"first<B>", {{N, "first"}}, "text before any marker is normal"},
  };
  // A fresh interpreter for each case, so no case sees lines left by the one before.
  for (const Case& c : cases) {
    TReceiptDataInterpreter interpreter;
    EXPECT_EQ(interpreter.ParseReceiptData(c.text, "", ""), 0);
    EXPECT_EQ(LinesOf(interpreter), c.lines) << c.why;
  }
  // Index 1 is past the single line and -1 is negative; both fall outside and give the normal
  // style with empty text.
  TReceiptDataInterpreter interpreter;
  interpreter.ParseReceiptData("<B>one", "", "");
  EXPECT_EQ(interpreter.GetControlType(1), N);
  EXPECT_EQ(interpreter.GetText(1), "");
  EXPECT_EQ(interpreter.GetText(-1), "");
}

TEST(ReceiptDataInterpreterTest, CashbackReplacesTheFirstNoChangeLineUntilCleared) {
  TReceiptDataInterpreter interpreter;
  // The bold line is 20 bytes with blanks around it. It matches "NO CASHBACK" after trimming and
  // upper-casing. The last line matches too, but it must stay unchanged.
  interpreter.ParseReceiptData("<N>Thanks<B>     No Cashback    <N>no cashback", "NO CASHBACK",
                               "CASHBACK");
  // "CASHBACK 10.00" is 14 bytes; (20 - 14) / 2 gives 3 blanks on each side.
  interpreter.SetCashback("10.00");
  EXPECT_EQ(LinesOf(interpreter),
            (Lines{{N, "Thanks"}, {B, "   CASHBACK 10.00   "}, {N, "no cashback"}}))
      << "centred in the line's 20 characters, its style kept; only the first";
  interpreter.ClearCashback();
  EXPECT_EQ(interpreter.GetText(1), "     No Cashback    ");

  // The no-change text is empty here, so SetCashback returns before it looks at any line.
  TReceiptDataInterpreter without;
  without.ParseReceiptData("<N>No Cashback", "", "CASHBACK");
  without.SetCashback("10.00");
  EXPECT_EQ(without.GetText(0), "No Cashback") << "no no-change text: nothing";
}

}  // namespace
}  // namespace ccaddin
