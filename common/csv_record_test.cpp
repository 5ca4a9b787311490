/*
 * Table-driven gtest cases pin down CSVRecord's record format. They cover how BuildPacket
 * encloses, doubles and trims fields, how BreakOutFields splits records, and that records built
 * either way split back to their fields. They also check how each call fails and what it leaves in
 * its outputs, the 32767-field limit, and that a split run by the same object from inside the
 * event pump leaves the outer split's result intact. Build and Split wrap one call each and check
 * its result code, so the tables can compare whole records and field lists.
 */
#include "common/csv_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_pump.h"

namespace common {
namespace {

using Fields = std::vector<std::string>;

// Uses a fresh object and passes the whole list as the count. The output starts as "stale" so each
// case proves BuildPacket replaces the record rather than appending to it.
std::string Build(Fields fields, bool enclose = false) {
  CSVRecord csv;
  csv.bEncloseFields = enclose;
  std::string record = "stale";
  EXPECT_EQ(csv.BuildPacket(fields, static_cast<int16_t>(fields.size()), record), 0);
  return record;
}

// The count starts at -1, so the size check proves BreakOutFields set it to the number of fields
// it wrote.
Fields Split(const std::string& record) {
  CSVRecord csv;
  Fields fields;
  int16_t n = -1;
  EXPECT_EQ(csv.BreakOutFields(fields, n, record), 0) << record;
  EXPECT_EQ(static_cast<size_t>(n), fields.size());
  return fields;
}

TEST(CSVRecordTest, BuildTable) {
  struct Case {
    Fields fields;
    bool enclose;
    const char* record;
    const char* why;
  } cases[] = {
      {{"a", "b,c", " d ", "e\"f"},
       false,
       "a,\"b,c\",d,e\"f",
       "comma encloses, spaces trimmed, inner quote kept"},
      {{"a", "b,c", " d ", "e\"f"},
       true,
       "\"a\",\"b,c\",\" d \",\"e\"\"f\"",
       "all enclosed, not trimmed"},
      {{"\"x"}, false, "\"\"\"x\"", "leading quote is enclosed and doubled"},
      {{" \"x"}, false, "\" \"\"x\"", "quote after leading spaces is enclosed too"},
      {{"\tx\t"}, false, "\tx\t", "only spaces are trimmed"},
      {{"a", "b", ""}, false, "a,b,", "empty last field leaves a trailing comma"},
      {{}, false, "", "no fields, empty record"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.fields, c.enclose), c.record) << c.why;
}

TEST(CSVRecordTest, BuildReplacesTheWrittenFieldsOnly) {
  CSVRecord csv;
  Fields fields{" a ", "b,c", " untouched "};
  std::string record;
  // Asks for 2 of the 3 elements: only the first two are encoded in place, so the third keeps its
  // spaces and the record has two fields.
  ASSERT_EQ(csv.BuildPacket(fields, 2, record), 0);
  EXPECT_EQ(record, "a,\"b,c\"");
  EXPECT_EQ(fields, (Fields{"a", "\"b,c\"", " untouched "}));
}

TEST(CSVRecordTest, BuildWithTooFewElementsFails) {
  CSVRecord csv;
  Fields fields{"a", "b", "c"};
  std::string record = "kept";
  // Asking for 4 fields from 3 elements fails with the count in the message and leaves both the
  // record and the elements as they were.
  EXPECT_EQ(csv.BuildPacket(fields, 4, record), 1);
  EXPECT_EQ(csv.strErrorMessage(), "Invalid number of fields : 4");
  EXPECT_EQ(record, "kept");
  EXPECT_EQ(fields, (Fields{"a", "b", "c"}));
}

TEST(CSVRecordTest, SplitTable) {
  struct Case {
    const char* record;
    Fields fields;
    const char* why;
  } cases[] = {
      {"a, b ,c", {"a", "b", "c"}, "plain fields trimmed"},
      {"\"a\"\"b\",c", {"a\"b", "c"}, "doubled quote"},
      {"\"ab\"  ,c", {"ab", "c"}, "spaces after the closing quote"},
      {"\" a, \"", {" a, "}, "spaces and comma kept inside quotes"},
      {"\"ab\"  ", {"ab"}, "closing quote then spaces to the end"},
      {"\"ab\",", {"ab", ""}, "quoted field then a trailing comma"},
      {"a,b,", {"a", "b", ""}, "trailing comma adds an empty field"},
      {",", {"", ""}, "lone comma"},
      {"a, ", {"a", ""}, "trailing blanks read as one empty field"},
      {"   ", {""}, "only spaces"},
      {"a,,b", {"a", "", "b"}, "empty middle field"},
      {"e\"f", {"e\"f"}, "quote inside a plain field"},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.record), c.fields) << c.why;
}

TEST(CSVRecordTest, EveryBuiltRecordSplitsBackToItsFields) {
  // Fields without surrounding spaces (unenclosed ones lose them by design).
  const Fields cases[] = {
      {"a", "b,c", "d", "e\"f"},
      {"\"x", " \"x", "\"", "\"\"", ",", ""},
      {"", ""},
      {"x", " \"quoted\" after blank", "tail"},
      {"12.50", "A\xA3",
       "\xA3"
       "5"},
  };
  // Each list is built in both enclosing modes. The \xA3 bytes show that characters above 127 pass
  // through unchanged. That literal is split before "5" because a hex escape would otherwise take
  // the 5 into the same character.
  for (const auto& fields : cases) {
    for (bool enclose : {false, true}) {
      const std::string record = Build(fields, enclose);
      EXPECT_EQ(Split(record), fields) << record;
    }
  }
}

TEST(CSVRecordTest, SplitFailures) {
  struct Case {
    const char* record;
    Fields read_before;
    const char* why;
  } cases[] = {
      {"\"abc", {}, "quote never closed"},
      {"\"ab\"c,d", {}, "text after the closing quote"},
      {"a,\"b", {"a"}, "fields read before the failure stay"},
  };
  for (const auto& c : cases) {
    CSVRecord csv;
    Fields fields{"old1", "old2", "old3"};
    int16_t n = 9;
    // Each case first confirms that an empty record fails with the blank-record message and leaves
    // the count and the elements alone.
    ASSERT_EQ(csv.BreakOutFields(fields, n, ""), 1);
    EXPECT_EQ(csv.strErrorMessage(), "Cannot extract fields from a blank record");
    EXPECT_EQ(n, 9);
    EXPECT_EQ(fields.size(), 3u);

    // The case's own failure sets no message, so the blank-record text from the call above is
    // still there. The count gives how many fields were read before the failure, and the contents
    // are compared only when some were read.
    EXPECT_EQ(csv.BreakOutFields(fields, n, c.record), 1) << c.why;
    EXPECT_EQ(csv.strErrorMessage(), "Cannot extract fields from a blank record") << c.why;
    EXPECT_EQ(n, static_cast<int16_t>(c.read_before.size())) << c.why;
    if (!c.read_before.empty()) {
      EXPECT_EQ(fields, c.read_before) << c.why;
    }
  }
}

TEST(CSVRecordTest, SplitShrinksALargerArrayToTheFieldCount) {
  CSVRecord csv;
  Fields fields(10, "old");
  int16_t n = 0;
  // Ten old elements become exactly the two split fields: the vector is resized to the count, not
  // just overwritten at the front.
  ASSERT_EQ(csv.BreakOutFields(fields, n, "x,y"), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(fields, (Fields{"x", "y"}));
}

TEST(CSVRecordTest, RecordOfMoreThan32767FieldsFails) {
  CSVRecord csv;
  Fields fields;
  int16_t n = 0;
  // 32766 commas make 32767 fields, since the last comma adds an empty one, which is exactly
  // kMaxFields. One more comma makes 32768 fields and fails with the overflow message.
  EXPECT_EQ(csv.BreakOutFields(fields, n, std::string(32766, ',')), 0);
  EXPECT_EQ(n, 32767);
  EXPECT_EQ(csv.BreakOutFields(fields, n, std::string(32767, ',')), 1);
  EXPECT_EQ(csv.strErrorMessage(), "CSVRecord::BreakOutPacket() - Overflow");
  EXPECT_EQ(n, 32767);
}

TEST(CSVRecordTest, NestedSplitFromThePumpDoesNotDisturbTheOuterOne) {
  CSVRecord csv;
  bool nested = false;
  // The hook splits another record with the same object while the outer split is running, and the
  // flag stops it nesting again. Because nested must be true afterwards, the test expects the
  // outer split to reach the pump.
  auto previous = platform::SetPumpHook([&] {
    if (nested) return;
    nested = true;
    Fields inner;
    int16_t n = 0;
    EXPECT_EQ(csv.BreakOutFields(inner, n, "\"p\",q"), 0);
    EXPECT_EQ(inner, (Fields{"p", "q"}));
  });
  Fields fields;
  int16_t n = 0;
  EXPECT_EQ(csv.BreakOutFields(fields, n, "a,\"b,c\",d"), 0);
  // Puts back the hook that was installed before, so later tests do not run this one.
  platform::SetPumpHook(previous);
  EXPECT_TRUE(nested);
  EXPECT_EQ(fields, (Fields{"a", "b,c", "d"}));
}

}  // namespace
}  // namespace common
