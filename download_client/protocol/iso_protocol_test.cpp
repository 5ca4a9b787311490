/*
 * Exercises the ISO download link over a scripted in-memory channel on a fake clock. It covers
 * frames and checksums on the wire, reading a packet and answering it with ACK, refusing it with a
 * NAK and reading again, a send that waits for its ACK and resends after a NAK, arbitrary reads,
 * the ENQ wait, a peer that closes the connection, failing writes and the packet log. Each table
 * case makes a fresh channel and initialises the link again, so writes and elapsed time count from
 * zero for that case alone. Expected frames are checked against the service's own codec as well as
 * against hand-written bytes.
 */
#include "download_client/protocol/iso_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/link_testing.h"
#include "download_client/protocol/memory_channel.h"
#include "platform/clock.h"
#include "simulators/download_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using platform::Millis;

// One-character strings, so a single ACK or NAK can be compared with a whole recorded write.
const std::string kAckText(1, kAck);
const std::string kNakText(1, kNak);

// A frame as the download service writes it.
std::string Frame(const std::string& packet, int type = 2, bool spoil = false) {
  // With spoil set the codec writes a frame whose checksum does not match, which the read tests
  // use to make the link refuse a frame.
  return sim::DownloadFrame(packet, type, spoil);
}

// A write-block packet holding data at the given offset; the read tests show that STX, ETX and ENQ
// bytes inside such a block's data are taken as data.
std::string Block(const std::string& data, uint32_t offset = 0) {
  return sim::WriteBlockPacket(offset, data);
}

// One scripted chunk: its bytes, and the time in milliseconds after the channel is made at which
// they become readable.
struct Arrival {
  std::string bytes;
  int at_ms;
};

// A link over a scripted channel, on a fake clock: packet time-out 5 s,
// character time-out 3 s, CRC high byte first, three attempts each way.
class IsoProtocolTest : public ::testing::Test {
 protected:
  // acks controls only whether a good frame is answered with ACK; NAKs for refused frames are
  // written either way, as the ReadPacket cases show. read_attempts counts reads after the first,
  // so three give four reads, while send_attempts counts all writes, so zero writes nothing.
  void Initialise(bool acks = true, int32_t read_attempts = 3, int32_t send_attempts = 3,
                  int32_t checksum_type = 2) {
    // The false is the server flag, which PacketLogLines shows switches the log tags from CLIENT
    // to SERVER; log_ is null here unless a test assigns it.
    iso_.InitialiseObject(channel_, log_, checksum_type, 30, 5, 3, kStx, read_attempts,
                          send_attempts, false, acks);
  }
  void Script(const std::vector<Arrival>& arrivals) {
    // Arrive keeps chunks in time order, so arrivals need not be listed sorted.
    for (const Arrival& a : arrivals) channel_->Arrive(a.bytes, Millis(a.at_ms));
  }
  // Each write is kept apart, so a test can count resends and tell an ACK from a NAK.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const auto& w : channel_->writes()) out.push_back(w.bytes);
    return out;
  }

  platform::ScopedFakeClock clock_;
  // The table tests replace this with a fresh channel per case, and Initialise then binds the new
  // one.
  std::shared_ptr<MemoryChannel> channel_ = std::make_shared<MemoryChannel>();
  std::shared_ptr<common::TQVClientLog> log_;
  TIsoProtocol iso_;
};

TEST_F(IsoProtocolTest, FramesOnTheWire) {
  // Byte strings worked out by hand from the frame layouts and the CRC.
  const struct {
    std::string packet;
    // Type 2 puts the CRC high byte first and type 1 low byte first, as the swapped last two bytes
    // of the first two cases show; type 0 ends with one LRC byte.
    int32_t type;
    // Write-block frames are built with explicit lengths because they contain zero bytes; unlike
    // the others, they end at the CRC with no ETX.
    std::string frame;
  } cases[] = {
      {"123456789", 2,
       "\x02"
       "123456789\x03\x6A\x0D"},
      {"123456789", 1,
       "\x02"
       "123456789\x03\x0D\x6A"},
      {"123456789", 0,
       "\x02"
       "123456789\x03\x32"},
      {"A", 0,
       "\x02"
       "A\x03\x42"},
      // A write block's CRC is high byte first whatever the link's type.
      {Block("abc", 256), 1,
       std::string("\x02W\x00\x03\x00\x00\x01\x00"
                   "abc\x5E\xC4",
                   13)},
      {Block("\x02\x03\x05"), 0,
       std::string("\x02W\x00\x03\x00\x00\x00\x00\x02\x03\x05\x9E\x51", 13)},
  };
  // Acknowledgements are off so SendPacket returns after the write without waiting for an answer,
  // and the fresh channel makes Written hold this frame alone.
  for (const auto& c : cases) {
    channel_ = std::make_shared<MemoryChannel>();
    Initialise(false, 3, 3, c.type);
    ASSERT_EQ(iso_.SendPacket(c.packet), 0) << iso_.strErrorMessage();
    EXPECT_EQ(channel_->Written(), c.frame) << c.type;
    // The service's own codec agrees.
    EXPECT_EQ(Frame(c.packet, c.type), c.frame) << c.type;
  }
}

TEST_F(IsoProtocolTest, ReadPacket) {
  const std::string good = Frame("Oabc");
  const std::string block = Block(std::string("\x02\x03\x05"
                                              "data\x03",
                                              8),
                                  7);
  const struct {
    const char* name;
    bool acks;
    int32_t read_attempts;
    // Bytes the caller has already taken from the line, passed in as the frame's beginning.
    std::string start;
    std::vector<Arrival> arrivals;
    int32_t result;
    std::string packet;
    std::vector<std::string> writes;
    // Where the clock stands when ReadPacket returns; a silent peer costs the 5 s packet time-out
    // per read, so three attempts give 4 × 5000 ms.
    int elapsed_ms;
  } cases[] = {
      {"good frame acknowledged", true, 3, "", {{good, 0}}, 0, "Oabc", {kAckText}, 0},
      {"good frame, acknowledgements off", false, 3, "", {{good, 0}}, 0, "Oabc", {}, 0},
      {"garbage and a stray ETX before the STX",
       true,
       3,
       "",
       {{"zz\x03q" + good, 0}},
       0,
       "Oabc",
       {kAckText},
       0},
      {"the checksum in a later chunk",
       true,
       3,
       "",
       {{good.substr(0, good.size() - 1), 0}, {good.substr(good.size() - 1), 2000}},
       0,
       "Oabc",
       {kAckText},
       2000},
      {"the frame's start already read",
       true,
       3,
       "\x02",
       {{good.substr(1), 0}},
       0,
       "Oabc",
       {kAckText},
       0},
      {"a write block holding STX, ETX and ENQ",
       true,
       3,
       "",
       {{Frame(block), 0}},
       0,
       block,
       {kAckText},
       0},
      {"a zero-length write block",
       true,
       3,
       "",
       {{Frame(Block("")), 0}},
       0,
       Block(""),
       {kAckText},
       0},
      {"a lone ETX before the STX: NAK and a new read",
       true,
       1,
       "",
       {{"\x03\x02Oabc", 0}, {good, 6000}},
       0,
       "Oabc",
       {kNakText, kAckText},
       6000},
      {"bad checksum refused and read again",
       true,
       3,
       "",
       {{Frame("Oabc", 2, true), 0}, {good, 100}},
       0,
       "Oabc",
       {kNakText, kAckText},
       100},
      {"bad checksum refused, acknowledgements off",
       false,
       3,
       "",
       {{Frame("Oabc", 2, true), 0}, {good, 100}},
       0,
       "Oabc",
       {kNakText},
       100},
      {"bad checksum at every attempt",
       false,
       1,
       "",
       {{Frame("Oabc", 2, true), 0}, {Frame("Oabc", 2, true), 100}},
       1,
       "",
       {kNakText},
       100},
      {"a silent peer: three NAKs, four reads",
       true,
       3,
       "",
       {},
       1,
       "",
       {kNakText, kNakText, kNakText},
       4 * 5000},
      {"a silent peer, no read attempts", true, 0, "", {}, 1, "", {}, 5000},
      {"after a NAK the frame is read from its start again",
       false,
       1,
       "\x02",
       {{"Oab", 0}, {good, 6000}},
       0,
       "Oabc",
       {kNakText},
       6000},
  };
  // In the lone-ETX case the first read is refused, and the one further attempt takes the good
  // frame at 6000 ms. The last case shows that the caller's start is not used again for the second
  // read, which needs its own STX.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_ = std::make_shared<MemoryChannel>();
    // In "the checksum in a later chunk" the byte arriving 2000 ms after the rest is still taken,
    // being within the 3 s character time-out.
    Initialise(c.acks, c.read_attempts);
    Script(c.arrivals);
    // "stale" shows that ReadPacket clears the packet on failure rather than leaving the caller's
    // text.
    std::string packet = "stale";
    EXPECT_EQ(iso_.ReadPacket(packet, c.start), c.result);
    EXPECT_EQ(packet, c.packet);
    EXPECT_EQ(Writes(), c.writes);
    // Any failure, a bad checksum included, is reported as the read time-out.
    if (c.result != 0) {
      EXPECT_EQ(iso_.lErrorCode(), kReadTimeoutCode);
      EXPECT_EQ(iso_.strErrorMessage(), "Timed out reading ISO packet");
    }
    EXPECT_EQ(channel_->Elapsed(), Millis(c.elapsed_ms));
  }
}

TEST_F(IsoProtocolTest, ReadsWithTheLinksChecksumType) {
  const struct {
    int32_t link_type;
    int frame_type;
    bool good;
  } cases[] = {
      {0, 0, true},  {1, 1, true},  {2, 2, true}, {7, 2, true},  // any other type: high first
      {1, 2, false}, {0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.link_type << " reading " << c.frame_type);
    channel_ = std::make_shared<MemoryChannel>();
    // With zero read attempts, a frame that fails the link's check is refused with no NAK and no
    // second read, so each case is decided by its one frame.
    Initialise(true, 0, 3, c.link_type);
    Script({{Frame("Oabc", c.frame_type), 0}});
    std::string packet;
    EXPECT_EQ(iso_.ReadPacket(packet, ""), c.good ? 0 : 1);
    EXPECT_EQ(Writes(), c.good ? std::vector<std::string>{kAckText} : std::vector<std::string>{});
  }
  // A write block is checked with the link's type too: the LRC never
  // matches its two CRC bytes.
  channel_ = std::make_shared<MemoryChannel>();
  Initialise(true, 0, 3, 0);
  Script({{Frame(Block("abc")), 0}});
  std::string packet;
  EXPECT_EQ(iso_.ReadPacket(packet, ""), 1);
}

TEST_F(IsoProtocolTest, AFrameEndsAtItsLengthAndWhatFollowsStays) {
  Initialise(true);
  // The block's data holds an ETX, which must not end the frame early.
  const std::string block = Block("x\x03y");
  // One chunk holds two whole frames and the start of a third; the third's remaining bytes come at
  // 50 ms and its two CRC bytes at 60 ms.
  Script({{Frame("Oone") + Frame(block) +
               "\x02"
               "Oth",
           0},
          {"ree\x03", 50}});
  std::string tail = Frame("Othree");
  channel_->Arrive(tail.substr(tail.size() - 2), Millis(60));
  std::string packet;
  // Each ReadPacket keeps what follows its frame for the next call, so three reads are served from
  // these arrivals.
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0);
  EXPECT_EQ(packet, "Oone");
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0);
  EXPECT_EQ(packet, block);
  EXPECT_EQ(channel_->Elapsed(), Millis(0));  // both from the one chunk
  // The third read has to wait for the bytes due at 50 ms and 60 ms.
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0);
  EXPECT_EQ(packet, "Othree");
  EXPECT_EQ(Writes(), std::vector<std::string>(3, kAckText));

  // What follows a frame is discarded by a flush.
  LinkLog log;
  // Initialises again with a log that can be read back; the channel and its script carry on, so
  // the new arrivals at 100 ms count from when the channel was made.
  iso_.InitialiseObject(channel_, log.log(), 2, 30, 5, 3, kStx, 3, 3, false, true);
  Script({{Frame("Oa") + "junk", 100}, {"more", 100}});
  ASSERT_EQ(iso_.ReadPacket(packet, ""), 0);
  // The flush takes both the bytes left after the frame and those still on the channel, and logs
  // them as one text.
  EXPECT_EQ(iso_.FlushBuffer(), 0);
  EXPECT_EQ(channel_->pending(), 0u);
  EXPECT_EQ(log.Starting("INFO   : "),
            std::vector<std::string>{"INFO   : Flushed Buffer: strData=junkmore"});
  EXPECT_EQ(iso_.FlushBuffer(), 0);  // nothing: no line
  EXPECT_EQ(log.Starting("INFO   : ").size(), 1u);
}

TEST_F(IsoProtocolTest, SendPacket) {
  const std::string frame = Frame("Oabc");
  const struct {
    const char* name;
    bool acks;
    int32_t send_attempts;
    std::vector<Arrival> arrivals;
    // Code and message are checked only for failures; a refusal by the peer is reported with the
    // read time-out code too.
    int32_t result;
    int32_t code;
    std::string message;
    // How many times the frame went out: a NAK costs one resend, while silence or a stray
    // character ends the send at the 3 s character time-out, counted from the write, with no
    // resend.
    size_t writes;
    int elapsed_ms;
  } cases[] = {
      {"acknowledged", true, 3, {{kAckText, 100}}, 0, 0, "", 1, 100},
      {"acknowledgements off", false, 3, {{kNakText, 0}}, 0, 0, "", 1, 0},
      {"NAK then ACK", true, 3, {{kNakText, 100}, {kAckText, 200}}, 0, 0, "", 2, 200},
      {"refused at every attempt",
       true,
       3,
       {{kNakText, 100}, {kNakText, 200}, {kNakText, 300}},
       1,
       kReadTimeoutCode,
       "Packet refused by peer after 3 attempts",
       3,
       300},
      {"no attempts",
       true,
       0,
       {{kAckText, 0}},
       1,
       kReadTimeoutCode,
       "Packet refused by peer after 0 attempts",
       0,
       0},
      {"a stray character does not restart the wait",
       true,
       3,
       {{"x", 2900}, {kAckText, 3500}},
       1,
       kReadTimeoutCode,
       "Timed out reading ISO packet",
       1,
       3000},
      {"stray characters before the ACK are passed over",
       true,
       3,
       {{"\x02zz", 10}, {kAckText, 20}},
       0,
       0,
       "",
       1,
       20},
      {"silence: no resend",
       true,
       3,
       {},
       1,
       kReadTimeoutCode,
       "Timed out reading ISO packet",
       1,
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_ = std::make_shared<MemoryChannel>();
    // Read attempts stay at 3; only the send attempts vary between cases.
    Initialise(c.acks, 3, c.send_attempts);
    Script(c.arrivals);
    EXPECT_EQ(iso_.SendPacket("Oabc"), c.result);
    if (c.result != 0) {
      EXPECT_EQ(iso_.lErrorCode(), c.code);
      EXPECT_EQ(iso_.strErrorMessage(), c.message);
    }
    // Every write is the same whole frame, and with zero attempts nothing is written at all.
    EXPECT_EQ(Writes(), std::vector<std::string>(c.writes, frame));
    EXPECT_EQ(channel_->Elapsed(), Millis(c.elapsed_ms));
  }
}

TEST_F(IsoProtocolTest, ReadArbitraryData) {
  const struct {
    const char* name;
    // In seconds: 2 gives the 2000 ms limit, while 0 means one poll of the channel, which waits
    // the channel's 10 ms slice.
    int32_t timeout;
    // When set, the first character is returned whatever it is; otherwise stray characters such as
    // x, y and z are dropped until an ACK, NAK or STX, and an STX comes back with the rest of its
    // chunk.
    bool any;
    std::vector<Arrival> arrivals;
    int32_t result;
    std::string data;
    int elapsed_ms;
  } cases[] = {
      {"time-out 0: one poll", 0, false, {{kAckText, 20}}, 1, "", 10},
      {"time-out 0 with an answer waiting", 0, false, {{kNakText, 0}}, 0, kNakText, 0},
      {"STX and what followed it",
       2,
       false,
       {{"\x02"
         "Oab",
         500}},
       0,
       "\x02"
       "Oab",
       500},
      {"stray characters dropped", 2, false, {{"xy", 0}, {kAckText, 700}}, 0, kAckText, 700},
      {"any character", 2, true, {{"xy", 300}}, 0, "x", 300},
      {"nothing within the time-out", 2, false, {{"xyz", 0}, {kAckText, 2500}}, 1, "", 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_ = std::make_shared<MemoryChannel>();
    Initialise();
    Script(c.arrivals);
    // As with ReadPacket, a failure leaves data empty.
    std::string data = "stale";
    EXPECT_EQ(iso_.ReadArbitraryData(data, c.timeout, c.any), c.result);
    EXPECT_EQ(data, c.data);
    if (c.result != 0) {
      EXPECT_EQ(iso_.lErrorCode(), kReadTimeoutCode);
    }
    EXPECT_EQ(channel_->Elapsed(), Millis(c.elapsed_ms));
  }
}

TEST_F(IsoProtocolTest, WaitForEnq) {
  Initialise();
  // Stray bytes at 100 ms do not end the wait; the ENQ at 9000 ms does, and the bytes after it in
  // that chunk are thrown away with it.
  Script({{"ab", 100},
          {"c\x05"
           "de",
           9000}});
  EXPECT_EQ(iso_.WaitForEnq(), 0);
  EXPECT_EQ(channel_->Elapsed(), Millis(9000));
  EXPECT_EQ(channel_->pending(), 0u);  // the rest of the chunk went with it

  // Ten seconds whatever the enquiry time-out, and then a failure.
  EXPECT_EQ(iso_.WaitForEnq(), 1);
  EXPECT_EQ(iso_.lErrorCode(), kEnqCode);
  EXPECT_EQ(iso_.strErrorMessage(), "Failed reading ENQ character");
  EXPECT_EQ(channel_->Elapsed(), Millis(19000));
}

TEST_F(IsoProtocolTest, ABrokenConnectionEndsEveryWaitAtOnce) {
  // The text the channel gives for a reset connection, which each operation must pass through
  // unchanged.
  const std::string broken = "Failed reading from socket - WSA Error Code=104 WSA Error Message=";
  using Operation = int32_t (*)(TIsoProtocol&);
  const struct {
    const char* name;
    std::string before;  // what arrives before the peer closes
    Operation run;
  } cases[] = {
      {"ReadPacket",
       "\x02"
       "Oa",
       [](TIsoProtocol& iso) {
         std::string p;
         return iso.ReadPacket(p, "");
       }},
      {"SendPacket", "zz", [](TIsoProtocol& iso) { return iso.SendPacket("Oabc"); }},
      {"ReadArbitraryData", "zz",
       [](TIsoProtocol& iso) {
         std::string p;
         return iso.ReadArbitraryData(p, 3, false);
       }},
      {"WaitForEnq", "zz", [](TIsoProtocol& iso) { return iso.WaitForEnq(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_ = std::make_shared<MemoryChannel>();
    Initialise();
    // Bytes at 0 ms that do not complete the operation, then the break at 100 ms.
    channel_->Arrive(c.before, Millis(0)).Break(Millis(100));
    EXPECT_EQ(c.run(iso_), 1);
    EXPECT_EQ(iso_.lErrorCode(), kSocketReadCode);
    EXPECT_EQ(iso_.strErrorMessage(), broken);
    // Each wait ends at the break rather than running to its time-out.
    EXPECT_EQ(channel_->Elapsed(), Millis(100));
    // A read ended by the break is not answered with a NAK.
    for (const std::string& w : Writes()) EXPECT_NE(w, kNakText);
  }
}

TEST_F(IsoProtocolTest, FailuresOfTheChannelAndUnexpectedFailures) {
  Initialise();
  // Every write fails from here on, and both send methods pass the channel's code and text through
  // unchanged.
  channel_->FailWrites(1000014, "Failed writing packet to com port. Only 3 written");
  EXPECT_EQ(iso_.SendPacket("Oabc"), 1);
  EXPECT_EQ(iso_.lErrorCode(), 1000014);
  EXPECT_EQ(iso_.strErrorMessage(), "Failed writing packet to com port. Only 3 written");
  EXPECT_EQ(iso_.SendArbitraryData("x"), 1);
  EXPECT_EQ(iso_.lErrorCode(), 1000014);

  // This object has no channel, so each method reports an unexpected failure whose text names the
  // method.
  TIsoProtocol never_initialised;
  const std::string unset = "Object variable or With block variable not set";
  std::string data;
  EXPECT_EQ(never_initialised.SendPacket("Oabc"), 1);
  EXPECT_EQ(never_initialised.lErrorCode(), kUnexpectedFailureCode);
  EXPECT_EQ(never_initialised.strErrorMessage(), "TIsoProtocol.SendPacket() Failed - " + unset);
  EXPECT_EQ(never_initialised.SendArbitraryData("x"), 1);
  EXPECT_EQ(never_initialised.strErrorMessage(),
            "TIsoProtocol.SendABitraryData() Failed - " + unset);
  EXPECT_EQ(never_initialised.ReadArbitraryData(data, 0, true), 1);
  EXPECT_EQ(never_initialised.strErrorMessage(),
            "TIsoProtocol.ReadArbitraryData() Failed - " + unset);
  // Flushing with no channel still succeeds.
  EXPECT_EQ(never_initialised.FlushBuffer(), 0);
}

TEST_F(IsoProtocolTest, PacketLogLines) {
  testsupport::TempFolder folder("isolog");
  const struct {
    // The four cases show that control gates the ENQ wait's line, processing gates the lines for
    // packet traffic, and server switches each tag from CLIENT to SERVER.
    bool control, processing, server;
    std::vector<std::string> lines;  // the text after each line's tag
  } cases[] = {
      {true,
       true,
       false,
       {"CLIENT IN  : x<ENQ>", "CLIENT OUT : <STX>A<ETX>B", "CLIENT IN  : <SYN>",
        "CLIENT IN  : <ACK>", "CLIENT IN  : <STX>Wxy<NAK>", "CLIENT OUT : <NAK>",
        "CLIENT OUT : raw"}},
      {true, false, true, {"SERVER IN  : x<ENQ>"}},
      {false,
       true,
       true,
       {"SERVER OUT : <STX>A<ETX>B", "SERVER IN  : <SYN>", "SERVER IN  : <ACK>",
        "SERVER IN  : <STX>Wxy<NAK>", "SERVER OUT : <NAK>", "SERVER OUT : raw"}},
      {false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << c.processing << c.server);
    testsupport::LogFileCapture capture(folder.path());
    log_ = std::make_shared<common::TQVClientLog>();
    log_->InitialiseLogging(folder.path(), "TravokeClient.log", true, c.control, c.processing);
    channel_ = std::make_shared<MemoryChannel>();
    // Uses checksum type 0, a 1 s packet time-out, one read attempt and acknowledgements on;
    // control bytes are logged by name, such as <ENQ>.
    iso_.InitialiseObject(channel_, log_, 0, 30, 1, 3, kStx, 1, 3, c.server, true);
    // The ENQ, then a stray SYN before the ACK to the send, then a write block too short to
    // complete; the SYN and the ACK are logged as separate IN lines.
    Script({{"x\x05", 0}, {"\x16" + kAckText, 10}, {"\x02Wxy\x15", 20}});
    ASSERT_EQ(iso_.WaitForEnq(), 0);
    ASSERT_EQ(iso_.SendPacket("A"), 0);
    std::string packet;
    // The short block times out and is answered with one NAK; the second read also fails but,
    // being the last, sends none.
    EXPECT_EQ(iso_.ReadPacket(packet, ""), 1);  // an incomplete write block, refused
    ASSERT_EQ(iso_.SendArbitraryData("raw"), 0);
    std::vector<std::string> got;
    for (const std::string& line : capture.Lines()) got.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(got, c.lines);
  }
}

}  // namespace
}  // namespace travoke
