/*
 * Tests the confirmation packet against a transaction record whose 19 EMV values are all distinct,
 * so each value shows which field it landed in. The fixture points the packet at that record and
 * uses parms_ to set the protocol version that the PIN-pad form reads. Fields splits built text
 * back into a list. NumberedPayload builds packets in which, for example, position 16 holds "v16"
 * unless overridden. Changes lists the record members that differ between two records as
 * name=value, so an empty list means a call left the record untouched.
 */
#include "payment_client/offline/confirm_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/record/payload/payload_testing.h"

namespace qvclient {
namespace {

using testing::Changes;
using testing::Fields;
using testing::NumberedPayload;
using Names = std::vector<std::string>;

// The 19 EMV values a confirmation carries, each value distinct.
QVClientTransInfo EmvRecord() {
  QVClientTransInfo t;
  t.strEmvTransCryptogram = "AC01";
  t.strEmvTvr = "TVR";
  t.strEmvTsi = "TSI";
  t.strEmvIad = "IAD";
  t.strEmvCid = "CID";
  t.strEmvApplicationLabel = "LABEL";
  t.strEmvPreferredApplicationLabel = "PREF";
  t.strEmvAuc = "AUC";
  t.strEmvTerminalCapabilities = "CAPS";
  t.strEmvIacDenial = "DENIAL";
  t.strEmvIacOnline = "ONLINE";
  t.strEmvIacDefault = "DEFAULT";
  t.strEmvDfName = "DFNAME";
  t.strEmvCryptogramAmount = "1250";
  t.strEmvTerminalTransDate = "250203";
  t.strEmvUnpredictableNumber = "UN";
  t.strEmvAppVersion = "VER";
  t.strEmvAtc = "ATC";
  t.strEmvAip = "AIP";
  return t;
}

// Request positions 4 to 16, in kRequestEmv order.
const std::vector<std::string> kEmvFields = {"AC01",   "TVR",     "TSI",   "IAD",  "CID",
                                             "LABEL",  "PREF",    "AUC",   "CAPS", "DENIAL",
                                             "ONLINE", "DEFAULT", "DFNAME"};
// File-form positions 18 to 23, in kFileEmv order.
const std::vector<std::string> kFileEmvFields = {"1250", "250203", "UN", "VER", "ATC", "AIP"};

class ConfirmPacketTest : public ::testing::Test {
 protected:
  // Every form that carries EMV values, and every break-out, needs oTxInfo set.
  void SetUp() override {
    packet_.oTxInfo = &tx_;
    packet_.strClientID = "CL-1";
    packet_.lTransRefNo = 4321;
    packet_.lConfirmType = QVCONFIRMTRANS_CT_AUTHORISE;
    packet_.strAuthCode = "AB12";
  }
  // EXPECT rather than ASSERT, so a failed build is reported and the caller still gets the fields
  // of whatever out holds.
  std::vector<std::string> Built(bool file, bool ped) {
    std::string out;
    EXPECT_EQ(packet_.BuildRequestPacket(out, file, ped), 0) << packet_.strErrorMessage();
    return Fields(out);
  }

  // Each case of FieldCountsOfTheForms sets lTallomaxProtocolVersion through this, which decides
  // the PIN-pad form's length.
  testing::ScopedParms parms_;
  QVClientTransInfo tx_ = EmvRecord();
  TQvConfirmPacket packet_;
};

TEST_F(ConfirmPacketTest, ConfirmTypeLetters) {
  // Type 2 and the unlisted 5 and -1 are all written "C" through the fallback.
  const std::pair<int32_t, const char*> written[] = {{0, "A"}, {1, "D"}, {2, "C"},
                                                     {3, "H"}, {5, "C"}, {-1, "C"}};
  for (const auto& [type, letter] : written) {
    packet_.lConfirmType = type;
    EXPECT_EQ(Built(false, false)[2], letter) << type;
  }
  const std::pair<const char*, int32_t> read[] = {{"A", 0}, {"D", 1}, {"H", 3}, {"C", 2},
                                                  {"a", 2}, {"", 2},  {"X", 2}};
  for (const auto& [letter, type] : read)
    EXPECT_EQ(TQvConfirmPacket::ConfirmTypeFromLetter(letter), type) << letter;
}

TEST_F(ConfirmPacketTest, FieldCountsOfTheForms) {
  struct Case {
    bool file, ped;
    int32_t version;
    size_t fields;
    const char* why;
  };
  // The switch form stays at 19 fields whatever the version; only the PIN-pad form depends on it.
  const Case cases[] = {
      {false, false, PROTOCOLVER_46, 19, "switch form"},
      {false, true, PROTOCOLVER_43, 18, "PIN pad before 4.4"},
      {false, true, PROTOCOLVER_44, 19, "PIN pad from 4.4"},
      {true, false, PROTOCOLVER_33, 24, "file form"},
      {true, true, PROTOCOLVER_33, 24, "the file form is chosen first"},
  };
  for (const Case& c : cases) {
    parms_->lTallomaxProtocolVersion = static_cast<PROTOCOL_VERSION>(c.version);
    const std::vector<std::string> f = Built(c.file, c.ped);
    EXPECT_EQ(f.size(), c.fields) << c.why;
    // In the 19-field forms nothing writes position 18.
    if (c.fields == 19) {
      EXPECT_EQ(f[18], "") << c.why << ": a 19-field form ends empty";
    }
  }
}

TEST_F(ConfirmPacketTest, RequestForms) {
  // Sets the fuel flag so that position 17 holds "P" in the first build.
  packet_.bFuelTransaction = true;
  std::vector<std::string> f = Built(false, false);
  const std::vector<std::string> head = {"CL-1", "4321", "A", "AB12"};
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 4), head);
  EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.begin() + 17), kEmvFields);
  EXPECT_EQ(f[17], "P");

  // Read by the system's own PIN pad: the switch form leaves the EMV values
  // out, the file form keeps them all.
  packet_.bUsingMervascoReader = true;
  packet_.bFuelTransaction = false;
  f = Built(false, false);
  // Positions 4 to 18 of the 19-field switch form, 15 in all, stay empty.
  EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.end()), std::vector<std::string>(15, ""));
  f = Built(true, false);
  EXPECT_EQ(std::vector<std::string>(f.begin() + 4, f.begin() + 17), kEmvFields);
  // The fuel flag is now false, so position 17 is empty even in the file form.
  EXPECT_EQ(f[17], "");
  EXPECT_EQ(std::vector<std::string>(f.begin() + 18, f.end()), kFileEmvFields);
}

TEST_F(ConfirmPacketTest, FileFormReadsBackAndBuildsAgain) {
  // A comma and quotes inside values check that CSV quoting survives the round trip.
  packet_.strAuthCode = "A,\"1\"";
  packet_.strClientID = "CL,1";
  packet_.lConfirmType = TQvConfirmPacket::kPendingConfirmType;
  packet_.bFuelTransaction = true;
  std::string text;
  ASSERT_EQ(packet_.BuildRequestPacket(text, true, false), 0);

  QVClientTransInfo back;
  TQvConfirmPacket reader;
  reader.oTxInfo = &back;
  ASSERT_EQ(reader.BreakOutRequestPacket(text), 0) << reader.strErrorMessage();
  EXPECT_EQ(reader.strAuthCode, "A,\"1\"");
  EXPECT_EQ(reader.strClientID, "CL,1");
  EXPECT_EQ(reader.lTransRefNo, 4321);
  EXPECT_EQ(reader.lConfirmType, 3);
  EXPECT_TRUE(reader.bFuelTransaction);
  // No differences means all 19 EMV values were read back into the fresh record.
  EXPECT_EQ(Changes(tx_, back), Names{});
  std::string again;
  ASSERT_EQ(reader.BuildRequestPacket(again, true, false), 0);
  // Building from the read-back values gives the same text, so build, break-out and build again is
  // stable.
  EXPECT_EQ(again, text);
}

TEST_F(ConfirmPacketTest, RequestBreakOut) {
  // 17 fields: no fuel field, so the flag keeps its value.
  packet_.bFuelTransaction = true;
  // 17 fields with the reference "77" at position 1 and the letter "D" at position 2.
  ASSERT_EQ(packet_.BreakOutRequestPacket(NumberedPayload(17, {{1, "77"}, {2, "D"}})), 0);
  EXPECT_TRUE(packet_.bFuelTransaction);
  EXPECT_EQ(packet_.lTransRefNo, 77);
  EXPECT_EQ(packet_.lConfirmType, QVCONFIRMTRANS_CT_DECLINE);
  EXPECT_EQ(tx_.strEmvDfName, "v16");
  // Positions 18 to 23 are absent, so the file-only values keep their earlier contents.
  EXPECT_EQ(tx_.strEmvAip, "AIP") << "fields 19 to 24 absent";
  // 19 fields: an empty position 17 clears the fuel flag, and position 18 sets only
  // strEmvCryptogramAmount.
  ASSERT_EQ(packet_.BreakOutRequestPacket(NumberedPayload(19, {{1, "x"}, {17, ""}})), 0);
  EXPECT_FALSE(packet_.bFuelTransaction);
  EXPECT_EQ(packet_.lTransRefNo, 0) << "a reference that is not a number";
  EXPECT_EQ(tx_.strEmvCryptogramAmount, "v18");
  EXPECT_EQ(tx_.strEmvTerminalTransDate, "250203") << "field 20 absent";

  // Both failures below must leave the record and lTransRefNo, still 0 from the previous read,
  // unchanged.
  const QVClientTransInfo before = tx_;
  EXPECT_EQ(packet_.BreakOutRequestPacket(NumberedPayload(16)), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30178);
  EXPECT_EQ(packet_.strErrorMessage(), "Too few fields in Confirm Transaction request packet");
  // Empty text fails at the split with 30177, not at the count check.
  EXPECT_EQ(packet_.BreakOutRequestPacket(""), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30177);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Confirm transaction request packet");
  EXPECT_EQ(Changes(before, tx_), Names{});
  EXPECT_EQ(packet_.lTransRefNo, 0);
}

TEST_F(ConfirmPacketTest, ResponseBreakOut) {
  tx_.strRefTelNo = "old";
  tx_.strMessage = "old";
  QVClientTransInfo before = tx_;
  ASSERT_EQ(packet_.BreakOutResponsePacket("O,,"), 0);
  // "O,," has exactly 3 fields: the two empty text fields overwrite "old", and lAuthSource takes
  // the value set from "O".
  EXPECT_EQ(Changes(before, tx_), (Names{"strMessage=", "strRefTelNo=", "lAuthSource=2"}));
  ASSERT_EQ(packet_.BreakOutResponsePacket("N,0800,Call"), 0);
  EXPECT_EQ(tx_.lAuthSource, QVTRANSINFO_AS_DEVICEGENAUTH);
  // Lower-case "o" is not online.
  ASSERT_EQ(packet_.BreakOutResponsePacket("o,,"), 0);
  EXPECT_EQ(tx_.lAuthSource, QVTRANSINFO_AS_DEVICEGENAUTH) << "only \"O\" is online";

  before = tx_;
  // 18 fields: positions 3 to 16 fill the 14 EMV values, and position 17 is ignored.
  ASSERT_EQ(packet_.BreakOutResponsePacket(NumberedPayload(18, {{0, "O"}})), 0);
  EXPECT_EQ(
      Changes(before, tx_),
      (Names{"strMessage=v2", "strRefTelNo=v1", "lAuthSource=2", "strEmvCryptogramAmount=v3",
             "strEmvTerminalTransDate=v4", "strEmvAip=v16", "strEmvAtc=v15",
             "strEmvUnpredictableNumber=v11", "strEmvIad=v13", "strEmvAuc=v5", "strEmvCid=v12",
             "strEmvAppVersion=v14", "strEmvTerminalCapabilities=v6", "strEmvIacDenial=v7",
             "strEmvIacOnline=v8", "strEmvIacDefault=v9", "strEmvDfName=v10"}));

  before = tx_;
  // Each count is neither exactly 3 nor at least 17.
  for (size_t count : {2u, 4u, 10u, 16u}) {
    EXPECT_EQ(packet_.BreakOutResponsePacket(NumberedPayload(count, {{0, "O"}})), 1) << count;
    EXPECT_EQ(packet_.lErrorCode(), 30165);
    EXPECT_EQ(packet_.strErrorMessage(), "Too few fields in Confirm Transaction response packet");
  }
  // An unclosed quote makes the split fail, giving 30164.
  EXPECT_EQ(packet_.BreakOutResponsePacket("\"open"), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30164);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Confirm Transaction response packet");
  EXPECT_EQ(Changes(before, tx_), Names{});
}

TEST_F(ConfirmPacketTest, UnexpectedFailuresKeepTheirOwnTexts) {
  // With no record, each method fails through Run with its own prefix followed by Record's text.
  packet_.oTxInfo = nullptr;
  std::string out;
  EXPECT_EQ(packet_.BuildRequestPacket(out, true, false), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30000);
  EXPECT_EQ(packet_.strErrorMessage(),
            "TQVConfirmPacket.BuildRequestPacket() failed - Object variable not set");
  EXPECT_EQ(packet_.BreakOutRequestPacket(NumberedPayload(17)), 1);
  EXPECT_EQ(packet_.strErrorMessage(),
            "TQVConfirmPacket.BreakoutRequestPacket() failed - Object variable not set");
  EXPECT_EQ(packet_.BreakOutResponsePacket("O,,"), 1);
  EXPECT_EQ(packet_.strErrorMessage(),
            "QVConfirmPacket.BreakOutResponsePacket() Failed - Object variable not set");
  // The switch form of a card read by the system's own PIN pad needs no record.
  packet_.bUsingMervascoReader = true;
  // The switch form of a card read by the system's own PIN pad never calls Record, giving four
  // head fields followed by 15 empty ones.
  EXPECT_EQ(packet_.BuildRequestPacket(out, false, false), 0);
  EXPECT_EQ(out, "CL-1,4321,A,AB12,,,,,,,,,,,,,,,");
}

}  // namespace
}  // namespace qvclient
