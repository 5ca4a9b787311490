/*
 * Tests port-name mapping, line settings, and SerialPort against a PseudoTerminal in place of a
 * serial cable. For each test, the fixture maps COM7 to a fresh pseudo-terminal's device end and
 * reads what the port writes from the controller end. The read test installs ScopedFakeClock, so
 * time limits pass on the fake clock and are checked exactly.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failing pseudo-terminal stops the test before any mapping is made.
    ASSERT_EQ(pty_.Open().code(), 0);
    // COM7 then resolves through the map to the pseudo-terminal's /dev/pts path.
    MapSerialDevice("COM7", pty_.device());
  }
  // An empty device removes the entry, so COM7 falls back to /dev/ttyS6 outside the fixture.
  void TearDown() override { MapSerialDevice("COM7", ""); }
  // The controller end is non-blocking, so the loop stops at the first read that finds nothing,
  // and Drain returns what has been sent so far without waiting.
  std::string Drain() {
    std::string got;
    char buffer[1024];
    for (ssize_t n; (n = ::read(pty_.controller(), buffer, sizeof buffer)) > 0;)
      got.append(buffer, n);
    return got;
  }
  PseudoTerminal pty_;
};

TEST(SerialDeviceMap, NamesMapToDevices) {
  // Lower-case "com4" in the variable still matches "COM4", because map keys are upper-cased.
  testsupport::ScopedEnv devices("EFT_SERIAL_DEVICES", "com4=/dev/ttyACM0;COM5=/dev/ttyUSB1");
  // Stored under the key "COM2".
  MapSerialDevice("com2", "/dev/ttyUSB0");
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM10", "/dev/ttyS9"},
      {"\\\\.\\COM12", "/dev/ttyS11"},  // the long-name prefix names the same port
      {"COM2", "/dev/ttyUSB0"},
      {"\\\\.\\com2", "/dev/ttyUSB0"},
      {"COM4", "/dev/ttyACM0"},
      {"COM5", "/dev/ttyUSB1"},  // from the environment
      {"COM0", ""},
      {"COM", ""},
      {"COMX", ""},
      {"LPT1", ""},
      {"COM1/../x", ""},
  };
  // Each name goes through MapKey and then the map or the fallback. For example, "\\\\.\\COM12"
  // becomes "COM12" and then /dev/ttyS11, while "COM0" passes the digit check but gives number 0
  // and so an empty path.
  for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.device) << c.name;
  // With the entry removed, COM2 takes the fallback again and gives /dev/ttyS1.
  MapSerialDevice("COM2", "");
  EXPECT_EQ(SerialDevicePath("COM2"), "/dev/ttyS1");
}

// Aggregate initialisation fills SerialLineSettings in member order: {9600, 4} is 9600 baud with 4
// data bits, and {0} asks for baud 0, which is not in the speed table.
TEST(SerialLineSettings, SettingsLinuxCannotExpressAreRefused) {
  const struct {
    SerialLineSettings settings;
    const char* reason;
  } cases[] = {
      {{9600, 4}, "4 data bits are not supported"},
      {{9600, 8, SerialParity::kNone, SerialStopBits::kOneAndHalf},
       "one and a half stop bits are not supported"},
      {{9600, 8, SerialParity::kNone, SerialStopBits::kOne, SerialFlow::kDtrDsr},
       "DTR/DSR flow control is not supported"},
      {{14400}, "baud rate 14400 is not supported"},
      {{0}, "baud rate 0 is not supported"},
  };
  for (const auto& c : cases) {
    termios t{};
    // A marker value: a refused setting must leave t exactly as it was.
    t.c_cflag = CS7;
    const Status s = ApplyLineSettings(c.settings, t);
    EXPECT_EQ(s.code(), EINVAL);
    // context() carries the refusal reason, compared word for word.
    EXPECT_EQ(s.context(), c.reason);
    EXPECT_EQ(t.c_cflag, static_cast<tcflag_t>(CS7));  // untouched
  }
}

// Each case lists the c_cflag and c_iflag bits that must end up set and those that must end up
// clear. The shared checks cover raw mode, the speed in both directions, and CREAD and CLOCAL.
TEST(SerialLineSettings, EachSettingSetsItsFlags) {
  const struct {
    SerialLineSettings settings;
    speed_t speed;
    tcflag_t size, cflag_set, cflag_clear, iflag_set, iflag_clear;
  } cases[] = {
      {{9600, 8, SerialParity::kNone}, B9600, CS8, 0, PARENB | CSTOPB | CRTSCTS, 0, IXON | IXOFF},
      {{19200, 7, SerialParity::kEven, SerialStopBits::kTwo},
       B19200,
       CS7,
       PARENB | CSTOPB,
       PARODD | CMSPAR,
       0,
       0},
      {{4800, 6, SerialParity::kOdd}, B4800, CS6, PARENB | PARODD, CMSPAR | CSTOPB, 0, 0},
      {{2400, 5, SerialParity::kMark}, B2400, CS5, PARENB | PARODD | CMSPAR, 0, 0, 0},
      {{1200, 8, SerialParity::kSpace}, B1200, CS8, PARENB | CMSPAR, PARODD, 0, 0},
      {{9600, 8, SerialParity::kNone, SerialStopBits::kOne, SerialFlow::kRtsCts},
       B9600,
       CS8,
       CRTSCTS,
       0,
       0,
       IXON | IXOFF},
      {{115200, 8, SerialParity::kNone, SerialStopBits::kOne, SerialFlow::kXonXoff},
       B115200,
       CS8,
       0,
       CRTSCTS,
       IXON | IXOFF,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.baud_rate);
    // Start from a cooked terminal with every flag the settings may clear.
    termios t{};
    // Every flag a case may clear starts set, so a missing clear would show. HUPCL lies outside
    // the bits ApplyLineSettings touches.
    t.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    t.c_iflag = IXON | IXOFF | ICRNL;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_oflag = OPOST;
    const Status s = ApplyLineSettings(c.settings, t);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & c.cflag_set, c.cflag_set);
    EXPECT_EQ(t.c_cflag & c.cflag_clear, 0u);
    // HUPCL survives because it is not in the cleared mask. CREAD and CLOCAL are ORed in on every
    // accepted call.
    EXPECT_EQ(t.c_cflag & (HUPCL | CREAD | CLOCAL), static_cast<tcflag_t>(HUPCL | CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & c.iflag_set, c.iflag_set);
    // ICRNL is cleared for raw input whatever the flow setting.
    EXPECT_EQ(t.c_iflag & (c.iflag_clear | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    if (c.settings.flow == SerialFlow::kXonXoff) {
      // These are the xon_char and xoff_char defaults from SerialLineSettings.
      EXPECT_EQ(t.c_cc[VSTART], 17);
      EXPECT_EQ(t.c_cc[VSTOP], 19);
    }
  }
}

// A pseudo-terminal keeps the stop bits, flow control and mode (not the
// character size or parity enable): enough to see settings reach the device.
TEST_F(SerialPortTest, SettingsReachTheDevice) {
  SerialPort port;
  ASSERT_EQ(port.Open("COM7").code(), 0);
  termios t{};
  ASSERT_EQ(port.GetTermios(t).code(), 0);
  ASSERT_TRUE(ApplyLineSettings(
                  {19200, 8, SerialParity::kOdd, SerialStopBits::kTwo, SerialFlow::kXonXoff}, t)
                  .ok());
  ASSERT_EQ(port.SetTermios(t).code(), 0);
  termios back{};
  ASSERT_EQ(port.GetTermios(back).code(), 0);
  EXPECT_EQ(back.c_cflag & (CSTOPB | PARODD), static_cast<tcflag_t>(CSTOPB | PARODD));
  EXPECT_EQ(back.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(back.c_lflag & ICANON, 0u);
}

TEST_F(SerialPortTest, OpenIsExclusiveAndNeedsATerminal) {
  SerialPort first, second;
  ASSERT_EQ(first.Open("COM7").code(), 0);
  // Both give EBUSY for different reasons: second is refused by the device's exclusive mode and
  // lock, and first by its own already-open check.
  EXPECT_EQ(second.Open("COM7").code(), EBUSY);
  EXPECT_EQ(first.Open("COM7").code(), EBUSY);
  EXPECT_EQ(first.Close().code(), 0);
  // Once Close has cleared exclusive mode and dropped the lock, another object can open the port.
  EXPECT_EQ(second.Open("COM7").code(), 0);
  // first was already closed above.
  EXPECT_EQ(first.Close().code(), EBADF);

  MapSerialDevice("COM8", "/dev/null");
  // /dev/null opens, but isatty fails, giving ENOTTY.
  EXPECT_EQ(first.Open("COM8").code(), ENOTTY);
  MapSerialDevice("COM8", "/nonexistent/tty");
  // ENOENT here comes from open's errno.
  EXPECT_EQ(first.Open("COM8").code(), ENOENT);
  MapSerialDevice("COM8", "");
  // LPT1 maps to no device, so Open fails with ENOENT before any open call.
  EXPECT_EQ(first.Open("LPT1").code(), ENOENT);
  EXPECT_FALSE(first.IsOpen());
}

TEST_F(SerialPortTest, ReadsWithTimeOutsOnTheClock) {
  SerialPort port;
  ASSERT_EQ(port.Open("COM7").code(), 0);
  ScopedFakeClock clock;
  std::string got = "stale";
  // Nothing arrives: the read ends after its total time-out.
  auto start = clock->Now();
  // Nothing to read: gap_end stays at max, so only the 1000 ms total bounds the wait, and the fake
  // time passed is exactly 1000 ms.
  EXPECT_EQ(port.Read(got, 1, Millis(1000), Millis(1000)).code(), 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(clock->Now() - start, Millis(1000));

  // What is there is returned at once; a shortfall waits out the interval.
  ASSERT_EQ(::write(pty_.controller(), "abc", 3), 3);
  start = clock->Now();
  // With "abc" waiting, read asks for min(2, 512) bytes and returns "ab" without polling, so the
  // clock does not move.
  EXPECT_EQ(port.Read(got, 2, Millis(1000), Millis(1000)).code(), 0);
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(clock->Now(), start);
  // "c" is read, then the 10 ms gap ends long before the 5000 ms total, so Read returns "c" after
  // 10 ms.
  EXPECT_EQ(port.Read(got, 5, Millis(5000), Millis(10)).code(), 0);
  EXPECT_EQ(got, "c");
  EXPECT_EQ(clock->Now() - start, Millis(10));

  size_t written = 0;
  // All five bytes fit at once, so Write does not wait.
  EXPECT_EQ(port.Write("hello", Millis(1000), written).code(), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(Drain(), "hello");

  ASSERT_EQ(::write(pty_.controller(), "xyz", 3), 3);
  port.DiscardInput();
  // With total 0, the read after the discard finds nothing, Until gives 0, and Read ends ok with
  // an empty result.
  EXPECT_EQ(port.Read(got, 3, Millis(0), Millis(0)).code(), 0);
  EXPECT_EQ(got, "");

  port.Close();
  // Once closed, Read and Write report EBADF before touching the descriptor.
  EXPECT_EQ(port.Read(got, 1, Millis(0), Millis(0)).code(), EBADF);
  EXPECT_EQ(port.Write("x", Millis(0), written).code(), EBADF);
}

}  // namespace
}  // namespace platform
