/*
 * Runs TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket over whole packets, each built from
 * eight header values and a comma-separated payload. Every masking rule is checked both bare and
 * framed. The tests also show that direction chooses the fields, that keep-alive and
 * connection-check packets stay byte for byte, and that packets which cannot be masked become a
 * not-logged marker. Packets without rules come back with trimmed fields. Finally, a real log file
 * written through PayloadPacketLogMasker is searched for the secrets.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "payment_client/record/payload/payload_packet.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

// Passed as Packet's `request` flag, which writes "Q" or "P" as the fourth header value.
constexpr bool kRequest = true;
constexpr bool kResponse = false;

// The header keeps the length of the payload as it was sent.
std::string Packet(int32_t type, bool request, const std::string& payload, size_t length) {
  return "4.5," + std::to_string(length) + "," + TQVHeaderPkt::GetPacketTypeIDStr(type) + "," +
         (request ? "Q" : "P") + ",1,0,CL01,ME01," + payload;
}

std::string Packet(int32_t type, bool request, const std::string& payload) {
  return Packet(type, request, payload, payload.size());
}

// `count` fields "f0", "f1", ... with the given values in place.
std::string Fields(int count, const std::map<int, std::string>& values) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const auto it = values.find(i);
    out += it != values.end() ? it->second : "f" + std::to_string(i);
  }
  return out;
}

// The masker ignores bControlPacket, so false is passed throughout.
std::string Masked(std::string packet) {
  TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket(packet, false);
  return packet;
}

// The masker copies the byte after ETX back unchanged, so any byte serves there.
std::string Framed(const std::string& bare) {
  return "\x02" + bare + "\x03" + "K";
}

// The tests expect a card number to keep its first six and last four digits, and a track to keep
// the same around its number plus seven characters after '=', with the rest starred.
const std::string kPan = "4111111111111111";
const std::string kPanMasked = "411111******1111";
const std::string kTrack = ";4111111111111111=25121011234567890?";
const std::string kTrackMasked = ";411111******1111=2512101**********?";
const std::string kBareTrack = "4111111111111111=2512101123";
const std::string kBareTrackMasked = "411111******1111=2512101***";

// A payload field's index and its value before and after masking; an index of -1 is set later
// through `at`.
struct Field {
  int index;
  std::string before;
  std::string after;
};

// `count` is the payload's field count; it must exceed the highest field a rule names, or the
// packet is not logged.
struct Row {
  int32_t type;
  bool request;
  int count;
  std::vector<Field> fields;
};

TEST(PayloadLogMaskingTest, EveryRuleBareAndFramed) {
  // Copies a shared field with its index set, so one card number, track or CV2 pair serves many
  // rows.
  const Field pan{-1, kPan, kPanMasked};
  auto at = [](int index, Field f) {
    f.index = index;
    return f;
  };
  const Field track{-1, kTrack, kTrackMasked};
  const Field cv2{-1, "737", "***"};
  // Each count is one past the highest rule field, the fewest fields the masker accepts. Rules for
  // every field star each field, even empty ones (type 2's field 2). Type 12's quoted payload goes
  // through the field-by-field path and keeps its quotes; its 14-digit timestamp is also a run of
  // 13 or more digits and is masked, while the 4-digit value is not.
  const Row rows[] = {
      {1, kRequest, 3, {{2, "5F4DCC3B5AA765D61D8327DEB882CF99", "****"}}},
      {2, kRequest, 3, {{0, "OldPass1", "****"}, {1, "NewPass2", "****"}, {2, "", "****"}}},
      {3, kRequest, 21, {at(14, pan), at(18, track), at(20, cv2)}},
      {5, kRequest, 5, {at(2, pan), at(3, track)}},
      {5, kResponse, 21, {at(2, pan), at(17, track)}},
      {10, kRequest, 21, {at(18, track), at(20, {0, "12345", "*****"})}},
      {11, kRequest, 26, {at(15, pan)}},
      {12,
       kResponse,
       1,
       {{0, "\"M1,C1," + kPan + ",20151124103000,4111\"",
         "\"M1,C1," + kPanMasked + ",201511****3000,4111\""}}},
      {14, kRequest, 2, {{0, kBareTrack, kBareTrackMasked}, at(1, pan)}},
      {14, kResponse, 6, {at(5, track)}},
      {27, kRequest, 2, {{0, "hash1", "****"}, {1, "hash2", "****"}}},
      {29, kRequest, 1, {at(0, pan)}},
      {31, kResponse, 3, {at(2, track)}},
      {32, kResponse, 4, {at(3, track)}},
      {33, kResponse, 18, {at(17, track)}},
      {36, kResponse, 26, {at(25, track)}},
      {41, kRequest, 4, {at(3, track)}},
      {44, kRequest, 26, {at(8, pan), at(11, track), {23, "1234", "****"}}},
      {44, kResponse, 18, {at(3, pan)}},
      {45, kRequest, 33, {at(8, pan), {32, "4321", "****"}}},
      {49, kRequest, 21, {at(18, track), at(20, cv2)}},
      {52, kRequest, 2, {at(0, track), {1, kBareTrack, kBareTrackMasked}}},
      {54, kRequest, 3, {at(1, pan), at(2, track)}},
      {54, kResponse, 13, {at(2, pan), at(3, track)}},
      {55, kRequest, 5, {at(2, pan), at(4, track)}},
      {55, kResponse, 21, {at(2, pan)}},
      {56, kRequest, 1, {{0, "ACT-998877", "****"}}},
      {57, kRequest, 4, {{3, "9F8E7D", "****"}}},
      {57, kResponse, 2, {{1, "1234", "PIN:****"}}},
      {58, kRequest, 12, {{11, "Mr J Smith", "****"}}},
      {60, kResponse, 18, {{11, "Mr J Smith", "****"}}},
      {62, kRequest, 1, {at(0, pan)}},
      {64, kRequest, 2, {at(0, track), at(1, pan)}},
  };
  for (const Row& r : rows) {
    std::map<int, std::string> before;
    std::map<int, std::string> after;
    for (const Field& f : r.fields) {
      before[f.index] = f.before;
      after[f.index] = f.after;
    }
    const std::string payload = Fields(r.count, before);
    const std::string in = Packet(r.type, r.request, payload);
    // Only payload text is rewritten, so the expected header keeps the original payload's size
    // even when masking shortens the payload.
    const std::string want = Packet(r.type, r.request, Fields(r.count, after), payload.size());
    EXPECT_EQ(Masked(in), want) << "type " << r.type;
    // Framing must change nothing but the STX, ETX and trailing bytes.
    EXPECT_EQ(Masked(Framed(in)), Framed(want)) << "framed type " << r.type;
  }
}

// Type 3 has no response rules, so the plain payload is copied whole and the packet comes back
// unchanged.
TEST(PayloadLogMaskingTest, DirectionChoosesTheFields) {
  // An authorisation response is not masked by the payload rules.
  const std::string answer = Packet(3, kResponse, Fields(21, {{14, kPan}, {20, "737"}}));
  EXPECT_EQ(Masked(answer), answer);
  // A card enquiry response masks field 17, not the request's field 3.
  const std::string enquiry = Packet(5, kResponse, Fields(21, {{2, kPan}, {3, "x"}, {17, kTrack}}));
  EXPECT_EQ(Masked(enquiry),
            Packet(5, kResponse, Fields(21, {{2, kPanMasked}, {3, "x"}, {17, kTrackMasked}})));
}

// Keep-alive (6) and connection check (16) return before the packet is replaced, so even a payload
// with quotes and spaces keeps its bytes.
TEST(PayloadLogMaskingTest, KeepAliveAndConnectionCheckStayByteForByte) {
  for (int32_t type : {6, 16}) {
    const std::string packet = Packet(type, kRequest, "  \"a,b\" , 4111111111111111 ,");
    EXPECT_EQ(Masked(packet), packet) << type;
    EXPECT_EQ(Masked(Framed(packet)), Framed(packet)) << type;
  }
}

TEST(PayloadLogMaskingTest, PacketsThatCannotBeMaskedAreNotLogged) {
  // Twenty fields leave out field 20, the CV2 rule's field, so MissesAField rejects the packet.
  // The marker reports the whole packet's length, which framing raises by 3.
  const std::string short_auth = Packet(3, kRequest, Fields(20, {{14, kPan}, {18, kTrack}}));
  EXPECT_EQ(Masked(short_auth),
            "<packet type 3, length " + std::to_string(short_auth.size()) + ", not logged>");
  EXPECT_EQ(Masked(Framed(short_auth)),
            "<packet type 3, length " + std::to_string(short_auth.size() + 3) + ", not logged>");

  // An empty payload is rejected whenever the packet type has rules.
  const std::string empty_auth = Packet(3, kRequest, "");
  EXPECT_EQ(Masked(empty_auth),
            "<packet type 3, length " + std::to_string(empty_auth.size()) + ", not logged>");

  // Without header values no type is known, so the marker keeps "?".
  const std::string not_a_packet = "card 4111111111111111=2512";
  EXPECT_EQ(Masked(not_a_packet), "<packet type ?, length 26, not logged>");

  // The unclosed quote fails the split before `type` is set, hence "?".
  const std::string unclosed = Packet(3, kRequest, "\"" + kTrack);
  EXPECT_EQ(Masked(unclosed),
            "<packet type ?, length " + std::to_string(unclosed.size()) + ", not logged>");

  // A quoted header value takes the odd-packet path: the whole packet splits, so type 3 is known,
  // but the packet is still not logged.
  const std::string quoted_header =
      "4.5,1,A,Q,1,0,\"CL,01\",ME01," + Fields(21, {{17, kTrack}, {20, "737"}});
  EXPECT_EQ(Masked(quoted_header),
            "<packet type 3, length " + std::to_string(quoted_header.size()) + ", not logged>");

  // Only a single byte counts as a handshake; two bytes fall through and fail as a packet.
  EXPECT_EQ(Masked("\x06\x06"), "<packet type ?, length 2, not logged>");
}

TEST(PayloadLogMaskingTest, OtherPacketsPassWithTrimmedFields) {
  EXPECT_EQ(Masked("\x06"), "\x06");
  EXPECT_EQ(Masked("\x15"), "\x15");
  EXPECT_EQ(Masked("\x05"), "\x05");
  // A PIN response of one field carries no PIN text.
  EXPECT_EQ(Masked(Packet(57, kResponse, " 1 ")), Packet(57, kResponse, "1", 3));
  // A logout has no rules: fields come back trimmed, quoting kept where needed.
  EXPECT_EQ(Masked(Packet(26, kRequest, " a , \"b,c\" ,")), Packet(26, kRequest, "a,\"b,c\",", 12));
  // An empty payload for a type without rules is left unchanged.
  EXPECT_EQ(Masked(Packet(26, kRequest, "")), Packet(26, kRequest, ""));
}

// The log's block scope ends before the file is read; the "QV OUT" check makes sure packets were
// written at all, so a missing secret means it was masked.
TEST(PayloadLogMaskingTest, LogFileHoldsNoSecrets) {
  testsupport::TempFolder dir;
  const std::string password_hash = "0C9A8074F8640985DA6ABE73BA57ACCD";
  const std::string cv2 = "737";
  const std::string pin = "8642";
  const std::string bare_pan = "5500000000000004";
  {
    common::TQVClientLog log(std::make_unique<PayloadPacketLogMasker>());
    log.InitialiseLogging(dir.path(), "QvClient.log", true, false, true, false);
    log.LogPacket(Packet(1, kRequest, "20261214,123456," + password_hash + ",1"), true);
    // Keyed, then swiped sale and their answers.
    log.LogPacket(Framed(Packet(3, kRequest, Fields(21, {{14, bare_pan}, {20, cv2}}))), true);
    log.LogPacket(Packet(3, kResponse, Fields(12, {{0, "A"}, {1, "123456"}})), false);
    log.LogPacket(Packet(3, kRequest, Fields(21, {{18, kTrack}, {20, ""}})), true);
    log.LogPacket(Packet(3, kResponse, Fields(12, {{0, "A"}})), false);
    // Fuel requests with a PIN, and their answers.
    log.LogPacket(Packet(44, kRequest, Fields(24, {{11, kBareTrack}, {23, pin}})), true);
    log.LogPacket(Packet(44, kResponse, Fields(10, {{0, "A"}})), false);
    log.LogPacket(Packet(45, kRequest, Fields(33, {{8, bare_pan}, {32, pin}})), true);
    log.LogPacket(Packet(45, kResponse, Fields(10, {{0, "A"}})), false);
  }
  const std::string text = testsupport::ReadText(dir / "QvClient.log");
  ASSERT_NE(text.find("QV OUT"), std::string::npos) << text;
  // The CV2 is searched between commas so it matches only as a whole field; "1234567890" is the
  // track's data after its expiry.
  for (const std::string& secret :
       {password_hash, bare_pan, kPan, std::string("=25121011234567890"), "," + cv2 + ",",
        "," + pin, std::string("1234567890")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

}  // namespace
}  // namespace qvclient
