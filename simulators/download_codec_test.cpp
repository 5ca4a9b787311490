/*
 * Tests the codec against bytes worked out by hand, the frame reader on mixed traffic and split
 * feeds, the line timing arithmetic, paced writes through a pipe, and a ScriptedLinkPeer driven
 * over loopback TCP by a client that gets each expectation wrong.
 */
#include "simulators/download_codec.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "simulators/download_link_peer.h"

namespace sim {
namespace {

using Event = DownloadFrameReader::Event;

TEST(DownloadCodecTest, ChecksAndFramesOnTheWire) {
  // The nine digits are the usual test input for CRC parameters; 0xFEE8 is the register after all
  // of them.
  EXPECT_EQ(DownloadCrc16("123456789"), 0xFEE8);
  EXPECT_EQ(DownloadCheck("123456789", kDlCrcHighFirst), "\xFE\xE8");
  EXPECT_EQ(DownloadCheck("123456789", kDlCrcLowFirst), "\xE8\xFE");
  // The LRC is the XOR of all bytes: 0x41 ^ 0x03 = 0x42.
  EXPECT_EQ(DownloadLrc("A\x03"), 0x42);
  // Byte strings worked out by hand from the frame layouts.
  const struct {
    std::string packet;
    int type;
    std::string frame;
  } cases[] = {
      {"123456789", kDlCrcHighFirst,
       "\x02"
       "123456789\x03\x6A\x0D"},
      {"123456789", kDlCrcLowFirst,
       "\x02"
       "123456789\x03\x0D\x6A"},
      {"123456789", kDlLrc,
       "\x02"
       "123456789\x03\x32"},
      {WriteBlockPacket(256, "abc"), kDlLrc,
       std::string("\x02W\x00\x03\x00\x00\x01\x00"
                   "abc\x5E\xC4",
                   13)},
      {WriteBlockPacket(0, "\x02\x03\x05"), kDlCrcLowFirst,
       std::string("\x02W\x00\x03\x00\x00\x00\x00\x02\x03\x05\x9E\x51", 13)},
  };
  // Both write blocks end in two high-first CRC bytes and no ETX although their cases name kDlLrc
  // and kDlCrcLowFirst; the second block's data holds the STX and ETX values as they are.
  for (const auto& c : cases) EXPECT_EQ(DownloadFrame(c.packet, c.type), c.frame) << c.type;
  EXPECT_NE(DownloadFrame("x", kDlLrc, true), DownloadFrame("x", kDlLrc));
}

TEST(DownloadCodecTest, ReaderTakesFramesByTheirEndOrLength) {
  // The data holds ETX, STX and ACK, which the reader must take as data because the length field,
  // not ETX, ends a block.
  const std::string block = WriteBlockPacket(9, std::string("\x03\x02\x06", 3));
  const struct {
    const char* name;
    int type;
    std::vector<std::string> feeds;
    std::vector<Event> events;
  } cases[] = {
      {"control bytes and strays",
       kDlCrcHighFirst,
       {"\x06\x15\x05z"},
       {{Event::kControl, "", true, 0x06},
        {Event::kControl, "", true, 0x15},
        {Event::kControl, "", true, 0x05},
        {Event::kStray, "", true, 'z'}}},
      {"a frame in pieces",
       kDlCrcHighFirst,
       {"\x02"
        "Oab",
        "c\x03\x45", "\x1D"},
       {{Event::kFrame, "Oabc", true, 0}}},
      {"a write block holding ETX, STX and ACK",
       kDlCrcHighFirst,
       {DownloadFrame(block, kDlCrcHighFirst) + "\x06"},
       {{Event::kFrame, block, true, 0}, {Event::kControl, "", true, 0x06}}},
      {"a wrong check",
       kDlLrc,
       {DownloadFrame("Oab", kDlLrc, true)},
       {{Event::kFrame, "Oab", false, 0}}},
      {"an empty packet", kDlLrc, {DownloadFrame("", kDlLrc)}, {{Event::kFrame, "", true, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reader per case, since a reader keeps its state between feeds; in "a frame in
    // pieces" the packet and its two check bytes arrive over three feeds.
    DownloadFrameReader reader(c.type);
    std::vector<Event> got;
    for (const std::string& feed : c.feeds)
      for (const Event& e : reader.Feed(feed)) got.push_back(e);
    const std::vector<Event>& want = c.events;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, want[i].kind);
      EXPECT_EQ(got[i].packet, want[i].packet);
      EXPECT_EQ(got[i].check_ok, want[i].check_ok);
      EXPECT_EQ(got[i].byte, want[i].byte);
    }
    // Every case ends on a frame boundary, so nothing is left half read.
    EXPECT_FALSE(reader.InFrame());
  }
}

TEST(DownloadCodecTest, LineTiming) {
  using namespace std::chrono;
  // Ten bits at 115200 baud come to 86805.5 ns, truncated.
  EXPECT_EQ(ByteTime(115200), nanoseconds(86805));
  LineTiming line(115200);
  const LineTiming::Clock::time_point t0{};
  line.Carry(1000, t0);
  EXPECT_EQ(line.Done(), t0 + 1000 * nanoseconds(86805));
  // Written while the line is still busy: carried after what went before.
  line.Carry(10, t0 + milliseconds(10));
  // The 10 bytes queue behind the first 1000, which are carried until about 86.8 ms, so the total
  // is 1010 byte times.
  EXPECT_EQ(line.Done(), t0 + 1010 * nanoseconds(86805));
  // At one second the line is idle again, so counting restarts at the write time.
  line.Carry(10, t0 + seconds(1));
  EXPECT_EQ(line.Done(), t0 + seconds(1) + 10 * nanoseconds(86805));
}

TEST(DownloadCodecTest, PacedWritesTakeTheLinesTime) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes(576, 'x');  // 50 ms at 115200 baud
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WritePaced(fds[1], bytes, 115200));
  // The last byte may go only once 575 byte times have passed, about 49.9 ms after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(48));
  std::string got(bytes.size(), '\0');
  EXPECT_EQ(::read(fds[0], got.data(), got.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(got, bytes);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ScriptedLinkPeerTest, NotesWhatTheClientGotWrong) {
  ScriptedLinkPeer peer;
  std::string error;
  // The client below sends a wrong packet, NAK where ACK is expected, and a frame with a spoiled
  // check; each step notes a mismatch and the script still reaches its reply "Ook".
  ASSERT_TRUE(peer.Start({},
                         {LinkStep::ExpectFrame("Oright"), LinkStep::ExpectByte(kAck),
                          LinkStep::ExpectFrame(), LinkStep::SendFrame("Ook")},
                         &error))
      << error;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port() is read after Start has returned true, when the listener is open.
  a.sin_port = htons(peer.Port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string sent = DownloadFrame("Owrong", kDlCrcHighFirst) + "\x15" +
                           DownloadFrame("Ospoilt", kDlCrcHighFirst, true);
  ASSERT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // All four steps done means the reply has been written, so the recv below finds it.
  ASSERT_TRUE(peer.WaitDone());
  const std::string answer = DownloadFrame("Ook", kDlCrcHighFirst);
  std::string got(answer.size(), '\0');
  EXPECT_EQ(::recv(fd, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(got, answer);
  EXPECT_EQ(peer.Frames(), (std::vector<std::string>{"Owrong", "Ospoilt"}));
  EXPECT_EQ(peer.FrameChecks(), (std::vector<bool>{true, false}));
  EXPECT_EQ(peer.Received(), sent);
  // The empty ExpectFrame accepts any packet, so the spoiled frame gives only the wrong-check
  // mismatch.
  EXPECT_EQ(peer.Mismatches(), (std::vector<std::string>{"expected frame Oright, got Owrong",
                                                         "expected byte \\x06, got \\x15",
                                                         "frame with a wrong check: Ospoilt"}));
  ::close(fd);
}

}  // namespace
}  // namespace sim
