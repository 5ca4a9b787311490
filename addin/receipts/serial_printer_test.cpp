/*
 * Tests the serial printer functions against a simulated printer that COM7 is mapped to. The
 * checks cover the bytes the printer received, the log lines written to a temporary folder, and
 * the time slept on the fixed clock. Each test changes only what it needs on top of the fixture's
 * 9600 baud, 8 data bits, one stop bit and no flow control. TearDown unmaps COM7 and resets the
 * settings so nothing carries into the next test.
 */
#include "addin/receipts/serial_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/settings/settings_copies.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace ccaddin::CreditCardCommon {
namespace {

using Lines = std::vector<std::string>;

// The printer's settings on COM7, which leads to the simulated printer; the
// log in a folder of the test's own; the fixed local time of the log lines.
class SerialPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asserting here stops the test before anything runs against a simulator that did not start.
    ASSERT_TRUE(printer_.Start());
    platform::MapSerialDevice("COM7", printer_.Device());
    AddinSettings& s = Settings();
    // Resetting first means no printer or cut setting left by an earlier test can change the
    // mapping or the cut.
    s.Reset();
    s.strPrinterPort = "COM7";
    s.lPrinterBaudRate = 9600;
    s.lPrinterdatabits = 8;
    s.dPrinterStopbit = 1;
    s.lPrinterFlowControl = 0;
    // LogSerialPrinter writes its log under strConfigFileLocation, so the log lands in the test's
    // own folder.
    s.strConfigFileLocation = folder_.path();
  }
  void TearDown() override {
    platform::MapSerialDevice("COM7", "");
    Settings().Reset();
  }
  Lines LogLines() const { return log_.Lines(); }

  // Members are initialised in declaration order, so folder_ exists before log_ is built from its
  // path.
  sim::SimulatedSerialPrinter printer_;
  testsupport::TempFolder folder_;
  testsupport::LogFileCapture log_{folder_.path()};
  testsupport::FixedLocalTime time_{testsupport::kLogTime};
};

TEST_F(SerialPrinterTest, TextGoesInPacedChunksThenTheCut) {
  Settings().strPrinterCutPaper = "1B6D";
  const std::string text(600, 'R');
  ASSERT_EQ(OpenSerialPrinter(), 0);
  EXPECT_EQ(SerialWriteData(text), 0);
  EXPECT_EQ(CloseSerialPrinter(true), 0);
  // 602 is the 600 text characters plus the two cut bytes.
  ASSERT_TRUE(printer_.WaitForBytes(602, platform::Millis(5000)));
  EXPECT_EQ(printer_.Received(), text + "\x1B\x6D");
  // 600 characters go out as chunks of 250, 250 and 100. That is two pauses of 200 ms between
  // chunks, 400 ms in all.
  EXPECT_EQ(time_.clock().Slept(), platform::Millis(400)) << "250, 250 and 100 characters";
  // A receipt that goes through writes no log line and keeps no failure.
  EXPECT_EQ(LogLines(), Lines{});
  EXPECT_EQ(SerialPrinterFailure(), "");
}

// The odd-length, empty and not-requested cases all send only the text, yet each closing still
// answers 0.
TEST_F(SerialPrinterTest, OnlyAnEvenNonEmptyCutSequenceIsSent) {
  struct Case {
    const char* sequence;
    bool cut;
    std::string sent;
  } cases[] = {
      {"1B6D", true, "x\x1B\x6D"},
      {"1B6", true, "x"},
      {"", true, "x"},
      {"1B6D", false, "x"},
  };
  // Received keeps the bytes of every case, so the running total locates each case's own tail.
  size_t total = 0;
  for (const Case& c : cases) {
    Settings().strPrinterCutPaper = c.sequence;
    ASSERT_EQ(OpenSerialPrinter(), 0);
    SerialWriteData("x");
    EXPECT_EQ(CloseSerialPrinter(c.cut), 0) << c.sequence;
    total += c.sent.size();
    ASSERT_TRUE(printer_.WaitForBytes(total, platform::Millis(5000)));
    EXPECT_EQ(printer_.Received().substr(total - c.sent.size()), c.sent) << c.sequence;
  }
  // A short final wait shows that no byte arrived beyond those expected.
  EXPECT_FALSE(printer_.WaitForBytes(total + 1, platform::Millis(50))) << "nothing more";
}

TEST_F(SerialPrinterTest, APortThatCannotBeOpenedIsLoggedAtEveryStep) {
  // holder keeps COM7 open, so the printer's own opening of COM7 fails in the first case.
  platform::SerialPort holder;
  ASSERT_TRUE(holder.Open("COM7").ok());
  struct Case {
    const char* port;
    const char* why;
  } cases[] = {{"COM7", "a port held elsewhere"}, {"LPT1", "a name that maps to no device"}};
  for (const Case& c : cases) {
    // The capture is built inside the loop, so each case is compared against its own capture.
    testsupport::LogFileCapture log(folder_.path());
    Settings().strPrinterPort = c.port;
    EXPECT_EQ(OpenSerialPrinter(), 1) << c.why;
    EXPECT_EQ(SerialWriteData("never printed"), 1) << c.why;
    EXPECT_EQ(CloseSerialPrinter(true), 1) << c.why;
    const std::string description =
        std::string("Port=") + c.port + ", BaudRate=9600, Databits=8, Stopbit=1, FlowControl=NONE";
    const std::string prefix =
        std::string(testsupport::kLogPrefix) + "COM Settings=" + description + " : Error=";
    // Connect is the step that fails. The write and the disconnect then fail with "Port closed",
    // and each of the three failures is logged.
    EXPECT_EQ(log.Lines(), (Lines{prefix + "Connect() Failed - Failed opening COM Port " + c.port,
                                  prefix + "Writedata() Failed - Port closed",
                                  prefix + "Disconnect() Failed - Port closed"}))
        << c.why;
    // Only the first failure, the Connect one, is kept.
    EXPECT_EQ(SerialPrinterFailure(),
              std::string("Connect() Failed - Failed opening COM Port ") + c.port);
  }
  holder.Close();
  // After the holder lets COM7 go, the check shows that no byte reached the simulator.
  EXPECT_FALSE(printer_.WaitForBytes(1, platform::Millis(50))) << "no bytes";
}

// The cases cover the fallbacks: "x" gives NONE, an empty parity gives no parity part, 9 and 3
// data bits become 8, stop bits 3 and 0 become one, and flow 7 becomes RTSCTS.
TEST_F(SerialPrinterTest, SettingsMapToTheConnectionAndItsDescription) {
  struct Case {
    const char* parity;
    int32_t databits;
    double stopbit;
    int32_t flow;
    struct {
      int32_t lParity, lDatabits, lStopbit, lFlowControl;
    } expected;
    const char* description;
  } cases[] = {
      {"even", 8, 1, 0, {0, 4, 0, 0}, ", Parity=EVEN, Databits=8, Stopbit=1, FlowControl=NONE"},
      {"Odd", 7, 2, 1, {1, 3, 2, 3}, ", Parity=ODD, Databits=7, Stopbit=2, FlowControl=XONXOFF"},
      {"space",
       6,
       1.5,
       2,
       {3, 2, 1, 1},
       ", Parity=SPACE, Databits=6, Stopbit=1.5, FlowControl=RTSCTS"},
      {"M", 5, 3, 7, {4, 1, 0, 1}, ", Parity=MARK, Databits=5, Stopbit=1, FlowControl=RTSCTS"},
      {"x", 4, 0, 0, {2, 0, 0, 0}, ", Parity=NONE, Databits=4, Stopbit=1, FlowControl=NONE"},
      {"", 9, 1, 0, {2, 4, 0, 0}, ", Databits=8, Stopbit=1, FlowControl=NONE"},
      {"", 3, 1, 0, {2, 4, 0, 0}, ", Databits=8, Stopbit=1, FlowControl=NONE"},
  };
  for (const Case& c : cases) {
    AddinSettings& s = Settings();
    s.strPrinterParity = c.parity;
    s.lPrinterdatabits = c.databits;
    s.dPrinterStopbit = c.stopbit;
    s.lPrinterFlowControl = c.flow;
    s.strPrinterPort = "LPT1";  // no device: the opening logs its description
    const SerialPrinterSettings mapped = SerialPrinterSettingsFromSettings();
    const std::string why = std::string(c.parity) + " " + std::to_string(c.databits);
    EXPECT_EQ(mapped.info.strComPort, "LPT1");
    EXPECT_EQ(mapped.info.lBaudRate, 9600);
    EXPECT_EQ(mapped.info.lParity, c.expected.lParity) << why;
    EXPECT_EQ(mapped.info.lDatabits, c.expected.lDatabits) << why;
    EXPECT_EQ(mapped.info.lStopbit, c.expected.lStopbit) << why;
    EXPECT_EQ(mapped.info.lFlowControl, c.expected.lFlowControl) << why;
    const std::string description = std::string("Port=LPT1, BaudRate=9600") + c.description;
    EXPECT_EQ(mapped.description, description) << why;
    testsupport::LogFileCapture log(folder_.path());
    // The opening must log the same description that the mapping produced.
    EXPECT_EQ(OpenSerialPrinter(), 1);
    CloseSerialPrinter(false);
    const Lines lines = log.Lines();
    ASSERT_FALSE(lines.empty()) << why;
    EXPECT_EQ(lines.front(), std::string(testsupport::kLogPrefix) + "COM Settings=" + description +
                                 " : Error=Connect() Failed - Failed opening COM Port LPT1")
        << why;
  }
}

// The mapping accepts 4 data bits and 1.5 stop bits, but Configure fails and logs the driver's
// reason.
TEST_F(SerialPrinterTest, SettingsLinuxCannotExpressAreRefusedByTheDriver) {
  struct Case {
    int32_t databits;
    double stopbit;
    const char* reason;
    const char* description;
  } cases[] = {
      {4, 1, "4 data bits are not supported", "Databits=4, Stopbit=1"},
      {8, 1.5, "one and a half stop bits are not supported", "Databits=8, Stopbit=1.5"},
  };
  for (const Case& c : cases) {
    testsupport::LogFileCapture log(folder_.path());
    Settings().lPrinterdatabits = c.databits;
    Settings().dPrinterStopbit = c.stopbit;
    EXPECT_EQ(OpenSerialPrinter(), 1);
    CloseSerialPrinter(false);
    EXPECT_EQ(log.Lines(),
              Lines{std::string(testsupport::kLogPrefix) +
                    "COM Settings=Port=COM7, BaudRate=9600, " + c.description +
                    ", FlowControl=NONE : Error=Configure() Failed - Failed setting opened port "
                    "with DCB settings: " +
                    c.reason});
  }
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
