/*
 * Checks each payload on a fresh packet object: the result, the error code and text, and the
 * parsed text and code.
 */
#include "payment_client/link/status_msg_pkt.h"

#include <gtest/gtest.h>

namespace qvclient {
namespace {

TEST(StatusMsgPktTest, BreaksOutTextAndCode) {
  struct Case {
    const char* payload;
    int32_t result, code;
    const char* text;
    int32_t status;
    const char* error;
  } cases[] = {
      {"Please wait,12", 0, 0, "Please wait", 12, ""},
      {"\"Dialling, please wait\", 7 ,extra", 0, 0, "Dialling, please wait", 7, ""},
      {"Please wait", 1, 30087, "", 0, "Invalid number of fields in status message packet"},
      {"", 1, 30087, "", 0, "Invalid number of fields in status message packet"},
      {"Please wait,abc", 1, 30000, "Please wait", 0,
       "TQVClientStatusMsgPkt.BreakOutPacket() Failed - Type mismatch"},
      {"Please wait,99999999999", 1, 30000, "Please wait", 0,
       "TQVClientStatusMsgPkt.BreakOutPacket() Failed - Overflow"},
  };
  // The second case shows a quoted value keeping its comma, blanks around the code being accepted
  // and a third value being ignored. An empty payload counts as fewer than two values.
  for (const auto& c : cases) {
    TQVClientStatusMsgPkt pkt;
    EXPECT_EQ(pkt.BreakOutPacket(c.payload), c.result) << c.payload;
    EXPECT_EQ(pkt.lErrorCode(), c.code) << c.payload;
    EXPECT_EQ(pkt.strStatusMessage(), c.text) << c.payload;
    EXPECT_EQ(pkt.lStatusCode(), c.status) << c.payload;
    EXPECT_EQ(pkt.strErrorMessage(), c.error) << c.payload;
  }
}

}  // namespace
}  // namespace qvclient
