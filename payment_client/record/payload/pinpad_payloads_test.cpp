/*
 * Tests the PIN-pad payloads through TQVPayLoadPacket's BuildPacket and BreakOutPacket, choosing
 * each payload by its type number. The fixture installs a fresh configuration for each test, so
 * the protocol version can be set per case. Each test builds or parses against one record and one
 * extra-data object, and checks four things: the exact request text, how many fields each protocol
 * version builds or accepts, which record properties a parse changes (using the `Changes` diff),
 * and the error code and message of each failure. A refused payload must leave the record, and any
 * output string, as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "tests/support/local_time.h"

namespace qvclient {
namespace {

using testing::Changes;
using testing::Fields;
using testing::NumberedPayload;
using Names = std::vector<std::string>;

// Payload types of the PIN-pad dialogue.
constexpr int32_t kOpenCard = 8, kOpenCardAnswer = 9, kAddAmount = 10, kAddAmountAnswer = 11,
                  kPreOnline = 12, kPreOnlineAnswer = 13, kAuthResponse = 14, kPinBypass = 16,
                  kCloseCard = 17, kCloseCardAnswer = 18;

// The fixture's Build and Parse always pass the address of `extra_`; a test that needs a null
// extra pointer calls `packet_` directly.
class PinPadPayloadTest : public ::testing::Test {
 protected:
  // The version is written into the shared configuration, which the payload code reads again at
  // each call, so a change here affects the next Build or Parse.
  void Version(int32_t version) {
    parms_->lTallomaxProtocolVersion = static_cast<PROTOCOL_VERSION>(version);
  }
  // `out` is written only on success: a build that fails inside the guard leaves the caller's
  // string as it was.
  int32_t Build(int32_t type, std::string& out) {
    return packet_.BuildPacket(type, tx_, out, &extra_);
  }
  // Parses write straight into `tx_` and `extra_`, so a test that loops over cases resets them
  // itself.
  int32_t Parse(int32_t type, const std::string& payload) {
    return packet_.BreakOutPacket(type, tx_, payload, &extra_);
  }
  // A keyed sale of 10.00 GBP.
  void KeyedSale() {
    tx_.lDataEntry = QVTRANSINFO_DE_KEYED;
    tx_.lTransactionType = QVTRANSINFO_TT_SALE;
    tx_.strSaleAmount = "1000";
    tx_.strCashAmount = "0";
    tx_.strISOCode = "GBP";
    tx_.lCurrencyExponent = 2;
    tx_.lForceOnline = QVTRANSINFO_FO_DONTFORCE;
    // The numeric currency code travels in the extra data, not in the record, and open card and
    // add amount both copy it into their field 4 and field 8.
    extra_.strIsoCurrCodeNumeric = "826";
    extra_.lCardReaderIndex = 0;
  }

  // Declared first, so the fresh configuration exists before `packet_` is built and is put back
  // only after every other member has been destroyed.
  testing::ScopedParms parms_;
  TQVPayLoadPacket packet_;
  QVClientTransInfo tx_;
  TQVExtraPacketData extra_;
};

// Requests are checked by counting the fields actually built. Pre-online answers are checked from
// both sides: one field short must be refused and the exact minimum must be accepted.
TEST_F(PinPadPayloadTest, FieldCountsFollowTheProtocolVersion) {
  struct Case {
    int32_t type;
    int32_t version;
    size_t fields;
    const char* why;
  };
  // Requests: the number of fields built, a trailing comma where the last is
  // empty. Pre-online answers: the fewest fields accepted.
  const Case cases[] = {
      {kOpenCard, PROTOCOLVER_39, 7, "open card before 4.0 has no force-online field"},
      {kOpenCard, PROTOCOLVER_45, 8, "open card with force-online"},
      {kOpenCard, PROTOCOLVER_46, 9, "open card 4.6 ends with an empty field"},
      {kAddAmount, PROTOCOLVER_45, 11, "add amount"},
      {kAddAmount, PROTOCOLVER_46, 12, "add amount 4.6 ends with an empty field"},
      {kCloseCard, PROTOCOLVER_45, 3, "close card"},
      {kCloseCard, PROTOCOLVER_46, 4, "close card 4.6 carries the fuel results"},
      {kPreOnlineAnswer, PROTOCOLVER_33, 17, "pre-online 3.3"},
      {kPreOnlineAnswer, PROTOCOLVER_38, 18, "pre-online 3.8 adds the offline spend"},
      {kPreOnlineAnswer, PROTOCOLVER_39, 17, "pre-online 3.9"},
      {kPreOnlineAnswer, PROTOCOLVER_45, 22, "pre-online 4.5"},
      {kPreOnlineAnswer, PROTOCOLVER_46, 23, "pre-online 4.6"},
  };
  // `Version` changes the configuration in place, and the record and extra data stay the same
  // across the cases.
  for (const Case& c : cases) {
    Version(c.version);
    if (c.type == kPreOnlineAnswer) {
      // Example: for 4.5 the minimum is 22, so a numbered payload of 21 fields fails with 30104
      // and one of 22 parses.
      EXPECT_EQ(Parse(c.type, NumberedPayload(c.fields - 1, {})), 1) << c.why;
      EXPECT_EQ(packet_.lErrorCode(), 30104) << c.why;
      EXPECT_EQ(packet_.strErrorMessage(),
                "Invalid number of fields in Tallomax pre-online response packet");
      EXPECT_EQ(Parse(c.type, NumberedPayload(c.fields, {})), 0) << c.why;
      continue;
    }
    std::string out;
    // Streaming the error message makes a build that fails unexpectedly show why.
    ASSERT_EQ(Build(c.type, out), 0) << c.why << ": " << packet_.strErrorMessage();
    EXPECT_EQ(Fields(out).size(), c.fields) << c.why << ": " << out;
    // Each 4.6 request here ends with a field that is left empty (open card's ninth, add amount's
    // twelfth, close card's fuel results from a default record), so the built text ends in a
    // comma.
    if (c.version == PROTOCOLVER_46) {
      EXPECT_EQ(out.back(), ',') << c.why << ": " << out;
    }
  }
}

TEST_F(PinPadPayloadTest, KeyedSaleRequestsAsThePinPadExpectsThem) {
  Version(PROTOCOLVER_45);
  KeyedSale();
  // The fixed clock makes the add-amount date and time field predictable: it appears below as
  // "20250203090507".
  const testsupport::FixedLocalTime at(1738573507);  // 3 February 2025 09:05:07

  std::string open_card, add_amount;
  ASSERT_EQ(Build(kOpenCard, open_card), 0);
  // Version 4.5 gives the eighth field, "N" for do-not-force. The amount is the total of sale,
  // cash and gratuity.
  EXPECT_EQ(open_card, "0,K,A,GBP,826,2,1000,N");
  ASSERT_EQ(Build(kAddAmount, add_amount), 0);
  // The gratuity is empty in KeyedSale, which leaves field 6 empty. The last field is the local
  // date and time from the fixed clock.
  EXPECT_EQ(add_amount, "0,K,N,A,1000,0,,GBP,826,2,20250203090507");
}

TEST_F(PinPadPayloadTest, OpenCardAmountIsTheTotal) {
  Version(PROTOCOLVER_39);
  KeyedSale();
  struct Case {
    const char *sale, *cash, *gratuity, *total;
  };
  // Text that is not a number counts 0 ("abc" gives 500 + 20 = 520). In the last case, 2147483647
  // - 1 + 1 comes back to the 32-bit maximum.
  for (const Case& c : {Case{"1000", "500", "", "1500"}, Case{"abc", "500", "20", "520"},
                        Case{"2147483647", "-1", "1", "2147483647"}}) {
    tx_.strSaleAmount = c.sale;
    tx_.strCashAmount = c.cash;
    tx_.strGratuity = c.gratuity;
    std::string out;
    ASSERT_EQ(Build(kOpenCard, out), 0);
    EXPECT_EQ(Fields(out)[6], c.total) << c.sale << "+" << c.cash << "+" << c.gratuity;
  }
  // The sum overflows 32 bits on the way.
  tx_.strSaleAmount = "2147483647";
  // 2147483647 + 1 passes the 32-bit maximum before the -5 could bring it back, so the build fails
  // even though the final total would fit.
  tx_.strCashAmount = "1";
  tx_.strGratuity = "-5";
  std::string out = "kept";
  // The overflow is thrown inside the guard, which turns it into result 1, code 30000 and the
  // message below.
  EXPECT_EQ(Build(kOpenCard, out), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30000);
  EXPECT_EQ(packet_.strErrorMessage(),
            "TQVPayloadPacket.BuildTxOpenCardRequest() Failed - Overflow");
  // The output keeps its old text because the join step is never reached.
  EXPECT_EQ(out, "kept");
}

TEST_F(PinPadPayloadTest, OpenCardResponse) {
  tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
  const QVClientTransInfo before = tx_;
  // Six fields is one short of the seven that open card requires.
  EXPECT_EQ(Parse(kOpenCardAnswer, "C,4111,;4111=,A0001,VISA,Visa Debit"), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30098);
  EXPECT_EQ(packet_.strErrorMessage(),
            "Invalid number of fields in Tallomax open card response packet");
  // An unterminated quote fails at the break-out step, which has its own code (30097), distinct
  // from the field-count code.
  EXPECT_EQ(Parse(kOpenCardAnswer, "C,\"4111"), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30097);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Tallomax open card response packet");
  EXPECT_EQ(Changes(before, tx_), Names{}) << "a refused response changes nothing";

  // An eighth field is accepted and ignored. An empty first field leaves the entry method alone.
  ASSERT_EQ(Parse(kOpenCardAnswer, ",4111,;4111=,A0001,VISA,Visa Debit,F,extra"), 0);
  EXPECT_EQ(tx_.lDataEntry, QVTRANSINFO_DE_SWIPED) << "an empty entry field keeps the value";
  EXPECT_EQ(Changes(before, tx_),
            (Names{"lForceOnline=1", "strPAN=4111",
                   "strTrack2Data=;4111=", "strEmvApplicationIdentifier=A0001",
                   "strEmvApplicationLabel=VISA", "strEmvPreferredApplicationLabel=Visa Debit"}));
  // Seven fields, all empty after the PAN. An empty force-online field gives the decide value, and
  // "C" gives tapped.
  ASSERT_EQ(Parse(kOpenCardAnswer, "C,4111,,,,,"), 0);
  EXPECT_EQ(tx_.lDataEntry, QVTRANSINFO_DE_TAPPED);
  EXPECT_EQ(tx_.lForceOnline, QVTRANSINFO_FO_QVDECIDE);
}

TEST_F(PinPadPayloadTest, AddAmountResponse) {
  // Only a response of exactly 15 fields carries the numeric currency code.
  for (size_t count : {14u, 15u, 16u}) {
    // Both objects are reset on each pass, so every count starts from the same values.
    extra_ = {};
    extra_.strIsoCurrCodeNumeric = "826";
    extra_.lTrueDataEntry = QVTRANSINFO_DE_SWIPED;
    tx_ = {};
    tx_.lDataEntry = QVTRANSINFO_DE_SWIPED;
    const QVClientTransInfo before = tx_;
    // Field 0 "D" sets the record's entry method and the empty field 1 keeps the true entry
    // method. Field 13 matters only when the count is exactly 15.
    ASSERT_EQ(Parse(kAddAmountAnswer, NumberedPayload(count, {{0, "D"}, {1, ""}, {13, "978"}})), 0);
    // With 14 or 16 fields, field 13 is ignored and the code keeps "826".
    EXPECT_EQ(extra_.strIsoCurrCodeNumeric, count == 15 ? "978" : "826") << count;
    EXPECT_EQ(extra_.lTrueDataEntry, QVTRANSINFO_DE_SWIPED) << "empty true entry kept";
    EXPECT_EQ(Changes(before, tx_),
              (Names{"lDataEntry=2", "strPAN=v2", "strTrack2Data=v3", "strExpiryDate=v10",
                     "strEmvApplicationIdentifier=v4", "strEmvApplicationLabel=v5",
                     "strEmvPreferredApplicationLabel=v6", "strCardHolderName=v7",
                     "strEmvPanSequenceNo=v8"}))
        << "a label in field 6 gives force-online 0, which the record held";
  }
  // Here the true entry method comes from field 1 while the empty field 0 keeps the record's. "N"
  // in field 6 is a real force-online letter.
  ASSERT_EQ(Parse(kAddAmountAnswer, NumberedPayload(14, {{0, ""}, {1, "D"}, {6, "N"}})), 0);
  EXPECT_EQ(extra_.lTrueDataEntry, QVTRANSINFO_DE_DIPPED);
  EXPECT_EQ(tx_.lForceOnline, QVTRANSINFO_FO_DONTFORCE) << "a force-online letter in field 6";

  const QVClientTransInfo before = tx_;
  // Thirteen fields is below the minimum of 14.
  EXPECT_EQ(Parse(kAddAmountAnswer, NumberedPayload(13, {})), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30101);
  EXPECT_EQ(packet_.strErrorMessage(),
            "Invalid number of fields in Tallomax add amount response packet");
  // An empty payload is refused at the break-out step (30100), not by the field count.
  EXPECT_EQ(Parse(kAddAmountAnswer, ""), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30100);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Tallomax add amount response packet");
  EXPECT_EQ(Changes(before, tx_), Names{});
}

TEST_F(PinPadPayloadTest, PreOnlineRequest) {
  extra_.lCardReaderIndex = 1;
  extra_.lFloorLimit = 5000;
  // The expected text assumes the three refund types have the values 6, 8 and 9. Every other value
  // from 0 to 10 asks for the non-refund cryptogram, "1".
  for (int32_t type = 0; type <= 10; ++type) {
    tx_.lTransactionType = static_cast<QVTRANSINFO_TRANSTYPES>(type);
    std::string out;
    ASSERT_EQ(Build(kPreOnline, out), 0);
    // The card reader index and floor limit go out as given, and only the last field depends on
    // the type.
    const bool refund = type == 6 || type == 8 || type == 9;
    EXPECT_EQ(out, refund ? "1,5000,0" : "1,5000,1") << type;
  }
}

TEST_F(PinPadPayloadTest, PreOnlineResponse) {
  Version(PROTOCOLVER_46);
  // There are 24 fields where 4.6 needs 23: the extra field is accepted and ignored. Field 15's
  // last byte, 02, is not the failure value 01.
  const std::string full = NumberedPayload(
      24,
      {{0, "S"}, {1, "F"}, {2, "A"}, {15, "1F0302"}, {16, "C"}, {17, ";4111=2512"}, {22, "TI"}});
  const QVClientTransInfo before = tx_;
  // The expected names are in interface order, which is why they do not follow the field order.
  ASSERT_EQ(Parse(kPreOnlineAnswer, full), 0);
  // Verification 3 from field 0: the CVM result byte 02 is not a failure.
  EXPECT_EQ(Changes(before, tx_), (Names{"lDataEntry=3",
                                         "lForceOnline=1",
                                         "strTrack2Data=;4111=2512",
                                         "lResponseCode=1",
                                         "strEmvApplicationIdentifier=v11",
                                         "strEmvTransCryptogram=v4",
                                         "lCustomerVerification=3",
                                         "strEmvTvr=v8",
                                         "strEmvCryptogramTransType=v9",
                                         "strEmvAip=v5",
                                         "strEmvAtc=v6",
                                         "strEmvUnpredictableNumber=v7",
                                         "strEmvIad=v10",
                                         "strEmvCid=v14",
                                         "strEmvCvmr=1F0302",
                                         "strEmvAppVersion=v13",
                                         "strEmvTerminalCapabilities=v19",
                                         "strEmvDfName=v12",
                                         "strEmvTerminalType=v3",
                                         "strAvailableOfflineSpend=v18",
                                         "strEmvFormFactor=v20",
                                         "strEmvCustExclusiveData=v21",
                                         "strEmvTransactionInfo=TI"}));

  // A failed cardholder verification overrides field 0.
  ASSERT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(23, {{0, "S"}, {15, "1F0301"}})), 0);
  // "1F0301" has six characters ending in 01, so field 0's "S" is overridden.
  EXPECT_EQ(tx_.lCustomerVerification, QVTRANSINFO_CV_NONE);
  // Seven characters fail the length check, so field 0's "D" decides even though characters 5 and
  // 6 are "01".
  ASSERT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(23, {{0, "D"}, {15, "1F03010"}})), 0);
  EXPECT_EQ(tx_.lCustomerVerification, QVTRANSINFO_CV_CARDHOLDERDEVICE) << "not 6 characters";

  // 4.5 with 22 fields: field 22 is not there and not read.
  Version(PROTOCOLVER_45);
  tx_ = {};
  // 22 fields meets the 4.5 minimum. Field 22 does not exist, so the transaction info stays empty.
  ASSERT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(22, {})), 0);
  EXPECT_EQ(tx_.strEmvTransactionInfo, "");
  EXPECT_EQ(tx_.strEmvCustExclusiveData, "v21");

  // A 4.4 response of 17 fields: fields 17 and 18 keep the record's values.
  Version(PROTOCOLVER_44);
  tx_.strTrack2Data = "kept track";
  tx_.strAvailableOfflineSpend = "kept spend";
  // 4.4 needs only 17 fields. The empty field 16 keeps the entry method, and fields 17 and 18 are
  // absent, so the record keeps both values.
  ASSERT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(17, {{16, ""}})), 0);
  EXPECT_EQ(tx_.strTrack2Data, "kept track");
  EXPECT_EQ(tx_.strAvailableOfflineSpend, "kept spend");
  EXPECT_EQ(tx_.strEmvCvmr, "v15");
  // A version before 3.8 does not read the offline spend.
  Version(PROTOCOLVER_37);
  // With 19 fields, 3.7 reads field 17, but field 18 is skipped by the version check, not by its
  // absence.
  ASSERT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(19, {})), 0);
  EXPECT_EQ(tx_.strTrack2Data, "v17");
  EXPECT_EQ(tx_.strAvailableOfflineSpend, "kept spend");

  // An unterminated quote fails at the break-out step (30103), before the field count is checked.
  EXPECT_EQ(Parse(kPreOnlineAnswer, "\"open"), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30103);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Tallomax pre-online response packet");
}

TEST_F(PinPadPayloadTest, CloseCardRequest) {
  extra_.lCardReaderIndex = 2;
  tx_.lResponseCode = QVTRANSINFO_RC_DECLINED;
  tx_.lAuthSource = QVTRANSINFO_AS_STANDINDEVGEN;
  tx_.strFuelValidationResults = "OK1";
  std::string out;
  // The fuel results exist only from 4.6, so 4.5 builds three fields and leaves them out.
  Version(PROTOCOLVER_45);
  ASSERT_EQ(Build(kCloseCard, out), 0);
  // The declined response code and the auth source go out as their code-table letters and numbers.
  EXPECT_EQ(out, "2,D,3");
  Version(PROTOCOLVER_46);
  ASSERT_EQ(Build(kCloseCard, out), 0);
  EXPECT_EQ(out, "2,D,3,OK1");
  tx_.lResponseCode = QVTRANSINFO_RC_NONE;
  tx_.lAuthSource = QVTRANSINFO_AS_NONE;
  tx_.strFuelValidationResults.clear();
  ASSERT_EQ(Build(kCloseCard, out), 0);
  // A none response code gives an empty field, and the empty fuel results leave a trailing comma.
  EXPECT_EQ(out, "2,,6,");
}

TEST_F(PinPadPayloadTest, CloseCardResponse) {
  // 27 fields, one more than the minimum, is accepted. Field 23 "U", field 24 "S" and field 25
  // give the force-online, entry and track values checked below.
  const std::string response =
      NumberedPayload(27, {{0, "A"}, {23, "U"}, {24, "S"}, {25, ";4111=25"}});
  struct Case {
    int32_t data_entry;
    int32_t true_data_entry;
    int32_t type;
    bool read;
    const char* why;
  };
  // The first four cases are the two skip rules in the code, and the last two show that each rule
  // needs both of its conditions.
  const Case cases[] = {
      {QVTRANSINFO_DE_DIPPED, 0, QVTRANSINFO_TT_REFUND, false, "chip refund"},
      {QVTRANSINFO_DE_DIPPED, 0, QVTRANSINFO_TT_PREAUTHREFUND, false, "chip pre-auth refund"},
      {QVTRANSINFO_DE_DIPPED, 0, QVTRANSINFO_TT_FINALREFUND, false, "chip final refund"},
      {QVTRANSINFO_DE_SWIPED, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_TT_SALE, false,
       "chip card read from its stripe"},
      {QVTRANSINFO_DE_DIPPED, 0, QVTRANSINFO_TT_SALE, true, "chip sale"},
      {QVTRANSINFO_DE_SWIPED, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_REFUND, true, "stripe refund"},
  };
  for (const Case& c : cases) {
    tx_ = {};
    tx_.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(c.data_entry);
    tx_.lTransactionType = static_cast<QVTRANSINFO_TRANSTYPES>(c.type);
    // A true entry method of 0 matches neither dipped nor swiped, so the chip-read-as-stripe rule
    // cannot apply.
    extra_.lTrueDataEntry = c.true_data_entry;
    const QVClientTransInfo before = tx_;
    ASSERT_EQ(Parse(kCloseCardAnswer, response), 0) << c.why;
    const Names changed = Changes(before, tx_);
    // A skipped response still returns 0, and the record is left exactly as it was.
    if (!c.read) {
      EXPECT_EQ(changed, Names{}) << c.why;
      continue;
    }
    Names expected = {"lForceOnline=6",
                      "strTrack2Data=;4111=25",
                      "lResponseCode=1",
                      "strEmvApplicationIdentifier=v14",
                      "strEmvTransCryptogram=v5",
                      "strEmvTvr=v9",
                      "strEmvResponseCode=v1",
                      "strEmvCryptogramAmount=v2",
                      "strEmvCryptogramTransType=v3",
                      "strEmvTerminalTransDate=v4",
                      "strEmvAip=v6",
                      "strEmvAtc=v7",
                      "strEmvUnpredictableNumber=v8",
                      "strEmvIad=v10",
                      "strEmvAuc=v11",
                      "strEmvCid=v12",
                      "strEmvCvmr=v13",
                      "strEmvAppVersion=v16",
                      "strEmvTerminalCapabilities=v19",
                      "strEmvIacDenial=v20",
                      "strEmvIacOnline=v21",
                      "strEmvIacDefault=v22",
                      "strEmvDfName=v15",
                      "strEmvTsi=v17",
                      "strEmvTerminalType=v18"};
    // Field 24 ("S") sets the entry method; a swiped record already held it.
    if (c.data_entry != QVTRANSINFO_DE_SWIPED) expected.insert(expected.begin(), "lDataEntry=1");
    EXPECT_EQ(changed, expected) << c.why;
  }
  // `tx_` still holds the last case's parsed values, so the refusals below are checked against a
  // fully filled record.
  const QVClientTransInfo before = tx_;
  // 25 fields is one short of close card's 26.
  EXPECT_EQ(Parse(kCloseCardAnswer, NumberedPayload(25, {})), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30107);
  EXPECT_EQ(packet_.strErrorMessage(),
            "Invalid number of fields in Tallomax close card response packet");
  // An empty payload fails at the break-out step with 30106.
  EXPECT_EQ(Parse(kCloseCardAnswer, ""), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30106);
  EXPECT_EQ(packet_.strErrorMessage(), "Error breaking out Tallomax close card response packet");
  EXPECT_EQ(Changes(before, tx_), Names{});
}

TEST_F(PinPadPayloadTest, PinBypassAnswerAndTheAuthorisationResponseThatBuildsNothing) {
  std::string out;
  extra_.bAllowPinBypass = false;
  ASSERT_EQ(Build(kPinBypass, out), 0);
  EXPECT_EQ(out, "D");
  EXPECT_EQ(tx_.lResponseCode, QVTRANSINFO_RC_DECLINED);
  extra_.bAllowPinBypass = true;
  ASSERT_EQ(Build(kPinBypass, out), 0);
  EXPECT_EQ(out, "A");
  EXPECT_EQ(tx_.lResponseCode, QVTRANSINFO_RC_AUTHORISED);

  out = "as passed";
  EXPECT_EQ(Build(kAuthResponse, out), 0);
  EXPECT_EQ(out, "as passed");
}

TEST_F(PinPadPayloadTest, MissingExtraDataOrConfigurationIsAnUnexpectedFailure) {
  struct Case {
    int32_t type;
    bool build;
    const char* text;
  };
  const Case cases[] = {
      {kOpenCard, true,
       "TQVPayloadPacket.BuildTxOpenCardRequest() Failed - Object variable not set"},
      {kAddAmountAnswer, false,
       "TQVPayloadPacket.BreakOutTxAddAmountResponse() Failed - Object variable not set"},
      {kPinBypass, true,
       "TQVPayloadPacket.BuildTxPinBypassResponse() Failed - Object variable not set"},
      {kCloseCardAnswer, false,
       "TQVPayloadPacket.BreakOutTxCloseCardResponse() Failed - Object variable not set"},
  };
  for (const Case& c : cases) {
    // For both break-out cases the extra-data check comes before the split, so the 30-field
    // payload never gets parsed.
    std::string out;
    const int32_t result =
        c.build ? packet_.BuildPacket(c.type, tx_, out, nullptr)
                : packet_.BreakOutPacket(c.type, tx_, NumberedPayload(30, {}), nullptr);
    EXPECT_EQ(result, 1) << c.type;
    EXPECT_EQ(packet_.lErrorCode(), 30000);
    EXPECT_EQ(packet_.strErrorMessage(), c.text);
  }
  // The pre-online parse has no extra data to check, so the missing configuration is what fails.
  // ScopedParms still restores the earlier configuration when the fixture ends.
  QVClient::State().oParms.reset();
  EXPECT_EQ(Parse(kPreOnlineAnswer, NumberedPayload(23, {})), 1);
  EXPECT_EQ(packet_.strErrorMessage(),
            "TQVPayloadPacket.BreakOutTxPreOnlineResponse() Failed - Object variable not set");
}

// The fallback request: the clearing form, the query form, and a total that
// does not fit 32 bits.
TEST_F(PinPadPayloadTest, FallbackRequest) {
  // The fallback request has no named constant in this file's list of types.
  constexpr int32_t kFallback = 22;
  KeyedSale();
  tx_.strCashAmount = "250";
  tx_.strGratuity = "x";
  tx_.strTrack2Data = "4444333322221111=2512";
  extra_.strPacketType = "C";
  std::string out;
  ASSERT_EQ(Build(kFallback, out), 0);
  // 1000 + 250 + 0 = 1250, and the sale type goes out as "A" with no regard to cancellation. Field
  // 4 is the extra data's packet type.
  EXPECT_EQ(out, "0,1250,A,4444333322221111=2512,C") << "text that is not a number counts 0";
  // The reader index is written with std::to_string, so a negative index goes out as "-1".
  extra_.lCardReaderIndex = -1;
  extra_.bClearFallback = true;
  ASSERT_EQ(Build(kFallback, out), 0);
  // The clearing form fills only the index and the "W" mark, leaving fields 1 to 3 empty.
  EXPECT_EQ(out, "-1,,,,W");

  extra_.bClearFallback = false;
  // 2147483000 + 1000 + 0 = 2147484000 passes the 32-bit maximum. The sum is taken in 64 bits, so
  // the range check catches it.
  tx_.strSaleAmount = "2147483000";
  tx_.strCashAmount = "1000";
  out = "untouched";
  EXPECT_EQ(Build(kFallback, out), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30000);
  EXPECT_EQ(packet_.strErrorMessage(),
            "TQVPayloadPacket.BuildTxFallbackRequest() Failed - Overflow");
  EXPECT_EQ(out, "untouched");
  // A null extra pointer fails before any field is built.
  EXPECT_EQ(packet_.BuildPacket(kFallback, tx_, out, nullptr), 1);
  EXPECT_EQ(packet_.lErrorCode(), 30000);
}

}  // namespace
}  // namespace qvclient
