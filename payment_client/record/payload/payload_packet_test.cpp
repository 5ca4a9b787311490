/*
 * Checks the payload dispatcher from the outside: which type numbers each direction accepts, how
 * unexpected failures are reported, and that the error state survives a later success. It also
 * checks the notify-confirm layout, the code-table lookups, the report column words and CV2
 * masking. Most cases build a fresh TQVPayLoadPacket, because an earlier failure would otherwise
 * still show in lErrorCode.
 */
#include "payment_client/record/payload/payload_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace qvclient {
namespace {

constexpr int32_t kUnknown = TQVPayLoadPacket::kUnknownTypeError;

TEST(PayloadPacketTest, UnknownTypesFailWith30058) {
  // Types 3 and 23 exist only for parsing, while 27 and -1 match no case. The output string must
  // come back as "kept".
  for (int32_t type : {3, 23, 27, -1}) {
    TQVPayLoadPacket p;
    QVClientTransInfo tx;
    TQVExtraPacketData extra;
    std::string out = "kept";
    EXPECT_EQ(p.BuildPacket(type, tx, out, &extra), 1) << type;
    EXPECT_EQ(p.lErrorCode(), kUnknown) << type;
    EXPECT_EQ(p.strErrorMessage(), "Unknown transaction type");
    EXPECT_EQ(out, "kept");
  }
  // Types 0 and 25 exist only for building, so BreakOutPacket rejects them.
  for (int32_t type : {0, 25, 27, -1}) {
    TQVPayLoadPacket p;
    QVClientTransInfo tx;
    TQVExtraPacketData extra;
    EXPECT_EQ(p.BreakOutPacket(type, tx, "A,B", &extra), 1) << type;
    EXPECT_EQ(p.lErrorCode(), kUnknown) << type;
    EXPECT_EQ(p.strErrorMessage(), "Unknown transaction type");
  }
}

TEST(PayloadPacketTest, ParseNothingReadsNothing) {
  // Type 26 succeeds even on an unclosed quote, which shows the payload is never split.
  for (const char* payload : {"", "A,B,C", "\"unclosed"}) {
    TQVPayLoadPacket p;
    QVClientTransInfo tx;
    TQVExtraPacketData extra;
    EXPECT_EQ(p.BreakOutPacket(26, tx, payload, &extra), 0) << payload;
    EXPECT_EQ(p.lErrorCode(), 0);
    EXPECT_EQ(p.BreakOutPacket(26, tx, payload), 0) << "no extra data needed";
  }
}

TEST(PayloadPacketTest, FallbackResponseSetsTheExtraData) {
  struct Case {
    const char* payload;
    int32_t response;
  };
  for (const Case& c : {Case{"W", 6}, Case{"w", 0}, Case{"A", 1}, Case{"", 0}, Case{"D", 3}}) {
    TQVPayLoadPacket p;
    QVClientTransInfo tx;
    TQVExtraPacketData extra;
    // The preset 42 shows the field is overwritten even when the letter maps to 0.
    extra.lFallbackResponse = 42;
    EXPECT_EQ(p.BreakOutPacket(23, tx, c.payload, &extra), 0) << c.payload;
    EXPECT_EQ(extra.lFallbackResponse, c.response) << c.payload;
  }
}

TEST(PayloadPacketTest, UnexpectedFailureGives30000AndSuccessKeepsTheError) {
  TQVPayLoadPacket p;
  QVClientTransInfo tx;
  // A null extra pointer for type 23 throws inside the layout, so the message combines kClassName,
  // the method name and the thrown text.
  EXPECT_EQ(p.BreakOutPacket(23, tx, "W", nullptr), 1);
  EXPECT_EQ(p.lErrorCode(), 30000);
  EXPECT_EQ(p.strErrorMessage(),
            "TQVPayloadPacket.BreakOutPacket() Failed - Object variable not set");
  // This checks the rule that a success clears nothing.
  EXPECT_EQ(p.BreakOutPacket(26, tx, "x"), 0);
  EXPECT_EQ(p.lErrorCode(), 30000) << "a success clears nothing";
}

TEST(PayloadPacketTest, NotifyConfirmRequest) {
  struct Case {
    int32_t response;
    const char* auth_code;
    const char* payload;
  };
  // Traced through the builder: " 12 " comes out as "12", an empty code still leaves the separator
  // ",", and a code holding a comma is quoted.
  const Case cases[] = {
      {1, "123456", "A,123456"},
      {3, " 12 ", "D,12"},
      {7, "", ","},
      {2, "a,b", "R,\"a,b\""},
  };
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo tx;
    tx.lResponseCode = static_cast<QVTRANSINFO_RESPONSECODE>(c.response);
    tx.strAuthCode = c.auth_code;
    std::string out;
    EXPECT_EQ(p.BuildPacket(25, tx, out), 0);
    EXPECT_EQ(out, c.payload);
    std::string direct;
    // A direct call must give the same payload as dispatching type 25.
    EXPECT_EQ(p.BuildTxNotifyConfirmRequest(tx, direct), 0);
    EXPECT_EQ(direct, c.payload);
  }
}

TEST(PayloadPacketTest, MembersReadTheCodeTables) {
  EXPECT_EQ(TQVPayLoadPacket::GetResponseCodeTypeID("U"), QVTRANSINFO_RC_UNCONFIRMED);
  EXPECT_EQ(TQVPayLoadPacket::GetAuthSourceTypeID(""), QVTRANSINFO_AS_DEVICEGENAUTH);
}

TEST(PayloadPacketTest, ReportFieldNames) {
  struct Case {
    int32_t field;
    const char* code;
    const char* words;
  };
  // A code that a column does not know, or a column outside 0 to 4, comes back unchanged: for
  // example, column 3 "6" gives "6".
  const Case cases[] = {
      {0, "A", "Sale"},
      {0, "Q", "Gratuity"},
      {0, "P", "Cancelled Pre-Auth Refund"},
      {0, "Z", "Cancelled Payment"},
      {0, "a", "a"},
      {1, "K", "Keyed"},
      {1, "C", "C"},
      {1, "N", "None"},
      {2, "C", "Continuous Authority"},
      {3, "3", "Stand-in Floor limit"},
      {3, "6", "6"},
      {4, "U", "Unconfirmed"},
      {4, "E", "E"},
      {4, "W", "W"},
      {5, "A", "A"},
      {-1, "A", "A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TQVPayLoadPacket::ConvertFieldIdToVerbose(c.field, c.code), c.words)
        << c.field << " " << c.code;
}

TEST(PayloadPacketTest, Cv2Masking) {
  // Up to four characters are masked one for one, and anything longer is always "*****", so the
  // true length is not revealed.
  const std::pair<const char*, const char*> cases[] = {{"", ""},           {"1", "*"},
                                                       {"123", "***"},     {"1234", "****"},
                                                       {"12345", "*****"}, {"123456", "*****"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TQVPayLoadPacket::ObscureCv2Value(in), out);
}

}  // namespace
}  // namespace qvclient
