/*
 * Runs TSerial against a pseudo-terminal mapped to the name COM12, so that real open, termios,
 * read and write calls reach a device whose controller side the tests read and write directly.
 * Fake clocks replace the platform clock, so time-outs and pauses are measured in fake time
 * instead of being waited out. Static helpers are checked first (code mapping and device names);
 * then the fixture tests open, close, re-configure, refused settings, paced writes, reads with
 * each copy's time-outs, Initialise's closing rule and unexpected failures.
 */
#include "common/serial/tserial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/clock.h"

namespace common {
namespace {

using platform::Millis;
using platform::SerialFlow;
using platform::SerialParity;
using platform::SerialStopBits;

TEST(TSerialSettings, CodesGiveLineSettings) {
  const struct {
    int32_t databits, parity, stopbit, flow;
    int bits;
    SerialParity want_parity;
    SerialStopBits want_stop;
    SerialFlow want_flow;
  } cases[] = {
      {0, 0, 0, 0, 4, SerialParity::kEven, SerialStopBits::kOne, SerialFlow::kNone},
      {1, 1, 1, 1, 5, SerialParity::kOdd, SerialStopBits::kOneAndHalf, SerialFlow::kRtsCts},
      {2, 2, 2, 2, 6, SerialParity::kNone, SerialStopBits::kTwo, SerialFlow::kDtrDsr},
      {3, 3, 5, 3, 7, SerialParity::kSpace, SerialStopBits::kTwo, SerialFlow::kXonXoff},
      {4, 4, -1, 4, 8, SerialParity::kMark, SerialStopBits::kTwo, SerialFlow::kDtrDsr},
      {9, 7, 2, -1, 8, SerialParity::kSpace, SerialStopBits::kTwo,
       SerialFlow::kDtrDsr},  // out of range
  };
  for (const auto& c : cases) {
    TConnectionInfo info;
    info.lDatabits = c.databits;
    info.lParity = c.parity;
    info.lStopbit = c.stopbit;
    info.lFlowControl = c.flow;
    const auto s = SerialLineSettingsFrom(info, 4800);
    SCOPED_TRACE(c.databits);
    EXPECT_EQ(s.baud_rate, 4800);
    EXPECT_EQ(s.data_bits, c.bits);
    EXPECT_EQ(s.parity, c.want_parity);
    EXPECT_EQ(s.stop_bits, c.want_stop);
    EXPECT_EQ(s.flow, c.want_flow);
  }
}

TEST(TSerialSettings, PortsAboveNineOpenUnderTheLongNamePrefix) {
  EXPECT_EQ(TSerial::DeviceName("COM9"), "COM9");
  // Ports above 9 take the long prefix; COMX reads no number above 9, so it keeps its name.
  EXPECT_EQ(TSerial::DeviceName("COM10"), "\\\\.\\COM10");
  EXPECT_EQ(TSerial::DeviceName("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(TSerial::DeviceName("COMX"), "COMX");
  EXPECT_EQ(TSerial::DeviceName("CO"), "CO");
}

// A serial port on a pseudo-terminal, named COM12 (opened under the long name).
class TSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open().ok());
    // Makes the port name COM12 reach the pseudo-terminal's device. TearDown removes the mapping
    // so that the next test starts without it.
    platform::MapSerialDevice("COM12", pty_.device());
    info_->strComPort = "COM12";
    info_->lBaudRate = 9600;
    info_->lParity = TConnectionInfo::kParityNone;
    info_->lDatabits = TConnectionInfo::kDatabits8;
    info_->lStopbit = TConnectionInfo::kStopbitsOne;
    info_->lFlowControl = TConnectionInfo::kFlowNone;
  }
  void TearDown() override { platform::MapSerialDevice("COM12", ""); }
  void Open(TSerial& port) {
    ASSERT_EQ(port.Initialise(info_), 0);
    ASSERT_EQ(port.Connect(), 0) << port.strErrorMessage();
    ASSERT_EQ(port.Configure(), 0) << port.strErrorMessage();
  }
  // Drain collects everything TSerial wrote, until read on the controller returns no more bytes.
  std::string Drain() {
    std::string got;
    char buffer[1024];
    for (ssize_t n; (n = ::read(pty_.controller(), buffer, sizeof buffer)) > 0;)
      got.append(buffer, n);
    return got;
  }
  termios DeviceSettings() {
    termios t{};
    // The device is opened separately, so the test sees the settings the device holds rather than
    // what TSerial believes it set.
    const int fd = ::open(pty_.device().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
  }

  platform::PseudoTerminal pty_;
  std::shared_ptr<TConnectionInfo> info_ = std::make_shared<TConnectionInfo>();
};

TEST_F(TSerialTest, OpensOnceAndClosesOnce) {
  TSerial port;
  Open(port);
  EXPECT_EQ(port.Connect(), 1);
  EXPECT_EQ(port.strErrorMessage(), "COM Port is already opened");
  EXPECT_TRUE(port.IsOpen());

  // Another driver cannot take the port while it is open.
  TSerial other;
  ASSERT_EQ(other.Initialise(info_), 0);
  EXPECT_EQ(other.Connect(), 1);
  // The second driver's open fails with EBUSY while the first holds the port, and its error text
  // names the short name.
  EXPECT_EQ(other.lErrorCode(), EBUSY);
  EXPECT_EQ(other.strErrorMessage(), "Failed opening COM Port COM12");

  EXPECT_EQ(port.Disconnect(), 0);
  // The second Disconnect sets nothing: the code stays 0, and the text is still the one left by
  // the Connect failure above.
  EXPECT_EQ(port.Disconnect(), 1);  // not open: nothing set
  EXPECT_EQ(port.lErrorCode(), 0);
  EXPECT_EQ(port.strErrorMessage(), "COM Port is already opened");
  EXPECT_EQ(other.Connect(), 0);
}

TEST_F(TSerialTest, ConfigureReadsTheSettingsObjectEachTime) {
  TSerial port;
  Open(port);
  EXPECT_EQ(DeviceSettings().c_cflag & (CSTOPB | PARODD | CRTSCTS), 0u);
  // These changes go through the shared settings object, with no new Initialise, and Configure
  // picks them up.
  info_->lStopbit = TConnectionInfo::kStopbitsTwo;
  info_->lParity = TConnectionInfo::kParityOdd;
  info_->lFlowControl = TConnectionInfo::kFlowXonXoff;
  ASSERT_EQ(port.Configure(), 0) << port.strErrorMessage();
  termios t = DeviceSettings();
  EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), static_cast<tcflag_t>(CSTOPB | PARODD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  // VSTART and VSTOP hold 17 and 19, the ASCII XON and XOFF characters.
  EXPECT_EQ(t.c_cc[VSTART], 17);
  EXPECT_EQ(t.c_cc[VSTOP], 19);
  info_->lFlowControl = TConnectionInfo::kFlowRtsCts;
  ASSERT_EQ(port.Configure(), 0);
  t = DeviceSettings();
  EXPECT_EQ(t.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  // Switching to RTS/CTS clears the XON/XOFF flags that the previous Configure set.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(TSerialTest, SettingsLinuxCannotExpressFailTheConfiguration) {
  const struct {
    int32_t TConnectionInfo::*field;
    int32_t value;
    const char* text;
  } cases[] = {
      {&TConnectionInfo::lDatabits, TConnectionInfo::kDatabits4,
       "Failed setting opened port with DCB settings: 4 data bits are not supported"},
      {&TConnectionInfo::lFlowControl, TConnectionInfo::kFlowDtrDsr,
       "Failed setting opened port with DCB settings: DTR/DSR flow control is not supported"},
      {&TConnectionInfo::lFlowControl, 7,
       "Failed setting opened port with DCB settings: DTR/DSR flow control is not supported"},
      {&TConnectionInfo::lBaudRate, 14400,
       "Failed setting opened port with DCB settings: baud rate 14400 is not supported"},
  };
  for (const auto& c : cases) {
    // SetUp resets the settings to the fixture's values, so each case differs in one field only.
    SetUp();
    (*info_).*c.field = c.value;
    TSerial port;
    ASSERT_EQ(port.Initialise(info_), 0);
    ASSERT_EQ(port.Connect(), 0);
    // Connect succeeds and the failure comes only when the settings are applied, each with EINVAL.
    EXPECT_EQ(port.Configure(), 1);
    EXPECT_EQ(port.lErrorCode(), EINVAL);
    EXPECT_EQ(port.strErrorMessage(), c.text);
  }
  // A port that was initialised but never connected fails at the first step, reading the settings.
  TSerial closed;
  ASSERT_EQ(closed.Initialise(info_), 0);
  EXPECT_EQ(closed.Configure(), 1);
  EXPECT_EQ(closed.strErrorMessage(), "Failed retrieving DCB settings for opened port");
}

// A fake clock that notes, at every pause, how many bytes the peer has seen.
class PieceClock final : public platform::Clock {
 public:
  // Installs itself as the platform clock until it is destroyed, so WriteData's pauses arrive
  // here.
  explicit PieceClock(int controller) : controller_(controller) {
    previous_ = &platform::GetClock();
    platform::SetClock(this);
  }
  ~PieceClock() override { platform::SetClock(previous_); }
  platform::MonoClock::time_point Now() override { return fake_.Now(); }
  platform::WallClock::time_point WallNow() override { return fake_.WallNow(); }
  int Poll(pollfd* fds, nfds_t count, Millis timeout) override {
    return fake_.Poll(fds, count, timeout);
  }
  void SleepFor(Millis d) override {
    pauses.push_back(d);
    // At each pause it notes the bytes the peer received since the previous pause, which is the
    // size of the piece just sent.
    pieces.push_back(Take());
    fake_.SleepFor(d);
  }
  size_t Take() {
    size_t got = 0;
    char buffer[1024];
    for (ssize_t n; (n = ::read(controller_, buffer, sizeof buffer)) > 0;)
      got += static_cast<size_t>(n);
    return got;
  }
  std::vector<Millis> pauses;
  std::vector<size_t> pieces;

 private:
  platform::FakeClock fake_;
  platform::Clock* previous_;
  int controller_;
};

TEST_F(TSerialTest, WritesInPacedChunks) {
  TSerial port;
  Open(port);
  {
    PieceClock clock(pty_.controller());
    EXPECT_EQ(port.WriteData(std::string(600, 'x'), true, 250, 400), 600);
    // The last piece has no pause after it, so it is taken once WriteData returns.
    clock.pieces.push_back(clock.Take());
    EXPECT_EQ(clock.pieces, (std::vector<size_t>{250, 250, 100}));
    EXPECT_EQ(clock.pauses, (std::vector<Millis>{Millis(400), Millis(400)}));
  }
  port.Disconnect();
  const struct {
    std::string text;
    bool chunks;
    int32_t size;
    int32_t written;
    const char* message;
  } cases[] = {
      {"abc", false, 0, 3, ""},
      {"abc", true, 250, 3, ""},  // shorter than one chunk
      {"abcdef", true, 3, 6, ""},
      {"", false, 0, 0, "Empty buffer passed. No data to write"},
      {"", true, 250, 0, "Empty buffer passed. No data to write"},
      {"abc", true, 0, 0, "Empty buffer passed. No data to write"},  // chunk size below 1
  };
  // A fresh port for each case, so the error text starts empty and only this case can set it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.size));
    TSerial fresh;
    Open(fresh);
    EXPECT_EQ(fresh.WriteData(c.text, c.chunks, c.size, 0), c.written);
    EXPECT_EQ(fresh.strErrorMessage(), c.message);
    // Checks that exactly the counted bytes reached the peer.
    EXPECT_EQ(Drain(), c.text.substr(0, static_cast<size_t>(c.written)));
  }
}

TEST_F(TSerialTest, ReadsWithTheCopysTimeOuts) {
  // Reads advance the fake clock by the time-out they waited out.
  platform::ScopedFakeClock clock;
  for (SerialCopy copy : {SerialCopy::kPaymentClient, SerialCopy::kDownloadClient}) {
    TSerial port(copy);
    Open(port);
    std::string got = "stale";
    const auto start = clock->Now();
    // With nothing waiting, ReadData returns 0 after the copy's total time-out and clears "stale".
    EXPECT_EQ(port.ReadData(got, 1), 0);
    EXPECT_EQ(got, "");
    EXPECT_EQ(clock->Now() - start, Millis(copy == SerialCopy::kPaymentClient ? 1000 : 10));
    ASSERT_EQ(::write(pty_.controller(), "\x02\xA3", 2), 2);
    EXPECT_EQ(port.ReadData(got, 1), 1);
    EXPECT_EQ(got, "\x02");
    // Asking for 5 bytes with only 1 waiting returns that 1 byte.
    EXPECT_EQ(port.ReadData(got, 5), 1);
    EXPECT_EQ(got, "\xA3");
    EXPECT_EQ(port.ReadData(got, 0), -1);
    EXPECT_EQ(port.strErrorMessage(), "Number of bytes to read must be greater than 0");
    ASSERT_EQ(::write(pty_.controller(), "junk", 4), 4);
    // Clearing the input drops "junk", so the next read gets nothing.
    port.ClearInputBuffer();
    EXPECT_EQ(port.ReadData(got, 4), 0);
    port.Disconnect();
    EXPECT_EQ(port.ReadData(got, 1), -1);
    EXPECT_EQ(port.strErrorMessage(), "Port closed");
    EXPECT_EQ(port.WriteData("x", false, 0, 0), -1);
    port.ClearOutputBuffer();  // closed: nothing happens
  }
}

TEST_F(TSerialTest, ReadWaitingTakesWhatIsThereWithoutAnIdleTail) {
  platform::ScopedFakeClock clock;
  TSerial port(SerialCopy::kDownloadClient);
  Open(port);
  std::string got = "stale";
  auto start = clock->Now();
  // With nothing waiting, ReadWaiting waits the download copy's 10 ms and then returns 0.
  EXPECT_EQ(port.ReadWaiting(got, 100), 0);  // nothing: the read time-out
  EXPECT_EQ(got, "");
  EXPECT_EQ(clock->Now() - start, Millis(10));
  ASSERT_EQ(::write(pty_.controller(),
                    "\x02"
                    "abc\x03",
                    5),
            5);
  start = clock->Now();
  // Five bytes are waiting, but the call returns only the 3 asked for; the other 2 stay for the
  // next read.
  EXPECT_EQ(port.ReadWaiting(got, 3), 3);  // at most the count asked for
  EXPECT_EQ(got,
            "\x02"
            "ab");
  EXPECT_EQ(port.ReadWaiting(got, 100), 2);
  EXPECT_EQ(got, "c\x03");
  // No fake time passes, because bytes were already there and the follow-up read waits zero.
  EXPECT_EQ(clock->Now() - start, Millis(0));  // no wait once bytes were there
  EXPECT_EQ(port.ReadWaiting(got, 0), -1);
  EXPECT_EQ(port.strErrorMessage(), "Number of bytes to read must be greater than 0");
  port.Disconnect();
  EXPECT_EQ(port.ReadWaiting(got, 1), -1);
  EXPECT_EQ(port.strErrorMessage(), "Port closed");
}

TEST_F(TSerialTest, InitialiseMarksThePortNotOpenAsTheCopyChooses) {
  // The download client's copy keeps the port open to re-apply settings.
  TSerial download(SerialCopy::kDownloadClient);
  Open(download);
  ASSERT_EQ(download.Initialise(info_, false), 0);
  EXPECT_TRUE(download.IsOpen());
  // The port is still open, so the settings are applied again, and the baud rate 14400 is refused.
  EXPECT_EQ(download.SetBaudRate(14400), 1);
  EXPECT_EQ(download.strErrorMessage(),
            "Failed setting opened port with DCB settings: baud rate 14400 is not supported");
  ASSERT_EQ(download.Initialise(info_, true), 0);
  EXPECT_FALSE(download.IsOpen());

  // Marking it not open releases the port, so it can be opened again.
  TSerial payment;
  Open(payment);
  // The payment copy closes the port even when asked not to.
  ASSERT_EQ(payment.Initialise(info_, false), 0);
  EXPECT_FALSE(payment.IsOpen());
  EXPECT_EQ(payment.Connect(), 0) << payment.strErrorMessage();
}

TEST_F(TSerialTest, UnexpectedFailuresKeepTheCode) {
  TSerial port;
  // Without Initialise, Info throws; the code stays 0, and the text gets the class and method
  // prefix.
  EXPECT_EQ(port.Connect(), 1);  // never initialised
  EXPECT_EQ(port.lErrorCode(), 0);
  EXPECT_EQ(port.strErrorMessage(),
            "TSerialComms.Connect() Failed - Object variable or With block variable not set");
}

}  // namespace
}  // namespace common
