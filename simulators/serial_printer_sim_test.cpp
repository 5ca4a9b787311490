/*
 * Checks end to end, through a real serial port opened by a mapped name, that the simulated
 * printer keeps and captures every byte it receives.
 */
#include "simulators/serial_printer_sim.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/serial_port.h"
#include "tests/support/temp_folder.h"

namespace sim {
namespace {

TEST(SimulatedSerialPrinterTest, KeepsAndCapturesEveryByte) {
  testsupport::TempFolder folder;
  SimulatedSerialPrinter printer;
  std::string error;
  ASSERT_TRUE(printer.Start(folder / "capture.bin", &error)) << error;
  platform::MapSerialDevice("COM31", printer.Device());
  platform::SerialPort port;
  ASSERT_TRUE(port.Open("COM31").ok());
  // Clearing the mapping after Open leaves the already open port usable for the write below.
  platform::MapSerialDevice("COM31", "");
  std::string sent;
  // The 5000 bytes cover every byte value and more than one 4096-byte read of the receiver, so
  // chunks must be appended in order.
  for (int i = 0; i < 5000; ++i) sent += static_cast<char>(i % 256);
  size_t written = 0;
  ASSERT_TRUE(port.Write(sent, platform::Millis(5000), written).ok());
  ASSERT_EQ(written, sent.size());
  ASSERT_TRUE(printer.WaitForBytes(sent.size(), platform::Millis(5000)));
  EXPECT_TRUE(printer.Received() == sent);
  printer.Stop();
  EXPECT_TRUE(testsupport::ReadText(folder / "capture.bin") == sent);
  // The bytes stay available after Stop, and a count one past them fails at once with a zero
  // timeout.
  EXPECT_FALSE(printer.WaitForBytes(sent.size() + 1, platform::Millis(0)));
}

}  // namespace
}  // namespace sim
