/*
 * Checks how TTravokePacket turns fields into packet strings and packet strings back into fields.
 * It also covers the hex and byte readers the packet relies on and how resume positions are read
 * from answers. Each test is a table of cases whose third column says what the case proves.
 * Building and breaking out share one object, so later tests also check which fields a break-out
 * clears and which it leaves alone. The last test sends built packets through TIsoProtocol into
 * the simulator's frame reader and back, so both sides of the link agree on the bytes.
 */
#include "download_client/protocol/travoke_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/memory_channel.h"
#include "download_client/protocol/travoke_conversions.h"
#include "simulators/download_codec.h"
#include "tests/support/local_time.h"

namespace travoke {
namespace {

using TravokeClnt::BytesToLong;
using TravokeClnt::HexToLong;

// A one-character string holding the field separator, so cases can build and expect
// config-variable packets by concatenation.
const std::string kFs(1, kFieldSeparator);

// An open-file header: type letter, size, checksum, date, time, reserved.
std::string OpenHeader(const std::string& size = "000000FF", const std::string& date = "20150522",
                       const std::string& time = "110000", char type = 'D') {
  // The header is 1 + 1 + 8 + 8 + 8 + 6 + 8 = 40 characters: 'O', type letter, size in hex, an
  // all-zero checksum, date, time and the reserved filler. The file name follows it.
  return std::string("O") + type + size + "00000000" + date + time + "XXXXXXXX";
}

// HexToLong reads hex digits of either case into a signed 32-bit value. Anything that does not
// fit, such as 0x80000000 or nine significant digits, reads 0, as do a non-hex character anywhere
// and the empty string.
TEST(TravokeConversions, HexToLong) {
  const struct {
    const char* text;
    int32_t value;
    const char* why;
  } cases[] = {
      {"FFFFFFFF", 0, "above the largest Long"},
      {"7FFFFFFF", 2147483647, "the largest Long"},
      {"7fffffff", 2147483647, "either case"},
      {"000000ff", 255, "lower case"},
      {"0000G0FF", 0, "not a digit"},
      {"12g", 0, "a g anywhere"},
      {"80000000", 0, "just above the largest"},
      {"000000000000000A", 10, "leading zeros add nothing"},
      {"100000000", 0, "nine digits"},
      {"", 0, "empty"},
      {" 1", 0, "a blank is no digit"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToLong(c.text), c.value) << c.text << ": " << c.why;
}

// BytesToLong reads the bytes big-endian and unsigned, so "\x01\x02" gives 1 * 256 + 2 = 258 and
// "\xFF" gives 255. A value above 0x7FFFFFFF reads 0.
TEST(TravokeConversions, BytesToLong) {
  const struct {
    std::string bytes;
    int32_t value;
    const char* why;
  } cases[] = {
      {std::string("\x01\x02", 2), 258, "big-endian"},
      {std::string("\x80\x00\x00\x00", 4), 0, "above the largest Long"},
      {std::string("\x7F\xFF\xFF\xFF", 4), 2147483647, "the largest Long"},
      {std::string("\x00\x00\x00\x00\x01", 5), 1, "leading zero bytes add nothing"},
      {std::string("\xFF", 1), 255, "bytes are unsigned"},
      {"", 0, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesToLong(c.bytes), c.value) << c.why;
}

TEST(TravokePacket, BuildOpenFilePacket) {
  // Freezing the clock makes the case built without a fixed stamp produce the date 20150305 and
  // time 140709.
  testsupport::FixedLocalTime local(testsupport::kLogTime);  // 05 Mar 2015 14:07:09
  const struct {
    bool code;
    int32_t size;
    bool fixed;
    std::string name;
    std::string packet;
    const char* why;
  } cases[] = {
      {false, 255, true, "card.cfg", OpenHeader() + "card.cfg", "data file, fixed stamp"},
      {true, 255, true, "app.out", OpenHeader("000000FF", "20150522", "110000", 'C') + "app.out",
       "code file"},
      {false, 0x7FFFFFFF, false, "", OpenHeader("7FFFFFFF", "20150305", "140709"),
       "the clock's local time, no name"},
      {false, 0xABCDE, true, "x", OpenHeader("000ABCDE") + "x", "upper-case digits"},
  };
  for (const auto& c : cases) {
    TTravokePacket packet;
    // Starting from a non-empty string shows that the builder replaces its output rather than
    // appending to it.
    std::string built = "stale";
    ASSERT_EQ(packet.BuildOpenFilePacket(built, c.name, c.code, c.size, c.fixed), 0) << c.why;
    EXPECT_EQ(built, c.packet) << c.why;
    // The packet is always the fixed header plus the name, with nothing after it.
    EXPECT_EQ(built.size(), TTravokePacket::kOpenFileHeaderLength + c.name.size()) << c.why;
  }
}

// The head is 'W', a 2-byte big-endian length and a 4-byte big-endian offset. For example 300 =
// 0x012C gives \x01\x2C and 65536 = 0x00010000 gives \x00\x01\x00\x00. A length above 65535, an
// offset above 0x7FFFFFFF, or a negative offset fails with return 1.
TEST(TravokePacket, BuildWriteDataToFilePacket) {
  const struct {
    size_t bytes;
    int64_t offset;
    int32_t result;
    std::string head;
    const char* why;
  } cases[] = {
      {300, 65536, 0, std::string("W\x01\x2C\x00\x01\x00\x00", 7), "300 bytes at 65536"},
      {0, 0, 0, std::string("W\x00\x00\x00\x00\x00\x00", 7), "no data"},
      {65535, 0x7FFFFFFF, 0, std::string("W\xFF\xFF\x7F\xFF\xFF\xFF", 7), "both at their largest"},
      {65536, 0, 1, "", "data too long for the length field"},
      {1, 0x80000000LL, 1, "", "offset beyond the largest Long"},
      {1, -1, 1, "", "a negative offset"},
  };
  for (const auto& c : cases) {
    TTravokePacket packet;
    const std::string data(c.bytes, '\x03');
    std::string built = "stale";
    EXPECT_EQ(packet.BuildWriteDataToFilePacket(built, data, c.offset), c.result) << c.why;
    // On success the data follows the head unchanged; on failure the output is emptied and the
    // overflow error is set.
    if (c.result == 0) {
      EXPECT_EQ(built, c.head + data) << c.why;
    } else {
      EXPECT_EQ(built, "") << c.why << ": nothing to send by mistake";
      EXPECT_EQ(packet.lErrorCode(), 1000000) << c.why;
      EXPECT_EQ(packet.strErrorMessage(),
                "TTravokePacket.BuildWriteDataToFilePacket() Failed - Overflow")
          << c.why;
    }
  }
}

// The name and value are trimmed and split at the first '=', giving 'L' + name + FS + value. Input
// with no '=' or no name still returns 0, but leaves an empty packet.
TEST(TravokePacket, BuildConfigSysPacket) {
  const struct {
    const char* text;
    std::string packet;
    const char* why;
  } cases[] = {
      {"  NAME=5  ", "LNAME" + kFs + "5", "blanks reach neither name nor value"},
      {"N=", "LN" + kFs, "empty value"},
      {"A=B=C", "LA" + kFs + "B=C", "the first = splits"},
      {"=5", "", "no name"},
      {"  =5", "", "no name once trimmed"},
      {"NAME", "", "no ="},
      {"", "", "empty"},
  };
  for (const auto& c : cases) {
    TTravokePacket packet;
    std::string built = "stale";
    EXPECT_EQ(packet.BuildConfigSysPacket(built, c.text), 0) << c.why;
    EXPECT_EQ(built, c.packet) << c.why;
  }
}

// These packets carry no fields, only their type letter.
TEST(TravokePacket, BuildSimplePackets) {
  TTravokePacket packet;
  std::string built;
  ASSERT_EQ(packet.BuildSessionSuccessfulPacket(built), 0);
  EXPECT_EQ(built, "S");
  ASSERT_EQ(packet.BuildCloseFilePacket(built), 0);
  EXPECT_EQ(built, "C");
}

// The record starts with VFI, the platform and XDL, then F or P for a full or partial download.
// The application, terminal, size and title arguments follow in the order the cases show. The
// service flag adds the release title and then the config title, and a field containing a comma is
// quoted with its blanks kept.
TEST(TravokePacket, BuildDownloadRequestPacket) {
  const struct {
    bool full;
    bool service;
    std::string platform;
    std::string record;
    const char* why;
  } cases[] = {
      {true, true, "VX520", "VFI,VX520,XDL,F,EFTAPP,T0001,EP7,1024,4096,PT42,Rel 3,Cfg A",
       "TCP: 12 fields, the 11th the release title"},
      {false, false, "VX520", "VFI,VX520,XDL,P,EFTAPP,T0001,EP7,1024,4096,PT42",
       "serial: 10 fields, neither title"},
      {true, false, " VX,520 ", "VFI,\" VX,520 \",XDL,F,EFTAPP,T0001,EP7,1024,4096,PT42",
       "a comma is quoted"},
  };
  for (const auto& c : cases) {
    TTravokePacket packet;
    std::string built;
    ASSERT_EQ(packet.BuildDownloadRequestPacket(c.platform, c.full, "EFTAPP", "T0001", "EP7", 1024,
                                                "PT42", 4096, "Cfg A", "Rel 3", c.service, built),
              0)
        << c.why;
    EXPECT_EQ(built, c.record) << c.why;
  }
}

// Only the first character decides the type, in either case, so a leading STX makes even an
// open-file packet unknown.
TEST(TravokePacket, GetPacketType) {
  const struct {
    const char* packet;
    int32_t type;
  } cases[] = {
      {"O", kOpenFilePacket},      {"o", kOpenFilePacket},
      {"W", kWriteDataPacket},     {"I", kRecognisedOnlyPacket},
      {"c", kCloseFilePacket},     {"L", kConfigVariablePacket},
      {"m", kMessagePacket},       {"P", kSetPasswordPacket},
      {"T", kSetTimePacket},       {"S", kSessionSuccessfulPacket},
      {"u", kSessionFailedPacket}, {"Z", kUnknownPacket},
      {"", kUnknownPacket},        {"\x02O", kUnknownPacket},
  };
  TTravokePacket packet;
  for (const auto& c : cases) EXPECT_EQ(packet.GetPacketType(c.packet), c.type) << c.packet;
}

// The type letter C breaks out to file type 0 and D, in the table below, to 1. The date and time
// are read as decimal digit groups, and everything after the 40-character header is the file name,
// blanks included.
TEST(TravokePacket, BreakOutOpenFile) {
  TTravokePacket packet;
  ASSERT_EQ(packet.BreakOutPacket(OpenHeader("000000ff", "20241231", "235958", 'C') + "a b.cfg"),
            0);
  EXPECT_EQ(packet.lFileType(), 0);
  EXPECT_EQ(packet.lFileSize(), 255) << "lower-case digits";
  EXPECT_EQ(packet.lFileChecksum(), 0);
  EXPECT_EQ(packet.iYear(), 2024);
  EXPECT_EQ(packet.iMonth(), 12);
  EXPECT_EQ(packet.iDay(), 31);
  EXPECT_EQ(packet.iHour(), 23);
  EXPECT_EQ(packet.iMinute(), 59);
  EXPECT_EQ(packet.iSecond(), 58);
  EXPECT_EQ(packet.strReserved(), "XXXXXXXX");
  EXPECT_EQ(packet.strFilename, "a b.cfg");

  // A packet shorter than 40 characters fails with 1000023. Size, year and name are still zero or
  // empty afterwards, which shows they are cleared before the length is checked.
  const struct {
    std::string packet;
    int32_t result;
    int32_t type, size;
    int16_t year;
    std::string name;
    const char* why;
  } cases[] = {
      {OpenHeader(), 0, 1, 255, 2015, "", "exactly 40 characters: no name"},
      {"o" + OpenHeader().substr(1) + "n", 0, 1, 255, 2015, "n", "lower-case o"},
      {OpenHeader("0000G0FF"), 0, 1, 0, 2015, "", "a bad digit reads 0"},
      {OpenHeader("80000000"), 0, 1, 0, 2015, "", "above the largest Long reads 0"},
      {OpenHeader("000000FF", "2O15XXYY"), 0, 1, 255, 0, "", "non-digits read 0"},
      {OpenHeader().substr(0, 39), 1, 1, 0, 0, "", "39 characters"},
      {"O", 1, 1, 0, 0, "", "the type alone"},
  };
  for (const auto& c : cases) {
    TTravokePacket p;
    // Seeding an old name proves the break-out clears the file name even when it then fails.
    p.strFilename = "old";
    EXPECT_EQ(p.BreakOutPacket(c.packet), c.result) << c.why;
    EXPECT_EQ(p.lFileSize(), c.size) << c.why;
    EXPECT_EQ(p.iYear(), c.year) << c.why;
    EXPECT_EQ(p.strFilename, c.name) << c.why << ": cleared first";
    if (c.result == 0) {
      EXPECT_EQ(p.lFileType(), c.type) << c.why;
    } else {
      EXPECT_EQ(p.lErrorCode(), 1000023) << c.why;
      EXPECT_EQ(p.strErrorMessage(), "Invalid travoke pakcet length") << c.why;
    }
  }
}

// A write packet needs at least 7 characters; the 2-byte length and 4-byte offset are read with
// BytesToLong, and the remainder is the data.
TEST(TravokePacket, BreakOutWriteDataAndTime) {
  const struct {
    std::string packet;
    int32_t result;
    int32_t size, offset;
    std::string data;
    const char* why;
  } cases[] = {
      {std::string("W\x01\x2C\x00\x01\x00\x00xyz", 10), 0, 300, 65536, "xyz",
       "the length field is not checked against the data"},
      {std::string("W\x00\x00\x00\x00\x00\x00", 7), 0, 0, 0, "", "exactly 7: no data"},
      {std::string("W\xFF\xFF\x80\x00\x00\x00", 7) + "d", 0, 65535, 0, "d",
       "an offset above the largest Long reads 0"},
      {std::string("W\x00\x01\x00\x00\x00", 6), 1, 0, 0, "", "6 characters"},
  };
  for (const auto& c : cases) {
    TTravokePacket p;
    EXPECT_EQ(p.BreakOutPacket(c.packet), c.result) << c.why;
    EXPECT_EQ(p.lDataSize(), c.size) << c.why;
    EXPECT_EQ(p.lDataOffset(), c.offset) << c.why;
    EXPECT_EQ(p.strData(), c.data) << c.why;
    if (c.result != 0) {
      EXPECT_EQ(p.lErrorCode(), 1000023) << c.why;
    }
  }

  TTravokePacket p;
  // A time packet is 'T' followed by 14 digits, YYYYMMDDhhmmss, 15 characters in all.
  ASSERT_EQ(p.BreakOutPacket("T20250704091502"), 0);
  EXPECT_EQ(p.iYear(), 2025);
  EXPECT_EQ(p.iMonth(), 7);
  EXPECT_EQ(p.iDay(), 4);
  EXPECT_EQ(p.iHour(), 9);
  EXPECT_EQ(p.iMinute(), 15);
  EXPECT_EQ(p.iSecond(), 2);
  // Each group is read on its own, so the valid month "07" survives while "YYYY" and "ab" read 0.
  ASSERT_EQ(p.BreakOutPacket("tYYYY07ab091502"), 0);
  EXPECT_EQ(p.iYear(), 0) << "non-digits read 0";
  EXPECT_EQ(p.iMonth(), 7);
  EXPECT_EQ(p.iDay(), 0);
  EXPECT_EQ(p.BreakOutPacket("T2025070409150"), 1) << "14 characters";
  EXPECT_EQ(p.lErrorCode(), 1000023);
  EXPECT_EQ(p.iMonth(), 0) << "cleared before the length check";
}

// A config variable has each FS turned into '='. Message and password packets keep everything
// after the type letter raw, even an FS or an empty rest.
TEST(TravokePacket, BreakOutSingleFieldPackets) {
  const struct {
    std::string packet;
    std::string data;
    const char* why;
  } cases[] = {
      {"LNAME" + kFs + "5", "NAME=5", "FS becomes ="},
      {"LA" + kFs + kFs + "B", "A==B", "every FS"},
      {"Mhello" + kFs, "hello" + kFs, "a message keeps its FS"},
      {"M", "", "message of one character"},
      {"P", "", "set password of one character"},
      {"psecret", "secret", "lower-case p"},
  };
  for (const auto& c : cases) {
    TTravokePacket p;
    ASSERT_EQ(p.BreakOutPacket(c.packet), 0) << c.why;
    EXPECT_EQ(p.strData(), c.data) << c.why;
  }
}

// GetPacketType recognises 'I', yet BreakOutPacket rejects it just like an unknown letter or an
// empty packet. The rest of the test shows that break-outs of other types leave the open-file
// fields as they were.
TEST(TravokePacket, UnknownTypesFailAndOtherBreakOutsKeepTheirFields) {
  TTravokePacket p;
  ASSERT_EQ(p.BreakOutPacket(OpenHeader() + "keep.me"), 0);
  ASSERT_EQ(p.BreakOutPacket("LA" + kFs + "1"), 0);
  for (const char* packet : {"I", "Z", ""}) {
    EXPECT_EQ(p.BreakOutPacket(packet), 1) << packet;
    EXPECT_EQ(p.lErrorCode(), 1000022) << packet;
    EXPECT_EQ(p.strErrorMessage(), "Unknown travoke packet type") << packet;
  }
  for (const char* packet : {"C", "S", "U", "Mnote", "T20250101000000"})
    EXPECT_EQ(p.BreakOutPacket(packet), 0) << packet;
  EXPECT_EQ(p.strFilename, "keep.me");
  EXPECT_EQ(p.lFileSize(), 255);
  EXPECT_EQ(p.strReserved(), "XXXXXXXX");
  EXPECT_EQ(p.strData(), "note") << "the message replaced the variable";
  EXPECT_EQ(p.iYear(), 2025) << "the time packet set the date";
}

// The position is the hex offset after 'R' plus one: 0x100 = 256 bytes held gives 257. Every STX
// is removed first, then the 'R' must be upper case and come first, and an ETX must follow some
// text. A 3-character answer, such as "R1" with ETX, reads 0.
TEST(TravokePacket, ExtractResumePosition) {
  const std::string etx(1, kEtx);
  const std::string stx(1, kStx);
  const struct {
    std::string answer;
    int32_t position;
    const char* why;
  } cases[] = {
      {sim::DownloadFrame("R00000100", sim::kDlCrcHighFirst), 257, "256 held: from the 257th"},
      {stx + "R00000100" + etx + "\x01", 257, "LRC"},
      {"R0000000A" + etx, 11, "no STX"},
      {stx + "R00000100", 0, "no ETX"},
      {stx + "R000001" + stx + "00" + etx, 257, "every STX removed"},
      {stx + "RFFFFFFFF" + etx + "zz", 1, "unreadable offset reads 0"},
      {stx + "R" + etx + "zz", 1, "no offset reads 0"},
      {"R1" + etx, 0, "3 characters"},
      {stx + "A00000100" + etx, 0, "not R"},
      {stx + "r00000100" + etx, 0, "r in lower case"},
      {etx + "R00000100" + etx, 0, "nothing before the first ETX"},
      {"", 0, "empty"},
  };
  for (const auto& c : cases) {
    TTravokePacket p;
    EXPECT_EQ(p.ExtractResumePosition(c.answer), c.position) << c.why;
  }
  // The largest offset has no next position in a Long.
  TTravokePacket p;
  // 0x7FFFFFFF + 1 does not fit in a signed 32-bit value, so the call returns 0 and sets the
  // overflow error instead.
  EXPECT_EQ(p.ExtractResumePosition(stx + "R7FFFFFFF" + etx), 0);
  EXPECT_EQ(p.lErrorCode(), 1000000);
  EXPECT_EQ(p.strErrorMessage(), "TTravokePacket.ExtractResumePosition() Failed - Overflow");
}

// Each packet built here goes through the link to the download service's
// own codec unchanged, and what the service frames comes back through the
// link and breaks out to the fields it was made of.
TEST(TravokePacket, RoundTripThroughTheLink) {
  testsupport::FixedLocalTime local(testsupport::kLogTime);
  TTravokePacket packet;
  std::vector<std::string> built(6);
  ASSERT_EQ(packet.BuildOpenFilePacket(built[0], "dir/app.out", true, 1000, false), 0);
  // The data holds the ASCII STX, ETX, ENQ, ACK and NAK bytes, so the round trip shows the framing
  // carries control characters in the payload unchanged.
  ASSERT_EQ(packet.BuildWriteDataToFilePacket(built[1], std::string("\x02\x03\x05\x06\x15", 5),
                                              0x01020304),
            0);
  ASSERT_EQ(packet.BuildConfigSysPacket(built[2], "*GO=APP.OUT"), 0);
  ASSERT_EQ(packet.BuildCloseFilePacket(built[3]), 0);
  ASSERT_EQ(packet.BuildSessionSuccessfulPacket(built[4]), 0);
  ASSERT_EQ(packet.BuildDownloadRequestPacket("VX520", true, "EFT", "T1", "EP", 512, "PT", 2048,
                                              "C", "R", true, built[5]),
            0);

  // Each of the three check types the simulator knows is tried with a fresh channel and link.
  for (int32_t check : {sim::kDlLrc, sim::kDlCrcLowFirst, sim::kDlCrcHighFirst}) {
    auto channel = std::make_shared<MemoryChannel>();
    TIsoProtocol link;
    link.InitialiseObject(channel, nullptr, check, 30, 5, 3, kStx, 1, 1, false, false);
    for (const std::string& p : built) ASSERT_EQ(link.SendPacket(p), 0) << link.strErrorMessage();
    sim::DownloadFrameReader reader(check);
    std::vector<std::string> decoded;
    // Every event must be a whole frame with a good check, and the decoded packets must match the
    // built ones in order.
    for (const auto& event : reader.Feed(channel->Written())) {
      ASSERT_EQ(event.kind, sim::DownloadFrameReader::Event::kFrame);
      EXPECT_TRUE(event.check_ok) << check;
      decoded.push_back(event.packet);
    }
    EXPECT_EQ(decoded, built) << check;
  }

  // The reverse: the service's frames read by the link and broken out.
  auto channel = std::make_shared<MemoryChannel>();
  // Arrive returns the channel so frames can be queued in a chain; the link then reads them in
  // arrival order.
  channel->Arrive(sim::DownloadFrame(OpenHeader("00001000") + "f.dat", sim::kDlCrcHighFirst))
      .Arrive(sim::DownloadFrame(sim::WriteBlockPacket(4096, "\x03\x02xy"), sim::kDlCrcHighFirst))
      .Arrive(sim::DownloadFrame("LK" + kFs + "V", sim::kDlCrcHighFirst));
  TIsoProtocol link;
  link.InitialiseObject(channel, nullptr, sim::kDlCrcHighFirst, 30, 5, 3, kStx, 1, 1, false, false);
  std::string read;
  ASSERT_EQ(link.ReadPacket(read, ""), 0) << link.strErrorMessage();
  ASSERT_EQ(packet.BreakOutPacket(read), 0);
  // The size field 00001000 is hex, so it breaks out to 4096.
  EXPECT_EQ(packet.lFileSize(), 4096);
  EXPECT_EQ(packet.strFilename, "f.dat");
  ASSERT_EQ(link.ReadPacket(read, ""), 0) << link.strErrorMessage();
  ASSERT_EQ(packet.BreakOutPacket(read), 0);
  // WriteBlockPacket put 4096 in the offset field and the 4-byte data length in the length field.
  EXPECT_EQ(packet.lDataOffset(), 4096);
  EXPECT_EQ(packet.lDataSize(), 4);
  EXPECT_EQ(packet.strData(), "\x03\x02xy");
  ASSERT_EQ(link.ReadPacket(read, ""), 0) << link.strErrorMessage();
  ASSERT_EQ(packet.BreakOutPacket(read), 0);
  EXPECT_EQ(packet.strData(), "K=V");
}

}  // namespace
}  // namespace travoke
