/*
 * Tests the switch codec against fixed header texts, stream splitting and framing. Also tests the
 * script parser's steps and its error lines, and the crypto digests and enrolment key against
 * golden values.
 */
#include "simulators/switch_codec.h"

#include <gtest/gtest.h>

#include "simulators/switch_crypto.h"
#include "simulators/switch_sim.h"

namespace sim {
namespace {

TEST(SwitchCodecTest, GoldenHeaders) {
  SwitchHeader ping;
  ping.code = kPingCode;
  ping.direction = 'Q';
  // With empty client and merchant the packet ends in three commas: the one after the error code
  // and one for each empty field.
  EXPECT_EQ(EncodePacket(ping, ""), "4.5,0,P,Q,1,0,,,");

  SwitchHeader h;
  std::string payload;
  ASSERT_TRUE(ParsePacket("4.5,12,A,P,1,0,C1,M1,123456789012", &h, &payload));
  EXPECT_EQ(h.version, "4.5");
  EXPECT_EQ(h.length, 12);
  EXPECT_EQ(h.code, "A");
  EXPECT_EQ(h.direction, 'P');
  EXPECT_EQ(h.client_id, "C1");
  EXPECT_EQ(h.merchant_id, "M1");
  EXPECT_EQ(payload, "123456789012");

  // A value holding a comma is quoted and splits back whole.
  SwitchHeader odd;
  odd.code = "L";
  odd.client_id = "C,1";
  const std::string packet = EncodePacket(odd, "x,y");
  // The length 3 counts only the payload, whose own comma is carried by the length and not quoted.
  EXPECT_EQ(packet, "4.5,3,L,P,1,0,\"C,1\",,x,y");
  ASSERT_TRUE(ParsePacket(packet, &h, &payload));
  EXPECT_EQ(h.client_id, "C,1");
  EXPECT_EQ(payload, "x,y");
}

TEST(SwitchCodecTest, SplitsAStreamPacketByPacket) {
  SwitchHeader h;
  std::string payload;
  size_t used = 0;
  // Only seven fields are complete, so the header is still open.
  EXPECT_EQ(SplitPacket("4.5,0,D,P,1,0,,", &h, &payload, &used), SplitResult::kNeedMore);
  // The header promises five payload bytes, but only three follow.
  EXPECT_EQ(SplitPacket("4.5,5,A,P,1,0,,,abc", &h, &payload, &used), SplitResult::kNeedMore);
  // A non-numeric length makes the packet bad, not incomplete.
  EXPECT_EQ(SplitPacket("4.5,x,A,P,1,0,,,", &h, &payload, &used), SplitResult::kBad);
  const std::string stream = "4.5,0,D,P,1,0,,,4.5,2,A,P,1,0,,,ok";
  // The first packet is 16 bytes, so `used` is 16 and the rest of the stream starts at the second
  // header.
  ASSERT_EQ(SplitPacket(stream, &h, &payload, &used), SplitResult::kPacket);
  EXPECT_EQ(h.code, "D");
  ASSERT_EQ(SplitPacket(stream.substr(used), &h, &payload, &used), SplitResult::kPacket);
  EXPECT_EQ(payload, "ok");
}

TEST(SwitchCodecTest, FramesAndTheirCheckByte) {
  // ETX ^ 'A' ^ 'B' = 0x03 ^ 0x41 ^ 0x42 = 0x00
  EXPECT_EQ(FramePacket("AB"), std::string("\x02"
                                           "AB\x03",
                                           4) +
                                   std::string(1, '\0'));
  // The spoiled check byte differs from the correct one, which is zero here.
  EXPECT_NE(FramePacket("AB", true).back(), '\0');

  FrameReader reader;
  // Two stray bytes, one frame and an ACK give four events in that order.
  auto events = reader.Feed("zz" + FramePacket("4.5,0,P,P,1,0,,,") + "\x06");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, FrameReader::Event::kStray);
  EXPECT_EQ(events[2].kind, FrameReader::Event::kFrame);
  EXPECT_TRUE(events[2].check_ok);
  EXPECT_EQ(events[2].data, "4.5,0,P,P,1,0,,,");
  EXPECT_EQ(events[3].kind, FrameReader::Event::kControl);
  // A frame may arrive in pieces; a spoiled one is reported as such.
  const std::string bad = FramePacket("XY", true);
  // The first two bytes are STX and X, which open a frame but complete nothing.
  EXPECT_TRUE(reader.Feed(bad.substr(0, 2)).empty());
  events = reader.Feed(bad.substr(2));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].check_ok);
}

TEST(SwitchScriptTest, ParsesEveryStepAndRefusesBadLines) {
  // The text gives eighteen steps, since the comment line gives none; quoted arguments are
  // unescaped, as the raw step's \x02 shows.
  const std::string text =
      "# a sale\n"
      "expect A \"amount=100\"\n"
      "delay 3 200\n"
      "status \"1,Please wait\"\n"
      "send A P \"00,Approved\"\n"
      "error 30123 \"Declined\"\n"
      "raw \"junk\\x02\"\n"
      "nak 2\nenq 1\nbadlrc 3\nlateack 6000\nchunks 5 10\npause 50\n"
      "ping closed\nclosed\ndrop\nsilence\n"
      "login \"pa ss\" 4096 32\nlogin \"x\"\n";
  SwitchScript script;
  std::string error;
  ASSERT_TRUE(SwitchScript::Parse(text, &script, &error)) << error;
  const auto& s = script.steps();
  ASSERT_EQ(s.size(), 18u);
  EXPECT_EQ(s[0].text, "amount=100");
  EXPECT_EQ(s[1].count, 3);
  EXPECT_EQ(s[1].millis, 200);
  // The status step carries kStatusCode as its code.
  EXPECT_EQ(s[2].code, "n");
  EXPECT_EQ(s[3].text, "00,Approved");
  EXPECT_EQ(s[4].error_code, 30123);
  EXPECT_EQ(s[5].text, std::string("junk\x02"));
  EXPECT_EQ(s[12].ping, PingMode::kClosed);
  EXPECT_EQ(s[16].kind, SwitchStep::kLogin);
  EXPECT_EQ(s[16].text, "pa ss");
  EXPECT_EQ(s[16].error_code, 4096);
  EXPECT_EQ(s[16].count, 32);
  // A login given only its password leaves both numbers at zero.
  EXPECT_EQ(s[17].error_code, 0);
  EXPECT_EQ(s[17].count, 0);

  SwitchScript keys;
  ASSERT_TRUE(
      SwitchScript::Parse("publickey\nsessionkey\nsessionkey \"A\" \"N\"\nwrap 3\n"
                          "keys 00FF 11EE\nenrol \"7Q4K-92MX-Z1\"\n",
                          &keys, &error))
      << error;
  const auto& k = keys.steps();
  ASSERT_EQ(k.size(), 6u);
  EXPECT_EQ(k[0].kind, SwitchStep::kPublicKey);
  // A bare sessionkey gets the defaults checked here, and the two quoted arguments replace them.
  EXPECT_EQ(k[1].text + k[1].code, "AD");
  EXPECT_EQ(k[2].text + k[2].code, "AN");
  EXPECT_EQ(k[3].count, 3);
  // keys takes two hex values, keeping the first in code and the second in text.
  EXPECT_EQ(k[4].code + "/" + k[4].text, "00FF/11EE");
  EXPECT_EQ(k[5].kind, SwitchStep::kEnrol);
  EXPECT_EQ(k[5].text, "7Q4K-92MX-Z1");

  // A bare "#" starts a comment: a script writes the activation's code quoted.
  SwitchScript activation;
  // Inside quotes # is a code, while the unquoted # after two spaces starts a comment.
  ASSERT_TRUE(SwitchScript::Parse("expect \"#\" \"M200,C9\"  # activation\nsend \"#\" \"A\"\n",
                                  &activation, &error))
      << error;
  ASSERT_EQ(activation.steps().size(), 2u);
  EXPECT_EQ(activation.steps()[0].code + " " + activation.steps()[0].text, "# M200,C9");
  EXPECT_EQ(activation.steps()[1].code + " " + activation.steps()[1].text, "# A");

  // The top-up authorisation's code is the pound sign's byte, written escaped.
  SwitchScript topup;
  // The escaped code becomes one raw byte, and a text that starts with a comma survives quoting.
  ASSERT_TRUE(
      SwitchScript::Parse("expect \"\\xA3\" \",Z,01,\"\nsend \"\\xA3\" \"1,2\"\n", &topup, &error))
      << error;
  ASSERT_EQ(topup.steps().size(), 2u);
  EXPECT_EQ(topup.steps()[0].code, "\xA3");
  EXPECT_EQ(topup.steps()[0].text, ",Z,01,");
  EXPECT_EQ(topup.steps()[1].code, "\xA3");
  EXPECT_EQ(topup.steps()[1].text, "1,2");

  for (const char* bad : {"expect", "send A X", "raw \"open", "nak many", "ping loudly", "dance",
                          "wrap 9", "keys 00FF", "enrol", "publickey now", "login secret",
                          "login \"p\" many", "login \"p\" 1 2 3"}) {
    SwitchScript ignored;
    EXPECT_FALSE(SwitchScript::Parse(std::string("closed\n") + bad, &ignored, &error)) << bad;
    // rfind at position 0 tests for a prefix.
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

// The login digests, on standard vectors and on the login's golden value.
TEST(SwitchCryptoTest, LoginDigests) {
  EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // A golden value for a fixed password, date and time; it changes if the order of hashing or
  // joining in LoginHash changes.
  EXPECT_EQ(LoginHash("secret", "20150305", "140709"), "B8F9B0C9B04C52A61B02318853A939DF");
}

TEST(SwitchCryptoTest, EnrolmentKeyComesFromTheActivationCode) {
  std::string key, iv;
  // Key and IV both come out as 32 hex characters, 16 bytes each.
  EnrolmentKey("7Q4K-92MX-Z1", &key, &iv);
  EXPECT_EQ(key, "431A488F7343939298855D630DD4F58D");
  EXPECT_EQ(iv, "C23005027DE64F7F9F7B897FAA52A3D0");
}

}  // namespace
}  // namespace sim
