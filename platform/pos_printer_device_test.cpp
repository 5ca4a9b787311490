/*
 * Tests the name map, the target parser, and claiming, writing and releasing over a
 * pseudo-terminal and a loopback TCP listener. The pseudo-terminal's device path serves as the
 * printer device file, and its controlling end is read back to check which bytes arrived. The
 * listener's accepted peer plays the printer port. A ScopedFakeClock records the time slept while
 * a second claim waits out its deadline on a held lock.
 */
#include "platform/pos_printer_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/serial_port.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// What the controlling end of `pty` has received so far.
std::string Drain(const PseudoTerminal& pty) {
  std::string got;
  char buffer[256];
  ssize_t n;
  // Appends chunks of up to 256 bytes for as long as read returns data.
  while ((n = ::read(pty.controller(), buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  return got;
}

TEST(PosPrinterDeviceTest, TargetsComeFromTheProgramOrTheVariable) {
  // The variable names Receipt twice, and the lookups show that case is ignored and the first
  // entry wins.
  testsupport::ScopedEnv env(kPosPrintersVariable,
                             "Receipt=/dev/usb/lp0;Bar=tcp:127.0.0.1:9100;Receipt=/dev/other");
  EXPECT_EQ(PosPrinterTarget("RECEIPT"), "/dev/usb/lp0") << "any case, first entry";
  EXPECT_EQ(PosPrinterTarget("bar"), "tcp:127.0.0.1:9100");
  EXPECT_EQ(PosPrinterTarget("Kitchen"), "");
  // A mapping made by the program overrides the variable's entry; mapping an empty target removes
  // only the program's entry, so the variable's value shows again.
  MapPosPrinter("receipt", "/dev/pts/9");
  EXPECT_EQ(PosPrinterTarget("Receipt"), "/dev/pts/9") << "the program's entry first";
  MapPosPrinter("RECEIPT", "");
  EXPECT_EQ(PosPrinterTarget("Receipt"), "/dev/usb/lp0");
}

TEST(PosPrinterDeviceTest, TargetsParseAsDeviceFilesOrPrinterPorts) {
  // Each case gives the expected outcome and, for accepted targets, the full address compared by
  // the defaulted operator==; tcp:9100 has no colon after the prefix and lp0 is no absolute path,
  // so both are refused.
  struct Case {
    const char* target;
    bool ok;
    PosPrinterAddress address;
  } cases[] = {
      {"/dev/usb/lp0", true, {"/dev/usb/lp0", "", 0}},
      {"tcp:127.0.0.1:9100", true, {"", "127.0.0.1", 9100}},
      {"tcp:printer.local:1", true, {"", "printer.local", 1}},
      {"tcp:127.0.0.1:0", false, {}},
      {"tcp:127.0.0.1:65536", false, {}},
      {"tcp:127.0.0.1:91x0", false, {}},
      {"tcp::9100", false, {}},
      {"tcp:9100", false, {}},
      {"lp0", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const Result<PosPrinterAddress> parsed = ParsePosPrinterTarget(c.target);
    EXPECT_EQ(parsed.ok(), c.ok) << c.target;
    if (parsed.ok()) {
      EXPECT_EQ(*parsed, c.address) << c.target;
    } else {
      EXPECT_EQ(parsed.status().code(), EINVAL) << c.target;
    }
  }
}

TEST(PosPrinterDeviceTest, ADeviceFileIsHeldByOneClaimAtATime) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Open().ok());
  const PosPrinterAddress address{pty.device(), "", 0};
  PosPrinterDevice first;
  ASSERT_TRUE(first.Claim(address, Deadline::In(Millis(1000))).ok());
  // A second claim on the same object is refused with EBUSY before anything is opened.
  EXPECT_EQ(first.Claim(address, Deadline::In(Millis(1000))).code(), EBUSY);
  // The data holds a NUL and control bytes, built with an explicit length of 5 so the NUL is not
  // taken as the end.
  ASSERT_TRUE(first.Write(std::string("ab\0\x1D\x56", 5), Deadline::In(Millis(1000))).ok());
  EXPECT_EQ(Drain(pty), std::string("ab\0\x1D\x56", 5)) << "bytes as they are";

  {
    ScopedFakeClock clock;
    PosPrinterDevice second;
    // first still holds the lock, so the second claim waits the whole five seconds on the fake
    // clock and then times out.
    EXPECT_EQ(second.Claim(address, Deadline::In(Millis(5000))).code(), ETIMEDOUT);
    EXPECT_GE(clock->Slept(), Millis(5000));
    EXPECT_FALSE(second.Claimed());
    // The lock goes with first's descriptor, so the same object's next claim succeeds.
    first.Release();
    EXPECT_TRUE(second.Claim(address, Deadline::In(Millis(5000))).ok()) << "free again";
  }
  // first was released inside the block, so writing now finds it unclaimed.
  EXPECT_EQ(first.Write("x", Deadline::In(Millis(10))).code(), EBADF);
}

TEST(PosPrinterDeviceTest, WhatIsNoDeviceIsRefused) {
  testsupport::TempFolder folder;
  testsupport::WriteText(folder / "file", "");
  PosPrinterDevice device;
  // An empty regular file opens but fails the character device check, while a missing path keeps
  // open's ENOENT.
  EXPECT_EQ(device.Claim({folder / "file", "", 0}, Deadline::In(Millis(100))).code(), EINVAL);
  EXPECT_EQ(device.Claim({folder / "missing", "", 0}, Deadline::In(Millis(100))).code(), ENOENT);
  EXPECT_FALSE(device.Claimed());
}

TEST(PosPrinterDeviceTest, APrinterPortIsClaimedByConnecting) {
  testsupport::LoopbackListener listener;
  PosPrinterDevice device;
  ASSERT_TRUE(device.Claim({"", "127.0.0.1", listener.port()}, Deadline::In(Millis(5000))).ok());
  ASSERT_TRUE(device.Write("receipt\x1D\x56", Deadline::In(Millis(5000))).ok());
  // Releasing closes the socket, so the read loop on the peer below ends at end of file after the
  // whole receipt.
  device.Release();
  ASSERT_GE(listener.Accept(), 0);
  std::string got;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(listener.peer(), buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(got, "receipt\x1D\x56");

  // A refusing listener makes the connect fail, and the released device object can be claimed
  // again for this test.
  testsupport::LoopbackListener refusing(testsupport::LoopbackListener::kRefusing);
  EXPECT_EQ(device.Claim({"", "127.0.0.1", refusing.port()}, Deadline::In(Millis(5000))).code(),
            ECONNREFUSED);
}

}  // namespace
}  // namespace platform
