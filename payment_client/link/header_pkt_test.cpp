/*
 * Tests the header's build and parse round trip, the packet-type code table, the lenient number
 * parsing, the protocol-version rule under injected and shared settings, how a failed parse leaves
 * the properties, and the header detection used while bytes arrive. Several tests inject a local
 * settings object and a fake offline source; one sets the process's shared configuration and
 * resets it at the end.
 */
#include "payment_client/link/header_pkt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/offline_mode.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

// An offline source whose answer a test can change between two builds of the same header.
struct FakeOffline : OfflineMode {
  bool offline = false;
  bool InOfflineMode() const override { return offline; }
};

// A build failure fails the test with the object's message, but the output is still returned for
// comparison.
std::string BuildHeader(TQVHeaderPkt& h) {
  std::string out;
  EXPECT_EQ(h.BuildPacket(out), 0) << h.strErrorMessage();
  return out;
}

TEST(HeaderPktTest, BuildsTheEightValuesEachFollowedByAComma) {
  QVClientParms parms;
  TQVHeaderPkt ping(&parms);
  ping.strProtocolVersion = "9.9";  // never written: the version rule decides
  ping.lPacketType = 16;
  ping.lAttempt = 1;
  // Type 16 encodes as P, and the zero length, zero error code and empty IDs each still end with a
  // comma.
  EXPECT_EQ(BuildHeader(ping), "4.5,0,P,Q,1,0,,,");

  TQVHeaderPkt error(&parms);
  error.lPacketType = 7;
  error.lPacketDirection = 1;
  error.lPayLoadLength = 5;
  error.lAttempt = 1;
  error.lPktErrorCode = 30073;
  error.strClientID = " C1 ";
  error.strMerchantID = "M,1";
  // The blanks around the client ID are dropped and the merchant ID holding a comma is quoted.
  EXPECT_EQ(BuildHeader(error), "4.5,5,E,P,1,30073,C1,\"M,1\",");
}

TEST(HeaderPktTest, BreaksOutAHeaderFollowedByItsPayload) {
  TQVHeaderPkt h;
  // The text after the eighth comma forms the ninth field and sets no property.
  ASSERT_EQ(h.BreakOutPacket("4.5,12,A,P,1,0,C1,M1,123456789012"), 0);
  EXPECT_EQ(h.strProtocolVersion, "4.5");
  EXPECT_EQ(h.lPayLoadLength, 12);
  EXPECT_EQ(h.lPacketType, 3);
  EXPECT_EQ(h.lPacketDirection, 1);
  EXPECT_EQ(h.lAttempt, 1);
  EXPECT_EQ(h.lPktErrorCode, 0);
  EXPECT_EQ(h.strClientID, "C1");
  EXPECT_EQ(h.strMerchantID, "M1");
}

TEST(HeaderPktTest, LenientFieldsReadAsZeroOrResponse) {
  struct Case {
    const char* header;
    int32_t length, type, direction, attempt, error;
    const char* why;
  } cases[] = {
      {"4.5,x,A,q,1,0,,,", 0, 3, 1, 1, 0, "bad length, lower-case direction is a response"},
      {"4.5,3,Z,Q,a,b,,,", 3, 0, 0, 0, 0, "unknown code, bad attempt and error code"},
      {"4.5,3,,,1,0,,,", 3, 0, 1, 1, 0, "empty code and direction"},
      {"4.5, 2.5 ,k,Q,1,-7,,,", 2, 24, 0, 1, -7, "blanks and half rounding to even"},
  };
  for (const auto& c : cases) {
    TQVHeaderPkt h;
    // A new object for each case, so a field left by an earlier case cannot pass for a parsed one.
    ASSERT_EQ(h.BreakOutPacket(c.header), 0) << c.why;
    EXPECT_EQ(h.lPayLoadLength, c.length) << c.why;
    EXPECT_EQ(h.lPacketType, c.type) << c.why;
    EXPECT_EQ(h.lPacketDirection, c.direction) << c.why;
    EXPECT_EQ(h.lAttempt, c.attempt) << c.why;
    EXPECT_EQ(h.lPktErrorCode, c.error) << c.why;
  }
}

TEST(HeaderPktTest, PacketTypeCodesBothWays) {
  // Every type with a code survives a build and a split, except 63, which
  // shares its code with 24 and reads back as 24.
  for (int32_t type = 1; type <= 68; ++type) {
    TQVHeaderPkt out;
    out.lPacketType = type;
    TQVHeaderPkt in;
    ASSERT_EQ(in.BreakOutPacket(BuildHeader(out)), 0) << type;
    // Types 15 and 37 build an empty code, and an empty code parses back as 0.
    const int32_t expected = type == 63 ? 24 : (type == 15 || type == 37) ? 0 : type;
    EXPECT_EQ(in.lPacketType, expected) << type;
  }
  struct Case {
    int32_t type;
    const char* code;
  } cases[] = {
      {55, "\xA3"}, {68, "FC"}, {62, "F"}, {2, "p"}, {16, "P"}, {24, "k"},
      {63, "k"},    {15, ""},   {37, ""},  {0, ""},  {69, ""},  {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TQVHeaderPkt::GetPacketTypeIDStr(c.type), c.code) << c.type;
}

// The PIN-pad branch is checked before the offline one, so type 57 over IP-to-serial gets 4.5 even
// while offline, and values 14 and -1 fall back to the first table entry.
TEST(HeaderPktTest, ProtocolVersionRule) {
  struct Case {
    QVPARMS_OPERATINGMODE mode;
    int32_t pin_pad_version;
    QVPARMS_E2EEMODE e2ee;
    bool offline;
    int32_t type;
    const char* version;
    const char* why;
  } cases[] = {
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, false, 31, "3.9",
       "PIN-pad type over TCP/IP"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, false, 68, "3.9",
       "last PIN-pad type"},
      {QVPARMS_OM_SERIALCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, false, 31, "4.5",
       "PIN-pad type over serial"},
      {QVPARMS_OM_IPTOSERIALCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, true, 57, "4.5",
       "IP-to-serial, even offline"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, false, 40, "4.5",
       "40 is not a PIN-pad type"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, false, 4, "4.5",
       "batch online"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_PRINTPANINOFFLINEMODE, false, 4, "3.9",
       "batch with E2EE 1"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE, false, 4,
       "3.9", "batch with E2EE 2"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE, false, 3,
       "4.5", "E2EE only for batch"},
      {QVPARMS_OM_SERIALCOMMS, PROTOCOLVER_39, QVPARMS_E2EE_DISABLED, true, 3, "3.9",
       "offline, any type"},
      {QVPARMS_OM_TCPIPCOMMS, PROTOCOLVER_46, QVPARMS_E2EE_DISABLED, false, 31, "4.6",
       "highest version"},
      {QVPARMS_OM_TCPIPCOMMS, 14, QVPARMS_E2EE_DISABLED, false, 31, "3.3",
       "version past the table"},
      {QVPARMS_OM_TCPIPCOMMS, -1, QVPARMS_E2EE_DISABLED, true, 3, "3.3", "negative version"},
  };
  // Each case gets its own settings and offline source; the version is the text before the first
  // comma.
  for (const auto& c : cases) {
    QVClientParms parms;
    parms.lOperatingMode = c.mode;
    parms.lTallomaxProtocolVersion = static_cast<PROTOCOL_VERSION>(c.pin_pad_version);
    parms.lE2EEMode = c.e2ee;
    FakeOffline offline;
    offline.offline = c.offline;
    TQVHeaderPkt h(&parms, &offline);
    h.lPacketType = c.type;
    const std::string header = BuildHeader(h);
    EXPECT_EQ(header.substr(0, header.find(',')), c.version) << c.why;
  }
}

// The same object gives two versions once the flag changes, so the settings and offline state are
// read on each build and not captured when the object is made.
TEST(HeaderPktTest, SettingsAreReadWhenTheHeaderIsBuilt) {
  QVClientParms parms;
  parms.lTallomaxProtocolVersion = PROTOCOLVER_41;
  FakeOffline offline;
  TQVHeaderPkt h(&parms, &offline);
  h.lPacketType = 3;
  EXPECT_EQ(BuildHeader(h).substr(0, 4), "4.5,");
  offline.offline = true;
  EXPECT_EQ(BuildHeader(h).substr(0, 4), "4.1,");
}

// Without injected settings or a shared configuration, the fallback new-configuration values
// decide, giving 3.3 for a PIN-pad type.
TEST(HeaderPktTest, WithoutSettingsTheSharedConfigurationDecides) {
  TQVHeaderPkt h;
  h.lPacketType = 31;
  EXPECT_EQ(BuildHeader(h).substr(0, 4), "3.3,");  // no shared configuration yet
  auto& shared = QVClient::State().oParms;
  shared = std::make_unique<QVClientParms>();
  shared->lTallomaxProtocolVersion = PROTOCOLVER_42;
  EXPECT_EQ(BuildHeader(h).substr(0, 4), "4.2,");
  shared->lOperatingMode = QVPARMS_OM_SERIALCOMMS;
  EXPECT_EQ(BuildHeader(h).substr(0, 4), "4.5,");
  // Resetting restores the empty shared state for later tests in the same process.
  shared.reset();
}

TEST(HeaderPktTest, BreakOutFailuresKeepTheProperties) {
  TQVHeaderPkt h;
  ASSERT_EQ(h.BreakOutPacket("4.5,1,A,Q,1,0,C1,M1,x"), 0);

  // Without its final comma the header splits into only eight fields.
  EXPECT_EQ(h.BreakOutPacket("4.5,0,P,Q,1,0,C9,M9"), 1);
  EXPECT_EQ(h.lErrorCode, 30017);
  EXPECT_EQ(h.strErrorMessage(), "Invalid number of field in Quorvane header packet - 8");

  // The payload's quoting is broken; the message names the header only, so a
  // card number in the payload never reaches the caller's error text.
  EXPECT_EQ(h.BreakOutPacket("4.5,24,A,Q,1,0,C9,M9,4111111111111111,\"open"), 1);
  EXPECT_EQ(h.lErrorCode, 30018);
  EXPECT_EQ(h.strErrorMessage(),
            "Error breaking out Quorvane header packet - 4.5,24,A,Q,1,0,C9,M9,");

  // The unclosed quote falls inside the header itself, so the text has fewer than eight commas and
  // appears whole in the message.
  EXPECT_EQ(h.BreakOutPacket("4.5,0,P,\"Q"), 1);
  EXPECT_EQ(h.strErrorMessage(), "Error breaking out Quorvane header packet - 4.5,0,P,\"Q");

  // None of the three failures disturbed the values of the first, successful parse.
  EXPECT_EQ(h.lPayLoadLength, 1);
  EXPECT_EQ(h.lPacketType, 3);
  EXPECT_EQ(h.strClientID, "C1");
}

TEST(HeaderPktTest, CheckForCSVHeaderWhileBytesArrive) {
  const std::string delay = "4.5,0,D,P,1,0,,,";
  std::string header = "untouched", payload = "untouched";
  int32_t length = -5;
  // Every proper prefix has fewer than eight commas, so each must return 1 and leave the outputs
  // unchanged.
  for (size_t n = 0; n < delay.size(); ++n) {
    ASSERT_EQ(TQVHeaderPkt::CheckForCSVHeader(delay.substr(0, n), header, payload, length), 1) << n;
    EXPECT_EQ(header, "untouched");
    EXPECT_EQ(length, -5);
  }
  EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader(delay, header, payload, length), 0);
  EXPECT_EQ(header, delay);
  EXPECT_EQ(payload, "");
  EXPECT_EQ(length, 0);

  // Commas in the payload do not matter: only the first eight end the header.
  EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader("4.5,3,A,P,1,0,C1,M1,a,b", header, payload, length), 0);
  EXPECT_EQ(header, "4.5,3,A,P,1,0,C1,M1,");
  EXPECT_EQ(payload, "a,b");
  EXPECT_EQ(length, 3);
}

TEST(HeaderPktTest, CheckForCSVHeaderCountsQuotedCommas) {
  std::string header, payload;
  int32_t length = 0;
  // The quoted comma counts toward the eight, so the header ends inside the client value and M1
  // falls into the payload, even though the quote-aware split reads "C,1" as one value.
  EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader("4.5,2,A,Q,1,0,\"C,1\",M1,xy", header, payload, length),
            0);
  EXPECT_EQ(header, "4.5,2,A,Q,1,0,\"C,1\",");
  EXPECT_EQ(payload, "M1,xy");
  EXPECT_EQ(length, 2);

  length = 9;
  // The unclosed quote makes the split fail with -1 after the header and payload were set, and the
  // length keeps its 9.
  EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader("4.5,0,D,P,1,0,\"ab,,", header, payload, length), -1);
  EXPECT_EQ(header, "4.5,0,D,P,1,0,\"ab,,");
  EXPECT_EQ(payload, "");
  EXPECT_EQ(length, 9);

  // One quoted value holding all eight commas has no second value.
  EXPECT_THROW(TQVHeaderPkt::CheckForCSVHeader("\"a,b,c,d,e,f,g,h,i\"", header, payload, length),
               common::RuntimeFailure);
}

}  // namespace
}  // namespace qvclient
