/*
 * Tests TSerialComms against a pseudo-terminal mapped to a COM name. The tests cover the settings
 * text, opening, reconfiguring and closing a port, refused settings, a second open of a held port,
 * retries with a pause between attempts, chunked writes, a write that cannot finish, and a full
 * framed exchange through TIsoProtocol with a scripted peer. PausingClock replaces the platform
 * clock, so each pause the link takes runs a test step; that lets a test free a port or read the
 * other end at the moment the link waits. SerialLinkTest maps COM7 to a fresh pseudo-terminal for
 * each test and reads its controller side to see what the link wrote.
 */
#include "download_client/protocol/serial_comms.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/link_testing.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "simulators/download_link_peer.h"

namespace travoke {
namespace {

using common::TConnectionInfo;
using platform::Millis;
using sim::LinkStep;

// Builds 19200 baud, eight data bits, no parity, one stop bit and no flow control with the given
// attempt count; the tests then change single fields from there.
std::shared_ptr<TConnectionInfo> Settings(const std::string& port, int32_t attempts = 1) {
  auto info = std::make_shared<TConnectionInfo>();
  info->strComPort = port;
  info->lBaudRate = 19200;
  info->lParity = TConnectionInfo::kParityNone;
  info->lDatabits = TConnectionInfo::kDatabits8;
  info->lStopbit = TConnectionInfo::kStopbitsOne;
  info->lFlowControl = TConnectionInfo::kFlowNone;
  info->lConnectionAttempts = attempts;
  return info;
}

// A fake clock that runs a step of the test at each pause.
class PausingClock : public platform::FakeClock {
 public:
  // Installs itself as the clock the platform layer uses, and clears that clock again when
  // destroyed, so the hook only runs while this object is in scope.
  explicit PausingClock(std::function<void(Millis)> at_pause) : at_pause_(std::move(at_pause)) {
    platform::SetClock(this);
  }
  ~PausingClock() override { platform::SetClock(nullptr); }
  // Runs the test's step before passing the pause on to FakeClock, so the step runs at the exact
  // point the link would wait.
  void SleepFor(Millis d) override {
    at_pause_(d);
    FakeClock::SleepFor(d);
  }

 private:
  std::function<void(Millis)> at_pause_;
};

// The table gives the mapping the text follows. Parity 0..4 is Even, Odd, None, Space, Mark. Data
// bits 0..4 are 4..8. Stop bits 0..2 are 1, 1.5, 2. Flow 0..3 is None, RtsCts, DtrDsr, XonXoff.
// Out-of-range codes such as 5, -1, 3 or 4 leave that field empty rather than failing.
TEST(TSerialCommsTest, SettingsText) {
  const struct {
    int32_t parity, databits, stopbit, flow;
    const char* text;
  } cases[] = {
      {2, 4, 0, 0,
       "Port=COM3, BaudRate=19200, Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None"},
      {0, 0, 1, 1,
       "Port=COM3, BaudRate=19200, Parity=Even ,Databits=4 ,Stopbit=1.5 ,Flowcontrol=RtsCts"},
      {1, 1, 2, 2,
       "Port=COM3, BaudRate=19200, Parity=Odd ,Databits=5 ,Stopbit=2 ,Flowcontrol=DtrDsr"},
      {3, 2, 0, 3,
       "Port=COM3, BaudRate=19200, Parity=Space ,Databits=6 ,Stopbit=1 ,Flowcontrol=XonXoff"},
      {4, 3, 0, 0,
       "Port=COM3, BaudRate=19200, Parity=Mark ,Databits=7 ,Stopbit=1 ,Flowcontrol=None"},
      {5, -1, 3, 4, "Port=COM3, BaudRate=19200, Parity= ,Databits= ,Stopbit= ,Flowcontrol="},
  };
  // Each case starts from the COM3 defaults and overrides only the four coded fields, so the port
  // and baud parts of the text stay the same in every row.
  for (const auto& c : cases) {
    auto info = Settings("COM3");
    info->lParity = c.parity;
    info->lDatabits = c.databits;
    info->lStopbit = c.stopbit;
    info->lFlowControl = c.flow;
    EXPECT_EQ(TSerialComms::SettingsText(*info), c.text);
  }
}

// A COM port on a pseudo-terminal.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open().ok());
    // Connect calls naming COM7 now reach this terminal's device; TearDown maps the name to an
    // empty path so no later test finds it.
    platform::MapSerialDevice("COM7", pty_.device());
  }
  void TearDown() override { platform::MapSerialDevice("COM7", ""); }
  // Reads from the other end until at least `count` bytes have come or two
  // seconds have passed, then takes what else is there: the terminal layer
  // hands written bytes to the other end on its own schedule, so a count of
  // what is waiting right after a write can fall short on a busy machine.
  std::string ReadAtLeast(size_t count) const {
    std::string got;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count) {
      // The time left is recomputed on each pass, so several polls together never wait past the
      // single two-second deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{pty_.controller(), POLLIN, 0};
      // A poll time-out or error ends the wait early; what arrived so far is still returned, and
      // the caller's comparison shows any shortfall.
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(pty_.controller(), buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    // Bytes already waiting beyond `count` are taken too, so the next read starts after everything
    // this write produced.
    return got + Drain();
  }
  std::string Drain() const {
    std::string got;
    char buffer[4096];
    // Reads until a read yields nothing, collecting only what the other end already holds.
    for (ssize_t n; (n = ::read(pty_.controller(), buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  }

  platform::PseudoTerminal pty_;
  LinkLog log_;
};

TEST_F(SerialLinkTest, OpensConfiguredAndReopensAfterDisconnect) {
  TSerialComms link;
  auto info = Settings("COM7");
  // The attempt count of 1 means a failure here is the first open, with no pause.
  ASSERT_EQ(link.Connect(info, log_.log()), 0) << link.strErrorMessage();
  // A second Connect on an open link returns success without reopening, and logs no second
  // "Connected to" line, as the check below shows.
  EXPECT_EQ(link.Connect(info, log_.log()), 0);  // already connected
  // A serial link reports no connection data, unlike the socket channel, which reports the address
  // it reached.
  EXPECT_EQ(link.strConnectionData(), "");
  EXPECT_EQ(log_.Starting("INFO   : Connected to "),
            std::vector<std::string>{"INFO   : Connected to Port=COM7, BaudRate=19200, "
                                     "Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None "
                                     ",Connection Attempt=1"});
  termios t{};
  ASSERT_EQ(::tcgetattr(pty_.controller(), &t), 0);
  // The speed the link set is read back from the controller side of the terminal, which shares the
  // line settings.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));

  // New settings on the open port, and a new speed alone.
  auto changed = Settings("COM7");
  changed->lDatabits = TConnectionInfo::kDatabits7;
  changed->lParity = TConnectionInfo::kParityEven;
  changed->lBaudRate = 9600;
  // ConfigureComPort applies the whole new set to the already open port; only the speed can be
  // checked on a pseudo-terminal.
  link.ConfigureComPort(changed);
  // (A pseudo-terminal keeps 8 data bits and no parity whatever it is told.)
  ASSERT_EQ(::tcgetattr(pty_.controller(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  changed->lBaudRate = 38400;
  // SetBaudRate changes only the speed; the other fields in `changed` are not checked here.
  link.SetBaudRate(changed);
  ASSERT_EQ(::tcgetattr(pty_.controller(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  changed->lDatabits = TConnectionInfo::kDatabits4;
  link.ConfigureComPort(changed);
  // A refused setting on an open port is reported with the port-open code, and the message names
  // the unsupported value.
  EXPECT_EQ(link.lErrorCode(), kPortOpenCode);
  EXPECT_EQ(link.strErrorMessage(),
            "Failed setting opened port with DCB settings: 4 data bits are not supported");

  // Disconnect after a failed reconfigure still succeeds and logs the close.
  ASSERT_EQ(link.Disconnect(), 0);
  EXPECT_EQ(log_.Starting("INFO   : Connection Closed"),
            std::vector<std::string>{"INFO   : Connection Closed"});
  // A second Disconnect on a closed link is a no-op returning 0, and reconnecting with the first
  // settings then works again.
  EXPECT_EQ(link.Disconnect(), 0);
  ASSERT_EQ(link.Connect(info, log_.log()), 0) << link.strErrorMessage();
}

TEST_F(SerialLinkTest, RefusedSettingsAndASecondOpen) {
  const struct {
    const char* name;
    int32_t databits, flow;
    std::string message;
  } cases[] = {
      {"4 data bits", TConnectionInfo::kDatabits4, TConnectionInfo::kFlowNone,
       "Failed setting opened port with DCB settings: 4 data bits are not supported"},
      {"DTR/DSR handshake", TConnectionInfo::kDatabits8, TConnectionInfo::kFlowDtrDsr,
       "Failed setting opened port with DCB settings: DTR/DSR flow control is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = Settings("COM7");
    info->lDatabits = c.databits;
    info->lFlowControl = c.flow;
    TSerialComms link;
    // Connect returns 1 when the settings are refused after the device opened.
    EXPECT_EQ(link.Connect(info, log_.log()), 1);
    EXPECT_EQ(link.lErrorCode(), kPortOpenCode);
    EXPECT_EQ(link.strErrorMessage(), c.message);
    // The port was closed again: it opens now.
    TSerialComms other;
    // Only possible if the failed Connect closed the device again; a port still held would make
    // this open fail as the second open below does.
    ASSERT_EQ(other.Connect(Settings("COM7"), nullptr), 0) << other.strErrorMessage();
  }

  TSerialComms first, second;
  ASSERT_EQ(first.Connect(Settings("COM7"), nullptr), 0);
  // While `first` holds COM7, a second link cannot open it; the failure is both returned and
  // logged as an ERROR line with code and message.
  EXPECT_EQ(second.Connect(Settings("COM7"), log_.log()), 1);
  EXPECT_EQ(second.lErrorCode(), kPortOpenCode);
  EXPECT_EQ(second.strErrorMessage(), "Failed opening COM Port COM7");
  EXPECT_EQ(log_.Starting("ERROR  : ").back(),
            "ERROR  : Error Code=1000018, Error Message=Failed opening COM Port COM7");
}

TEST_F(SerialLinkTest, AFailedOpenIsTriedAgainAfterAQuarterSecond) {
  // A separate serial object holds COM7 open, so the link's first attempt fails.
  auto holder = std::make_unique<common::TSerial>(common::SerialCopy::kDownloadClient);
  ASSERT_EQ(holder->Initialise(Settings("COM7")), 0);
  ASSERT_EQ(holder->Connect(), 0);
  // The other program lets the port go during the pause.
  PausingClock clock([&](Millis) { holder.reset(); });
  TSerialComms link;
  ASSERT_EQ(link.Connect(Settings("COM7", 3), log_.log()), 0) << link.strErrorMessage();
  // Exactly one 250 ms pause: attempt 1 failed, the pause ran, attempt 2 succeeded, and no pause
  // followed the success.
  EXPECT_EQ(clock.Slept(), Millis(250));
  EXPECT_EQ(log_.Starting("INFO   : Connected to ").size(), 1u);
  // The logged attempt number is the one that succeeded, here the second.
  EXPECT_NE(log_.Starting("INFO   : Connected to ")[0].find(",Connection Attempt=2"),
            std::string::npos);

  // A port that never opens: a pause between attempts, none after the last.
  TSerialComms missing;
  const Millis before = clock.Slept();
  // COM250 is never mapped, so both attempts fail.
  EXPECT_EQ(missing.Connect(Settings("COM250", 2), nullptr), 1);
  EXPECT_EQ(missing.lErrorCode(), kPortOpenCode);
  EXPECT_EQ(missing.strErrorMessage(), "Failed opening COM Port COM250");
  // Two attempts give one pause between them and none after the last, so the clock advances by 250
  // ms, not 500 ms.
  EXPECT_EQ(clock.Slept() - before, Millis(250));

  TSerialComms none;
  // Zero attempts is refused as a settings error before any open is tried.
  EXPECT_EQ(none.Connect(Settings("COM7", 0), nullptr), 1);
  EXPECT_EQ(none.lErrorCode(), kBadAttemptsCode);
}

TEST_F(SerialLinkTest, WritesInChunksOfAThousandBytesTenMillisecondsApart) {
  std::vector<std::pair<Millis, size_t>> pauses;  // each pause and the bytes sent before it
  std::string sent;
  // At each pause the step reads the next chunk from the other end and records the pause length
  // with the total received so far.
  PausingClock clock([&](Millis d) {
    sent += ReadAtLeast(1000);
    pauses.push_back({d, sent.size()});
  });
  TSerialComms link;
  ASSERT_EQ(link.Connect(Settings("COM7"), nullptr), 0);
  TIsoProtocol iso;
  // The no-op deleter leaves `link` owned by this test, so `iso` must not use it after the test
  // ends.
  iso.InitialiseObject(std::shared_ptr<TSerialComms>(&link, [](TSerialComms*) {}), nullptr, 2, 30,
                       5, 5, kStx, 3, 3, false, false);
  // One 1000-byte data block plus its framing is longer than 1000 bytes, so the frame needs two
  // chunks.
  const std::string block = sim::WriteBlockPacket(0, std::string(1000, 'd'));
  ASSERT_EQ(iso.SendPacket(block), 0) << iso.strErrorMessage();
  // Exactly one 10 ms pause, taken after the first 1000 bytes, and none after the last chunk.
  EXPECT_EQ((std::vector<std::pair<Millis, size_t>>{{Millis(10), 1000}}), pauses);
  // The rest of the frame is read and joined to the first chunk; together they must equal the
  // whole framed packet.
  EXPECT_EQ(sent + ReadAtLeast(sim::DownloadFrame(block, 2).size() - sent.size()),
            sim::DownloadFrame(block, 2));
}

TEST_F(SerialLinkTest, AWriteThePortDoesNotTakeWholeIsAFailure) {
  // Nobody reads the other end: the port fills, and a write gives up after
  // its time-out (instantly on the fake clock).
  platform::ScopedFakeClock clock;
  TSerialComms link;
  ASSERT_EQ(link.Connect(Settings("COM7"), nullptr), 0);
  // One megabyte is far more than the terminal buffer holds while nobody reads.
  const std::string data(1 << 20, 'd');
  // The write returns 1 because the port took only part of the data before the write timed out.
  EXPECT_EQ(link.WriteData(data), 1);
  EXPECT_EQ(link.lErrorCode(), kShortWriteCode);
  const std::string prefix = "Failed writing packet to com port. Only ";
  // The message must start with the prefix, followed by the number of bytes actually written.
  ASSERT_EQ(link.strErrorMessage().rfind(prefix, 0), 0u) << link.strErrorMessage();
  const std::string count = link.strErrorMessage().substr(prefix.size());
  EXPECT_LT(std::stoul(count), data.size());
  // The number must be followed only by " written", and must be below the size requested.
  EXPECT_EQ(count.substr(count.find(' ')), " written");
}

TEST(SerialPeerTest, FramesBothWaysOverAPseudoTerminal) {
  sim::ScriptedLinkPeer peer;
  sim::LinkPeerOptions options;
  options.transport = sim::LinkPeerOptions::Transport::kPseudoTerminal;
  options.baud_rate = 115200;
  // The block's data is made of control-character bytes, so the exchange checks that framing
  // carries them through unchanged.
  const std::string block = sim::WriteBlockPacket(5, std::string("\x03\x02\x15", 3));
  std::string error;
  // The script has the peer send ENQ, expect "Dreq" and acknowledge it, then send "Oname" twice.
  // The client must NAK the first copy and ACK the second, then ACK the data block.
  ASSERT_TRUE(peer.Start(
      options,
      {LinkStep::Enq(), LinkStep::ExpectFrame("Dreq"), LinkStep::Ack(),
       LinkStep::SendFrame("Oname", true), LinkStep::ExpectByte(kNak), LinkStep::SendFrame("Oname"),
       LinkStep::ExpectByte(kAck), LinkStep::SendFrame(block), LinkStep::ExpectByte(kAck)},
      &error))
      << error;
  // The peer's own pseudo-terminal runs at 115200 baud, while the client opens it with the 19200
  // defaults from Settings.
  platform::MapSerialDevice("COM8", peer.Device());
  auto channel = std::make_shared<TSerialComms>();
  LinkLog log;
  ASSERT_EQ(channel->Connect(Settings("COM8"), log.log()), 0) << channel->strErrorMessage();
  TIsoProtocol iso;
  iso.InitialiseObject(channel, log.log(), 2, 30, 5, 5, kStx, 3, 3, false, true);
  ASSERT_EQ(iso.WaitForEnq(), 0) << iso.strErrorMessage();
  ASSERT_EQ(iso.SendPacket("Dreq"), 0) << iso.strErrorMessage();
  std::string packet;
  // ReadPacket handles the NAK and the resend itself and returns "Oname" once.
  ASSERT_EQ(iso.ReadPacket(packet, ""), 0) << iso.strErrorMessage();
  EXPECT_EQ(packet, "Oname");
  ASSERT_EQ(iso.ReadPacket(packet, ""), 0) << iso.strErrorMessage();
  EXPECT_EQ(packet, block);
  EXPECT_TRUE(peer.WaitDone());
  // The peer records any step the client's bytes did not match; an empty list means the client
  // followed the script exactly.
  EXPECT_EQ(peer.Mismatches(), std::vector<std::string>{});
  // Disconnect comes before the mapping is removed, while COM8 still names the peer's device.
  channel->Disconnect();
  platform::MapSerialDevice("COM8", "");
}

}  // namespace
}  // namespace travoke
