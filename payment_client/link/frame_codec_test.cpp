/*
 * Tests FrameCodec against an in-memory port scripted with peer bytes and quiet spells, all on a
 * fake clock so time-outs cost no real time. Table-driven cases cover read faults and send faults.
 * They check the result, the reported code, the header and payload outputs, and exactly what the
 * codec wrote back. Two further tests split a frame at each byte boundary and check the order of
 * the packet log.
 */
#include "payment_client/link/frame_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "payment_client/link/frame_port.h"
#include "platform/clock.h"

namespace qvclient {
namespace {

using std::chrono::seconds;

const std::string kAck(1, link_frame::kAck);
const std::string kNak(1, link_frame::kNak);
const std::string kEnq(1, link_frame::kEnq);
// A packet with a header the codec accepts; kRequestHeader is kRequest up to the payload, which is
// "hello".
const std::string kRequest = "4.5,5,A,P,1,0,C1,M1,hello";
const std::string kRequestHeader = "4.5,5,A,P,1,0,C1,M1,";
// A packet whose header the tests expect the codec to treat as a delay packet.
const std::string kDelay = "4.5,0,D,P,1,0,,,";

std::string Framed(const std::string& packet) {
  return link_frame::Frame(packet);
}
std::string BadCheck(const std::string& packet) {
  std::string frame = Framed(packet);
  // Flipping one bit of the check byte makes it mismatch while the frame's length and delimiters
  // stay intact.
  frame.back() = static_cast<char>(frame.back() ^ 0x20);
  return frame;
}

// One step of what the peer does: send bytes, or stay quiet for a while.
struct Step {
  std::string bytes;
  platform::Millis quiet{0};
};
Step Bytes(std::string b) {
  return {std::move(b), {}};
}
Step Quiet(seconds s) {
  return {{}, s};
}

// A codec over bytes in memory, with an owner that records the failure and
// the log. Rules as the TCP link's IP-to-serial mode uses.
struct Wire {
  explicit Wire(const std::vector<Step>& peer = {}) {
    // An empty bytes field marks a step as a pause, so a step cannot both send bytes and wait.
    for (const Step& s : peer) s.bytes.empty() ? port.Pause(s.quiet) : port.Arrive(s.bytes);
  }
  MemoryFramePort port;
  RecordingFrameOwner owner;
  // A 5-second ACK time-out, 3 transmissions per frame, and 3 bad frames per read.
  FrameCodec codec{port, owner, FrameRules{5, 3, 3}};
};

// Every time-out runs on the fake clock.
class FrameCodecTest : public ::testing::Test {
 protected:
  platform::ScopedFakeClock clock_;
};

// What a read ends with: a packet (code 0) or a failure, and the ACKs and
// NAKs it wrote.
struct Outcome {
  // 0 when the read should hand back a packet; otherwise the failure code the owner should hold.
  int32_t code;
  // The ACK and NAK bytes the codec should have written, in order.
  std::string answered;
  std::string header, payload;
};
Outcome Packet(std::string header, std::string payload, std::string answered) {
  return {0, std::move(answered), std::move(header), std::move(payload)};
}
Outcome Fails(int32_t code, std::string answered, std::string header = "",
              std::string payload = "") {
  return {code, std::move(answered), std::move(header), std::move(payload)};
}

TEST_F(FrameCodecTest, ReadFaults) {
  const Step stx_then_request = Bytes(std::string(1, link_frame::kStx) + kRequest);
  const Step request = Bytes(Framed(kRequest));
  const Step bad_request = Bytes(BadCheck(kRequest));
  const Step delay = Bytes(Framed(kDelay));
  const Step eight_seconds = Quiet(seconds(8));
  const Outcome answer = Packet(kRequestHeader, "hello", kAck);
  struct Case {
    const char* fault;
    std::vector<Step> peer;
    Outcome expected;
    // 0 means the read has no overall limit.
    int32_t max_read = 0;
    bool exit_on_delay = false;
  } cases[] = {
      {"a good frame", {request}, answer},
      {"bad check byte once, then the frame again",
       {bad_request, request},
       Packet(kRequestHeader, "hello", kNak + kAck)},
      {"bad check byte three times: the third fails the read unanswered",
       {bad_request, bad_request, bad_request},
       Fails(30092, kNak + kNak)},
      {"missing ETX, then silence", {stx_then_request}, Fails(30056, "")},
      {"missing ETX runs into the next frame, which is refused",
       {stx_then_request, request},
       Fails(30056, kNak)},
      {"bytes before STX are passed over", {Bytes("xy" + kAck + kEnq), request}, answer},
      {"a delay frame restarts the time-out",
       {eight_seconds, delay, eight_seconds, request},
       Packet(kRequestHeader, "hello", kAck + kAck)},
      {"without the delay frame the same wait times out",
       {eight_seconds, eight_seconds, request},
       Fails(30056, "")},
      {"a delay frame ends the read when asked to",
       {delay, request},
       Packet(kDelay, "", kAck),
       0,
       true},
      {"the overall limit ends a read that delay frames keep alive",
       {eight_seconds, delay, eight_seconds, delay, eight_seconds, request},
       Fails(30259, kAck + kAck),
       20},
      {"a frame that is no packet is accepted and the read times out",
       {Bytes(Framed("no header here"))},
       Fails(30056, kAck)},
      {"a payload shorter than its header says",
       {Bytes(Framed("4.5,10,A,P,1,0,,,short"))},
       Fails(30092, kAck, "4.5,10,A,P,1,0,,,", "short")},
      {"a payload longer than its header says",
       {Bytes(Framed("4.5,2,A,P,1,0,,,long"))},
       Fails(30092, kAck, "4.5,2,A,P,1,0,,,", "long")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Wire w(c.peer);
    std::string header, payload;
    const int32_t result =
        w.codec.ReadFrame(10, c.max_read, header, payload, false, c.exit_on_delay, false);
    // A failing read must return 1 whatever its code, and the message is printed to help diagnose
    // a mismatch.
    EXPECT_EQ(result, c.expected.code == 0 ? 0 : 1) << w.owner.strErrorMessage;
    if (c.expected.code != 0) {
      EXPECT_EQ(w.owner.lErrorCode, c.expected.code) << w.owner.strErrorMessage;
    }
    EXPECT_EQ(header, c.expected.header);
    EXPECT_EQ(payload, c.expected.payload);
    EXPECT_EQ(w.port.written(), c.expected.answered);
  }
}

TEST_F(FrameCodecTest, SendFaults) {
  struct Case {
    const char* fault;
    std::vector<Step> peer;
    // How many copies of the frame the port should have received.
    int32_t code;  // 0: the peer took the frame; else the send fails with this code
    int transmissions;
  } cases[] = {
      {"ACK at once", {Bytes(kAck)}, 0, 1},
      {"NAK, then ACK", {Bytes(kNak + kAck)}, 0, 2},
      {"ENQ, then ACK", {Bytes(kEnq + kAck)}, 0, 2},
      {"stray bytes before the ACK are passed over", {Bytes("x?" + kAck)}, 0, 1},
      {"refused as often as it may be sent", {Bytes(kNak + kEnq + kNak)}, 30089, 3},
      {"no answer", {}, 30172, 1},
      {"ACK after the time-out", {Quiet(seconds(6)), Bytes(kAck)}, 30172, 1},
      {"resends do not move the time-out",
       {Quiet(seconds(3)), Bytes(kNak), Quiet(seconds(3)), Bytes(kAck)},
       30172,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Wire w(c.peer);
    EXPECT_EQ(w.codec.SendFrame(kRequest), c.code == 0 ? 0 : 1) << w.owner.strErrorMessage;
    if (c.code != 0) {
      EXPECT_EQ(w.owner.lErrorCode, c.code) << w.owner.strErrorMessage;
    }
    EXPECT_EQ(w.port.frames_written(), c.transmissions);
    std::string expected;
    // Each transmission must be the same whole frame, so written() is the frame repeated.
    for (int i = 0; i < c.transmissions; ++i) expected += Framed(kRequest);
    EXPECT_EQ(w.port.written(), expected);
  }
}

// However the frame is split, the read puts it together; a read that stops
// at the gap gives back what it took, and the next read finds the frame whole.
TEST_F(FrameCodecTest, FrameSplitAtEveryByteBoundary) {
  const std::string frame = Framed(kRequest);
  // Starts at 1 so the first part always holds STX, and stops before the end so the second part is
  // never empty.
  for (size_t at = 1; at < frame.size(); ++at) {
    SCOPED_TRACE("split after byte " + std::to_string(at));
    for (bool exit_on_zero : {false, true}) {
      Wire w;
      // The pause between the two parts is where a read with bExitOnZeroBytesRead stops.
      w.port.Arrive(frame.substr(0, at)).Pause().Arrive(frame.substr(at));
      std::string header, payload;
      if (exit_on_zero) {
        EXPECT_EQ(w.codec.ReadFrame(10, 0, header, payload, false, false, true), 1);
        // queued() counting the whole frame shows that the first part went back to the port ahead
        // of the second.
        EXPECT_EQ(w.port.queued(), frame.size()) << "the bytes taken go back";
        // No ACK or NAK is written for a frame that is not yet complete.
        EXPECT_EQ(w.port.written(), "");
      }
      ASSERT_EQ(w.codec.ReadFrame(10, 0, header, payload, false, false, exit_on_zero), 0)
          << w.owner.strErrorMessage;
      EXPECT_EQ(header, kRequestHeader);
      EXPECT_EQ(payload, "hello");
      EXPECT_EQ(w.port.written(), kAck);
    }
  }
}

// The packet log sees every byte that crossed the wire, in order.
TEST_F(FrameCodecTest, LogsWhatCrossesTheWire) {
  Wire w;
  // A stray byte, then a frame with a bad check byte, then the good frame.
  w.port.Arrive("z").Arrive(BadCheck(kRequest)).Arrive(Framed(kRequest));
  std::string header, payload;
  ASSERT_EQ(w.codec.ReadFrame(10, 0, header, payload, false, false, false), 0);
  using Entry = std::pair<std::string, bool>;
  // The bad frame is logged whole, check byte included, before its NAK; the good frame is logged
  // before its ACK.
  EXPECT_EQ(w.owner.log, (std::vector<Entry>{{"z", false},
                                             {BadCheck(kRequest), false},
                                             {kNak, true},
                                             {Framed(kRequest), false},
                                             {kAck, true}}));
}

}  // namespace
}  // namespace qvclient
