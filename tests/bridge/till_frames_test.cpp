// The bridge's message frames and the simulated till's own frame code
// against the same golden bytes, and the till's telling of message kinds.
#include <gtest/gtest.h>

#include <string>

#include "platform/message_bus.h"
#include "simulators/till_sim.h"

namespace {

using namespace std::string_literals;

// Code 1 from "till" with "1|500" and its NUL; little-endian lengths.
const std::string kGoldenMessage =
    "EFTM"s + "\x01\x00\x00\x00"s + "\x04\x00"s + "till" + "\x06\x00\x00\x00"s + "1|500\0"s;
// Results 0 and -1.
const std::string kGoldenReplyZero = "EFTR"s + std::string(8, '\0');
// The reply is "EFTR" and an 8-byte result. 0 is all zero bytes and -1, in two's complement, is
// all 0xff.
const std::string kGoldenReplyMinusOne = "EFTR"s + std::string(8, '\xff');

TEST(TillFramesTest, BothSidesWriteAndReadTheGoldenBytes) {
  EXPECT_EQ(platform::BuildMessageFrame(1, "till", "1|500\0"s), kGoldenMessage);
  EXPECT_EQ(sim::BuildTillFrame(1, "till", "1|500\0"s), kGoldenMessage);
  EXPECT_EQ(platform::BuildReplyFrame(0), kGoldenReplyZero);
  EXPECT_EQ(sim::BuildTillReply(0), kGoldenReplyZero);
  EXPECT_EQ(platform::BuildReplyFrame(-1), kGoldenReplyMinusOne);
  EXPECT_EQ(sim::BuildTillReply(-1), kGoldenReplyMinusOne);

  // The production parser and the simulator's parser must agree field by field on the same bytes.
  auto parsed = platform::ParseMessageFrame(kGoldenMessage);
  ASSERT_TRUE(parsed.ok());
  sim::TillMessage message;
  ASSERT_TRUE(sim::ParseTillFrame(kGoldenMessage, &message));
  EXPECT_EQ(message.code, parsed->code);
  EXPECT_EQ(message.sender, parsed->sender);
  EXPECT_EQ(message.bytes, parsed->bytes);
  // The result starts at 0, so reading -1 shows the reply was parsed.
  int64_t result = 0;
  ASSERT_TRUE(sim::ParseTillReply(kGoldenReplyMinusOne, &result));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(*platform::ParseReplyFrame(kGoldenReplyMinusOne), -1);

  // Both refuse a frame whose lengths do not add up.
  const std::string cut = kGoldenMessage.substr(0, kGoldenMessage.size() - 1);
  // Dropping the final NUL leaves 5 body bytes against a declared length of 6.
  EXPECT_FALSE(platform::ParseMessageFrame(cut).ok());
  EXPECT_FALSE(sim::ParseTillFrame(cut, &message));
}

TEST(TillFramesTest, TheTillTellsResultsReceiptsReportsAndRawPrintApart) {
  // A print of code 1 is a receipt when it starts "01" and a report when it starts "02". Each
  // header is these zeros and a newline, and the body follows.
  const std::string zeros(38, '0');
  struct Case {
    uint32_t code;
    std::string bytes;
    sim::TillMessageKind kind;
    std::string body;
  };
  // Code 2 is a result, and code 1 without a header is a raw print. The expected body drops the
  // trailing NUL and any header.
  const Case cases[] = {
      {2, "1|1234|0|0\0"s, sim::TillMessageKind::kResult, "1|1234|0|0"},
      {1, "01" + zeros + "\nCOPY\0"s, sim::TillMessageKind::kReceipt, "COPY"},
      {1, "02" + zeros + "\nX REPORT\0"s, sim::TillMessageKind::kReport, "X REPORT"},
      {1, "raw text\0"s, sim::TillMessageKind::kRawPrint, "raw text"},
      {7, "x\0"s, sim::TillMessageKind::kOther, "x"},
  };
  for (const Case& c : cases) {
    const sim::TillMessage message{c.code, "CastruneEFTApp", c.bytes, true};
    EXPECT_EQ(sim::KindOf(message), c.kind) << c.body;
    EXPECT_EQ(sim::BodyOf(message), c.body);
  }
}

}  // namespace
