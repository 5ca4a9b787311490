/*
 * Table-driven tests pin CommParms' conversions, validators and list fills, including the edge
 * cases its header states: the unchecked first three port characters, parity matched by first
 * letter, case-sensitive ids and which fills clear the list first. The fills are checked through a
 * ChoiceList. A ListTarget that throws checks that a failing fill stops without reporting
 * anything.
 */
#include "common/serial/comm_parms.h"

#include <gtest/gtest.h>

#include "common/choice_list.h"

namespace common {
namespace {

TEST(CommParms, PortTextAndNumber) {
  struct Case {
    const char* text;
    const char* port_str;
    int16_t port_id;
    const char* why;
  } cases[] = {
      {"COM1", "COM1", 1, "lowest port"},
      {"COM256", "COM256", 256, "highest port"},
      {"COM12", "COM12", 12, "two digits"},
      {"COM0", "", 0, "below the list"},
      {"COM257", "", 257, "above the list"},
      {"COM", "", 1, "too short to hold a number"},
      {"COMX", "", 0, "not a number"},
      {"XYZ12", "XYZ12", 12, "the first three characters are not checked"},
      {"LPT1", "LPT1", 1, "printer port"},
      {"COM99999", "", 0, "beyond a 16-bit number"},
  };
  // Each text goes through both converters, so one row fixes how the text and the number can
  // disagree. "COM257" gives no port text but the number 257, and "COM" gives empty text but 1.
  for (const auto& c : cases) {
    EXPECT_EQ(CommParms::GetCommPortStr(c.text), c.port_str) << c.why;
    EXPECT_EQ(CommParms::GetCommPortID(c.text), c.port_id) << c.why;
  }
}

TEST(CommParms, ParityByFirstLetterInAnyCase) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {{"s", "SPACE"},   {"Sp", "SPACE"}, {"n", "NONE"}, {"odd", "ODD"},
               {"EVEN", "EVEN"}, {"m", "MARK"},   {"X", ""},     {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CommParms::GetParityStr(c.text), c.expected) << c.text;
}

TEST(CommParms, FlowControlAndDialTypeConversions) {
  EXPECT_EQ(CommParms::GetFlowControlID("Xon/Xoff"), 1);
  EXPECT_EQ(CommParms::GetFlowControlID("Hardware"), 2);
  EXPECT_EQ(CommParms::GetFlowControlID("None"), 0);
  EXPECT_EQ(CommParms::GetFlowControlID("xon/xoff"), 0) << "comparison is case-sensitive";
  EXPECT_EQ(CommParms::GetFlowControlStr(1), "Xon/Xoff");
  EXPECT_EQ(CommParms::GetFlowControlStr(2), "Hardware");
  EXPECT_EQ(CommParms::GetFlowControlStr(0), "None");
  // An id outside the list falls back to "None", unlike dial types, which fall back to empty text.
  EXPECT_EQ(CommParms::GetFlowControlStr(3), "None");

  EXPECT_EQ(CommParms::GetDialTypeStr(0), "TONE");
  EXPECT_EQ(CommParms::GetDialTypeStr(2), "ISDN");
  EXPECT_EQ(CommParms::GetDialTypeStr(3), "");
  EXPECT_EQ(CommParms::GetDialTypeID("PULSE"), 1);
  // An unmatched text gives 0, the same id as "TONE".
  EXPECT_EQ(CommParms::GetDialTypeID("pulse"), 0);
}

TEST(CommParms, Validators) {
  EXPECT_FALSE(CommParms::IsValidDataBits(4)) << "the connection settings allow 4, the lists not";
  EXPECT_TRUE(CommParms::IsValidDataBits(5));
  EXPECT_TRUE(CommParms::IsValidDataBits(8));
  EXPECT_FALSE(CommParms::IsValidDataBits(9));

  // The integer arguments convert to 1.0 and 2.0, which compare exactly equal to the listed
  // values.
  EXPECT_TRUE(CommParms::IsValidStopbit(1));
  EXPECT_TRUE(CommParms::IsValidStopbit(1.5));
  EXPECT_TRUE(CommParms::IsValidStopbit(2));
  EXPECT_FALSE(CommParms::IsValidStopbit(1.25));
  EXPECT_FALSE(CommParms::IsValidStopbit(0));

  EXPECT_TRUE(CommParms::IsValidBaudRate(110));
  EXPECT_TRUE(CommParms::IsValidBaudRate(115200));
  EXPECT_FALSE(CommParms::IsValidBaudRate(14400));

  EXPECT_TRUE(CommParms::IsValidFlowControlID(0));
  EXPECT_TRUE(CommParms::IsValidFlowControlID(2));
  EXPECT_FALSE(CommParms::IsValidFlowControlID(3));
  EXPECT_FALSE(CommParms::IsValidFlowControlID(-1));
}

using Items = std::vector<std::string>;

TEST(CommParms, ListsFillInOrder) {
  ChoiceList box;
  CommParms::FillBoxWithBaudRates(box);
  EXPECT_EQ(box.Items(), (Items{"110", "300", "1200", "2400", "4800", "9600", "19200", "38400",
                                "57600", "115200"}));
  // The baud-rate, stop-bit, data-bit and dial-type fills add to what the box holds, so the box is
  // emptied between checks.
  box.Clear();
  CommParms::FillBoxWithStopBits(box);
  EXPECT_EQ(box.Items(), (Items{"1", "1.5", "2"}));
  box.Clear();
  CommParms::FillBoxWithDatabits(box);
  EXPECT_EQ(box.Items(), (Items{"5", "6", "7", "8"}));
  box.Clear();
  CommParms::FillBoxWithDialTypes(box);
  EXPECT_EQ(box.Items(), (Items{"TONE", "PULSE", "ISDN"}));
}

TEST(CommParms, PortsAndFlowControlReplaceTheListOthersAddToIt) {
  ChoiceList box;
  CommParms::FillBoxWithParity(box);
  CommParms::FillBoxWithParity(box);
  // Parity fills add to the box, so two calls list the five parities twice, and index 5 starts the
  // second copy.
  EXPECT_EQ(box.Items().size(), 10u);
  EXPECT_EQ(box.Items()[5], "EVEN");

  CommParms::FillBoxWithPorts(box);
  CommParms::FillBoxWithPorts(box);
  // Ports clear the box first, so two calls still give 2 printer ports plus 256 COM ports.
  ASSERT_EQ(box.Items().size(), 258u);
  EXPECT_EQ(box.Items()[0], "LPT1");
  EXPECT_EQ(box.Items()[2], "COM1");
  EXPECT_EQ(box.Items().back(), "COM256");

  CommParms::FillBoxWithPorts(box, /*bExcludePrinterPorts=*/true);
  ASSERT_EQ(box.Items().size(), 256u);
  EXPECT_EQ(box.Items()[0], "COM1");

  CommParms::FillBoxWithFlowControlTypes(box);
  CommParms::FillBoxWithFlowControlTypes(box);
  EXPECT_EQ(box.Items(), (Items{"Xon/Xoff", "Hardware", "None"}));
}

// A list whose AddItem fails part-way: the fill gives up quietly.
TEST(CommParms, FailingListIsNotReported) {
  struct Failing : ListTarget {
    int added = 0;
    void Clear() override {}
    void AddItem(const std::string&) override {
      // The throw comes on the third item, which is COM1 after LPT1 and LPT2. added staying at 3
      // shows that the fill stopped there and that the exception did not reach the test.
      if (++added == 3) throw std::runtime_error("list full");
    }
  } box;
  CommParms::FillBoxWithPorts(box);
  EXPECT_EQ(box.added, 3);
}

}  // namespace
}  // namespace common
