// Receipt files and their printing on each kind of printer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "addin/receipts/printer_selection.h"
#include "addin/receipts/receipt.h"
#include "addin/receipts/receipt_lines.h"
#include "addin/receipts/receipt_printer.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/receipts/recording_printer_testing.h"
#include "addin/settings/retail_host_testing.h"
#include "addin/settings/text_operations.h"
#include "platform/pos_printer_device.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/support/local_time.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;
using qvclient::QVClientTransInfo;

// 31 Jan 2024 14:30:05 UTC.
constexpr std::time_t kNameTime = 1706711405;

// Base for every test here: configuration goes to a fresh temporary folder, and the OPOS device is
// named "Receipt", which is the name the OPOS tests expect in Open and in the device mappings.
class ReceiptPrintTest : public ReceiptTest {
 protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    Settings().strConfigFileLocation = folder_.path();
    Settings().strOposPrinterDeviceName = "Receipt";
  }
  // The chosen system printer is shared state in CreditCardCommon, so it is forgotten here to keep
  // one test's choice out of the next.
  void TearDown() override {
    CreditCardCommon::ForgetCurrentSystemPrinter();
    ReceiptTest::TearDown();
  }
  static AddinSettings& Settings() { return CreditCardCommon::Settings(); }

  // Writes the merchant (or customer) copy of `record` as "sale.rcpt" into
  // the receipts folder; its full path.
  std::string WriteCopy(TReceipt& receipt, const QVClientTransInfo& record, bool merchant) {
    // Writes without the duplicate flag and with "sale.rcpt" as the name, so the long name is
    // "M_sale.rcpt" or "C_sale.rcpt". A failure is reported with the receipt's error text, but the
    // path is still returned.
    EXPECT_EQ(receipt.WriteReceiptFile(record, Till(), folder_ / "receipts", merchant, false,
                                       "sale.rcpt", false),
              0)
        << receipt.strErrorMessage();
    return folder_ / ("receipts/" + receipt.strLongReceiptFileName());
  }

  testsupport::TempFolder folder_;
  // Records every call made on it; tests that must not use OPOS check that its call list stays
  // empty.
  RecordingPrinterControl control_;
};

// The fixed clock makes the time part of each generated name predictable, and each case exercises
// one naming rule.
TEST_F(ReceiptPrintTest, FileNamesFollowTheStoreTillReferenceAndTime) {
  testsupport::FixedLocalTime time(kNameTime);
  struct Case {
    const char* store;
    const char* till;
    int32_t reference;
    const char* name;
    bool merchant, duplicate;
    const char* short_name;
    const char* long_prefix;
  } cases[] = {
      {"12", "3", 4711, "", true, false, "0000012_0000003_0000004711_20240131_143005.rcpt", "M_"},
      {"", "", 4711, "", false, false, "UNKNOWN_UNKNOWN_0000004711_20240131_143005.rcpt", "C_"},
      {"123456789", "3", 1, "", true, true, "1234567_0000003_0000000001_20240131_143005.rcpt",
       "DUP_M_"},
      {"12", "3", 4711, "0000012_x.rcpt", false, true, "0000012_x.rcpt", "DUP_C_"},
      {"12", "3", 4711, "../up.rcpt", false, false, ".._up.rcpt", "C_"},
  };
  // The generated name pads store and till to seven digits ("12" gives "0000012") and the
  // reference to ten ("4711" gives "0000004711"). An empty store or till becomes UNKNOWN, and
  // "123456789" keeps its first seven digits. A given name is used as it is, except that
  // "../up.rcpt" becomes ".._up.rcpt". The long name puts "M_" or "C_" in front, with "DUP_" ahead
  // of that for a duplicate.
  for (const Case& c : cases) {
    TReceipt receipt = NewReceipt();
    TTillInformation till = Till();
    till.strStoreNumber = c.store;
    till.strTillNumber = c.till;
    QVClientTransInfo record = SignedSale();
    record.lTransRefNo = c.reference;
    // The folder is given with a backslash, yet the file turns up under "new/receipts", so the
    // separator becomes a slash and the missing folders are made.
    ASSERT_EQ(receipt.WriteReceiptFile(record, till, folder_ / "new\\receipts", c.merchant,
                                       c.duplicate, c.name, false),
              0)
        << receipt.strErrorMessage();
    EXPECT_EQ(receipt.strShortReceiptFileName(), c.short_name);
    EXPECT_EQ(receipt.strLongReceiptFileName(), std::string(c.long_prefix) + c.short_name);
    const std::string path = folder_ / ("new/receipts/" + receipt.strLongReceiptFileName());
    EXPECT_EQ(testsupport::ReadText(path), receipt.strReceipt()) << "the whole text, CR LF";
    struct stat file {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    // Each file is created readable and writable by its owner, readable by its group, and closed
    // to others.
    EXPECT_EQ(file.st_mode & 0777, 0640u);
  }
  struct stat folder {};
  ASSERT_EQ(::stat((folder_ / "new/receipts").c_str(), &folder), 0);
  // The folder made for the receipts gets owner-only write and group read and enter.
  EXPECT_EQ(folder.st_mode & 0777, 0750u);

  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  receipt.DeleteReceipt(path);
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "deleted";
  // Deleting a path that is already gone must neither throw nor fail the test.
  receipt.DeleteReceipt(path);  // a failure is ignored
}

// A plain file named "file" makes "file/receipts" impossible to create, so the write returns 1 and
// leaves strReceipt empty, not half built.
TEST_F(ReceiptPrintTest, AFolderThatCannotBeMadeBuildsNothing) {
  testsupport::WriteText(folder_ / "file", "");
  TReceipt receipt = NewReceipt();
  EXPECT_EQ(receipt.WriteReceiptFile(SignedSale(), Till(), folder_ / "file/receipts", true, false,
                                     "", false),
            1);
  EXPECT_EQ(receipt.strErrorMessage(), "Failed opening receipt file");
  EXPECT_EQ(receipt.strReceipt(), "");
  // An empty folder fails the same way, with the same message.
  EXPECT_EQ(receipt.WriteReceiptFile(SignedSale(), Till(), "", true, false, "", false), 1);
  EXPECT_EQ(receipt.strErrorMessage(), "Failed opening receipt file") << "no folder";
}

// The serial printer: the exact bytes, the full number on the merchant
// printout only, line ends, extra line ends and the cut.
class SerialReceiptPrintTest : public ReceiptPrintTest {
 protected:
  // Starts the simulated printer and maps COM7 to its device, so the serial code opens the
  // simulator. Two line ends and a cut after the merchant copy mean each merchant print ends with
  // two line ends and then the cut bytes.
  void SetUp() override {
    ReceiptPrintTest::SetUp();
    ASSERT_TRUE(printer_.Start());
    platform::MapSerialDevice("COM7", printer_.Device());
    AddinSettings& s = Settings();
    UseSerialPrinter(s, "COM7");
    s.lLineFeedsBeforePaperCut = 2;
    s.bCutPaperAfterMerchantCopy = true;
  }
  void TearDown() override {
    // Removes the mapping so a later test cannot reach the stopped simulator.
    platform::MapSerialDevice("COM7", "");
    ReceiptPrintTest::TearDown();
  }
  sim::SimulatedSerialPrinter printer_;
};

// Prints one merchant receipt per line-end setting: without an appended line feed each line ends
// in "\r", with it in "\n\r". The file shows only the last four digits; the PAN passed to
// PrintReceipt restores the full number, in groups of four, only in what reaches the printer.
TEST_F(SerialReceiptPrintTest, MerchantPrintoutShowsTheWholeNumberWhileItsFileStaysMasked) {
  const QVClientTransInfo record = SignedSale();
  struct Case {
    bool append_line_feed;
    std::string line_end;
  } cases[] = {{false, "\r"}, {true, "\n\r"}};
  // The simulator keeps every byte of the test, so total covers both prints and only the newest
  // tail is compared.
  size_t total = 0;
  for (const Case& c : cases) {
    Settings().bAppendLineFeed = c.append_line_feed;
    TReceipt receipt = NewReceipt();
    const std::string path = WriteCopy(receipt, record, true);
    const std::string file = testsupport::ReadText(path);
    const std::string masked = "**** **** **** 0119";
    ASSERT_NE(file.find(masked), std::string::npos);
    ASSERT_EQ(file.find("4761"), std::string::npos) << "the file is masked";

    EXPECT_EQ(receipt.PrintReceipt(control_, true, path, record.strPAN, false, false, false), 0)
        << receipt.strErrorMessage();
    std::string expected = AsPrinted(file, c.line_end);
    expected.replace(expected.find(masked), masked.size(), "4761 7390 0101 0119");
    // Two line ends come from lLineFeedsBeforePaperCut = 2, followed by the cut sequence the
    // serial printer sends when its port is closed.
    expected += c.line_end + c.line_end + "\x1B\x6D";
    total += expected.size();
    ASSERT_TRUE(printer_.WaitForBytes(total, platform::Millis(5000)));
    EXPECT_EQ(printer_.Received().substr(total - expected.size()), expected);
    EXPECT_EQ(testsupport::ReadText(path), file) << "printing leaves the file as it was";
  }
  EXPECT_EQ(control_.calls, Calls{}) << "no OPOS control for a serial printer";
}

TEST_F(SerialReceiptPrintTest, AFailingPortGivesOneWithTheFirstFailure) {
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  // COM7 is still mapped, but the port setting now names LPT1, which is not mapped, so Connect
  // fails. The later steps still run, yet the message holds only that first failure, and no byte
  // reaches the simulator.
  Settings().strPrinterPort = "LPT1";
  EXPECT_EQ(receipt.PrintReceipt(control_, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - Connect() Failed - Failed opening COM Port LPT1");
  EXPECT_FALSE(printer_.WaitForBytes(1, platform::Millis(50)));
}

class OposReceiptPrintTest : public ReceiptPrintTest {
 protected:
  void SetUp() override {
    ReceiptPrintTest::SetUp();
    // Printer type 1 on till type 0 selects the plain OPOS control, with one extra line end before
    // a cut.
    Settings().lPrinterType = 1;
    Settings().lTillType = 0;
    Settings().lLineFeedsBeforePaperCut = 1;
  }
};

// The merchant copy is cut because of the setting; the customer copy is cut only when the sixth
// argument forces it. Each case uses a fresh control with chosen answers for the claim and the
// print.
TEST_F(OposReceiptPrintTest, TheControlIsDrivenInItsOrderAndAlwaysLetGo) {
  Settings().bCutPaperAfterMerchantCopy = true;
  Settings().bCutPaperAfterCustomerCopy = false;
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  const std::string file = testsupport::ReadText(path);
  struct Case {
    bool merchant, force_cut;
    int32_t claim_code, print_code;
    int32_t status;
    Calls calls;
    const char* message;
  } cases[] = {
      {true, false, OPOS_SUCCESS, OPOS_SUCCESS, 0,
       Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "DeviceEnabled", "DeviceEnabled=true",
             "PrintNormal(2)", "CutPaper(100)", "Claimed", "ReleaseDevice", "Close"},
       ""},
      {false, false, OPOS_SUCCESS, OPOS_SUCCESS, 0,
       Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "DeviceEnabled", "DeviceEnabled=true",
             "PrintNormal(2)", "Claimed", "ReleaseDevice", "Close"},
       ""},
      {false, true, OPOS_SUCCESS, OPOS_SUCCESS, 0,
       Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "DeviceEnabled", "DeviceEnabled=true",
             "PrintNormal(2)", "CutPaper(100)", "Claimed", "ReleaseDevice", "Close"},
       ""},
      {true, false, OPOS_E_TIMEOUT, OPOS_SUCCESS, 1,
       Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "PrintNormal(2)", "CutPaper(100)",
             "Claimed", "Close"},
       "TReceipt.PrintReceipt() Failed - ClaimDevice failed with OPOS result code 112"},
      {true, false, OPOS_SUCCESS, OPOS_E_FAILURE, 1,
       Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "DeviceEnabled", "DeviceEnabled=true",
             "PrintNormal(2)", "CutPaper(100)", "Claimed", "ReleaseDevice", "Close"},
       "TReceipt.PrintReceipt() Failed - PrintNormal failed with OPOS result code 111"},
  };
  // A claim that times out (112) skips the enable, yet the text is still printed and cut, because
  // every step runs after a failure. No ReleaseDevice follows, since the control reports itself
  // unclaimed, but Close still does. A print failing with 111 still goes through release and
  // close.
  for (const Case& c : cases) {
    RecordingPrinterControl control;
    control.claim_code = c.claim_code;
    control.print_code = c.print_code;
    EXPECT_EQ(receipt.PrintReceipt(control, c.merchant, path, "", false, c.force_cut, false),
              c.status);
    EXPECT_EQ(control.calls, c.calls) << c.message;
    if (c.status != 0) {
      EXPECT_EQ(receipt.strErrorMessage(), c.message);
    }
    // lLineFeedsBeforePaperCut = 1 adds exactly one "\r" after the text, in the failing cases too.
    EXPECT_EQ(control.printed, AsPrinted(file, "\r") + "\r") << "one extra line end";
  }
}

TEST_F(OposReceiptPrintTest, NothingIsPrintedForADisabledCustomerCopyAMissingFileOrAnUnknownType) {
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), false);
  RecordingPrinterControl control;
  // With the last argument set, a customer copy prints nothing and still returns 0.
  EXPECT_EQ(receipt.PrintReceipt(control, false, path, "", false, false, true), 0);
  EXPECT_TRUE(testsupport::ReadText(path).size() > 0) << "the file is still written";

  // A missing file fails before any printer is made, and its path appears in the message.
  EXPECT_EQ(receipt.PrintReceipt(control, true, folder_ / "none.rcpt", "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "Failed opening receipt file [" + folder_ / "none.rcpt" + "]");

  // An unknown type fails when the printer is chosen, so the control is never opened.
  Settings().lPrinterType = 7;
  EXPECT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - printer type 7 is not supported");
  EXPECT_EQ(control.calls, Calls{}) << "no printer touched";
}

TEST_F(OposReceiptPrintTest, TheTillsTextsFrameTheCustomerReceipt) {
  // These control strings replace the <B> and <N> tags. With no extra line ends, the output is
  // exactly the start text, the file, and the end text.
  Settings().strPrintBoldControl = "\x1B\x45";
  Settings().strPrintNormalControl = "\x1B\x46";
  Settings().lLineFeedsBeforePaperCut = 0;
  TReceipt receipt = NewReceipt();
  auto start = std::make_shared<TReceiptDataInterpreter>();
  // As the expected output shows, this gives "THANK YOU" in bold, then "Visit again" in normal,
  // then a line holding only the normal control.
  start->ParseReceiptData("<B>THANK YOU<N>Visit again", "", "");
  auto end = std::make_shared<TReceiptDataInterpreter>();
  // The end line printed is the cashback wording with the amount set below, in the same twenty
  // characters as the parsed line: "     No Cashback    " comes out as "   CASHBACK 10.00   ".
  end->ParseReceiptData("<N>     No Cashback    ", "NO CASHBACK", "CASHBACK");
  end->SetCashback("10.00");
  receipt.oCustomerReceiptStartText = start;
  receipt.oCustomerReceiptEndText = end;
  const std::string path = WriteCopy(receipt, SignedSale(), false);
  const std::string file = testsupport::ReadText(path);

  RecordingPrinterControl with_texts;
  EXPECT_EQ(receipt.PrintReceipt(with_texts, false, path, "", true, false, false), 0);
  EXPECT_EQ(with_texts.printed, "\x1B\x45THANK YOU\r\x1B\x46Visit again\r\x1B\x46\r" +
                                    AsPrinted(file, "\r") +
                                    "\x1B\x46   CASHBACK 10.00   \r\x1B\x46\r");
  RecordingPrinterControl without;
  // Without the fifth argument the same receipt prints only the file's lines.
  EXPECT_EQ(receipt.PrintReceipt(without, false, path, "", false, false, false), 0);
  EXPECT_EQ(without.printed, AsPrinted(file, "\r"));
  // A start text with nothing parsed and a null end text both leave the output as the file alone.
  receipt.oCustomerReceiptStartText = std::make_shared<TReceiptDataInterpreter>();
  receipt.oCustomerReceiptEndText = nullptr;
  RecordingPrinterControl empty_texts;
  EXPECT_EQ(receipt.PrintReceipt(empty_texts, false, path, "", true, false, false), 0);
  EXPECT_EQ(empty_texts.printed, AsPrinted(file, "\r")) << "texts without lines add nothing";
}

// Our OPOS stand-in on a printer's TCP port and on a device file.
TEST_F(OposReceiptPrintTest, OposPosPrinterSendsTheTextAndTheCutToTheMappedPrinter) {
  testsupport::LoopbackListener listener;
  // Targets are separated by ";". The entry "receipt" in lower case still serves the device named
  // "Receipt", and it points at the listener's loopback port.
  testsupport::ScopedEnv devices(
      "EFT_OPOS_DEVICES", "Bar=/dev/null;receipt=tcp:127.0.0.1:" + std::to_string(listener.port()));
  Settings().bCutPaperAfterMerchantCopy = true;
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  OposPosPrinter control;
  ASSERT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 0)
      << receipt.strErrorMessage();
  // Finish lets go of the claim before PrintReceipt returns.
  EXPECT_FALSE(control.Claimed()) << "released";
  ASSERT_GE(listener.Accept(), 0);
  std::string got;
  char buffer[4096];
  ssize_t n;
  // Reads until the printer side closes the connection, so got holds everything sent: the text,
  // one line end and the full-cut bytes.
  while ((n = ::read(listener.peer(), buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(got, AsPrinted(testsupport::ReadText(path), "\r") + "\r" +
                     std::string(OposPosPrinter::kFullCut));
}

TEST_F(OposReceiptPrintTest, ASecondClaimOfAHeldDeviceFailsAtItsTimeOut) {
  // A pseudo terminal serves as the device file. The holder keeps the claim, so the second
  // control's ClaimDevice ends with 112. The fake clock lets that wait pass without real time, and
  // the time slept must reach the claim timeout.
  platform::PseudoTerminal pty;
  ASSERT_TRUE(pty.Open().ok());
  platform::MapPosPrinter("Receipt", pty.device());
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  OposPosPrinter holder;
  ASSERT_EQ(holder.Open("Receipt"), OPOS_SUCCESS);
  ASSERT_EQ(holder.ClaimDevice(1000), OPOS_SUCCESS);
  {
    platform::ScopedFakeClock clock;
    OposPosPrinter control;
    EXPECT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 1);
    EXPECT_EQ(receipt.strErrorMessage(),
              "TReceipt.PrintReceipt() Failed - ClaimDevice failed with OPOS result code 112");
    EXPECT_GE(clock->Slept(), platform::Millis(kPrinterClaimTimeoutMillis));
  }
  EXPECT_EQ(holder.Close(), OPOS_SUCCESS);
  {
    OposPosPrinter unmapped;
    // A name with no mapping cannot be opened; the mapping for "Receipt" is removed afterwards.
    EXPECT_EQ(unmapped.Open("Kitchen"), OPOS_E_NOEXIST);
  }
  platform::MapPosPrinter("Receipt", "");
}

TEST_F(OposReceiptPrintTest, TheRetailHostsPrinterIsReachedThroughItsSession) {
  // Till type 1 with printer type 1 sends printing through the host session, and the journal
  // records each automation call in order, starting with selecting printer number 2 from the
  // settings.
  Settings().lTillType = 1;
  Settings().lRmsReceiptPrinterNo = 2;
  Settings().bCutPaperAfterMerchantCopy = true;
  Settings().lLineFeedsBeforePaperCut = 0;
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  const std::string text = AsPrinted(testsupport::ReadText(path), "\r");
  auto journal = std::make_shared<fakes::HostJournal>();
  receipt.oRmsSession = fakes::MakeHostPrinterSession(journal);
  RecordingPrinterControl control;
  ASSERT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 0)
      << receipt.strErrorMessage();
  EXPECT_EQ(*journal, (fakes::HostJournal{"Register.SetActivePrinterNumber(2)", "co.Open(RECEIPT)",
                                          "co.ClaimDevice(5000)", "co.DeviceEnabled=True",
                                          "ActivePrinter.PrintNormal(2, " + text + ")",
                                          "co.CutPaper(100)", "ActivePrinter.Release()"}));
  EXPECT_EQ(control.calls, Calls{}) << "the window's control is not used";

  journal->clear();
  // A host whose co.Open answers OPOS_E_NOHARDWARE fails with 107, and Release is still the last
  // call because Finish always runs.
  receipt.oRmsSession = fakes::MakeHostPrinterSession(journal, "RECEIPT", OPOS_E_NOHARDWARE);
  EXPECT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - co.Open failed with OPOS result code 107");
  EXPECT_EQ(journal->back(), "ActivePrinter.Release()") << "let go whatever happened";

  // Without a session, Prepare fails first and the message reports no active printer.
  receipt.oRmsSession = nullptr;
  EXPECT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - the retail host has no active printer");
}

// On till type 1 the host printer's co is opened with the host's own name, not "Receipt", and
// closing records nothing. On till type 2 the control is used for both calls. Settings are reset
// on both sides because they are shared.
TEST(PrinterSelectionTest, TheRetailHostsTillOpensTheHostPrinterAndClosesNothing) {
  AddinSettings& s = CreditCardCommon::Settings();
  s.Reset();
  s.lTillType = 1;
  auto journal = std::make_shared<fakes::HostJournal>();
  auto session = fakes::MakeHostPrinterSession(journal, "HOST PRINTER");
  auto printer = session->Get("Register")->ToObject().value()->Get("ActivePrinter");
  RecordingPrinterControl control;
  EXPECT_EQ(
      CreditCardCommon::OpenReceiptPrinter(control, "Receipt", printer->ToObject().value().get()),
      OPOS_SUCCESS);
  EXPECT_EQ(CreditCardCommon::CloseReceiptPrinter(control), OPOS_SUCCESS);
  EXPECT_EQ(*journal, fakes::HostJournal{"co.Open(HOST PRINTER)"}) << "the device name unused";
  EXPECT_EQ(control.calls, Calls{});
  s.lTillType = 2;
  CreditCardCommon::OpenReceiptPrinter(control, "Receipt", nullptr);
  CreditCardCommon::CloseReceiptPrinter(control);
  EXPECT_EQ(control.calls, (Calls{"Open(Receipt)", "Close"})) << "retail host V3 is a till";
  s.Reset();
}

// The system printer through lp and lpstat stand-ins first on PATH.
class SystemReceiptPrintTest : public ReceiptPrintTest {
 protected:
  void SetUp() override {
    ReceiptPrintTest::SetUp();
    // lpstat -e lists Office and Receipts, and any other call names Office as the default. lp
    // appends each argument followed by "|" to argv and its input to job, then exits with
    // CUPS_TEST_EXIT, or 0 when that is unset.
    Script("lpstat",
           "#!/bin/sh\n"
           "if [ \"$1\" = -e ]; then printf 'Office\\nReceipts\\n'; exit 0; fi\n"
           "echo 'system default destination: Office'\n");
    Script("lp",
           "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$CUPS_TEST_DIR/argv\"\n"
           "cat >> \"$CUPS_TEST_DIR/job\"\nexit ${CUPS_TEST_EXIT:-0}\n");
    AddinSettings& s = Settings();
    s.lPrinterType = 0;
    // Three line ends and a cut are configured to show that the system printer uses neither.
    s.lLineFeedsBeforePaperCut = 3;
    s.bCutPaperAfterMerchantCopy = true;
    s.strWindowsPrinterFontName = "Courier";
    s.bWindowsFontBold = true;
    s.lWindowsFontSize = 9;
    CreditCardCommon::ForgetCurrentSystemPrinter();
  }
  void Script(const std::string& name, const std::string& text) {
    testsupport::WriteText(bin_ / name, text);
    ::chmod((bin_ / name).c_str(), 0700);
  }
  testsupport::TempFolder bin_;
  // bin_ is declared before these members, so its path exists when they are set up.
  testsupport::ScopedEnv path_{"PATH", bin_.path() + ":/usr/bin:/bin"};
  testsupport::ScopedEnv dir_{"CUPS_TEST_DIR", bin_.path()};
};

// The cases run in order and share the printer selection. "receipts" differs only in case and
// falls back to the default Office with no font. The exact "Receipts" is selected with the
// configured font. "Kitchen" matches nothing and leaves Receipts selected from the case before.
TEST_F(SystemReceiptPrintTest, TheNamedPrinterTakesTheTextAsOneRawJob) {
  TReceipt receipt = NewReceipt();
  const std::string path = WriteCopy(receipt, SignedSale(), true);
  const std::string text = AsPrinted(testsupport::ReadText(path), "\r");
  struct Case {
    const char* name;
    SystemPrinterSelection current;
    const char* why;
  } cases[] = {
      {"receipts", {"Office", "", false, false, 0}, "a case-only difference: the default"},
      {"Receipts", {"Receipts", "Courier", false, true, 9}, "the exact name, with its font"},
      {"Kitchen", {"Receipts", "Courier", false, true, 9}, "no match changes nothing"},
  };
  // Removing the files makes each case's argv and job hold only its own call.
  for (const Case& c : cases) {
    ::unlink((bin_ / "argv").c_str());
    ::unlink((bin_ / "job").c_str());
    Settings().strWindowsPrinterName = c.name;
    RecordingPrinterControl control;
    ASSERT_EQ(receipt.PrintReceipt(control, true, path, "", false, false, false), 0)
        << receipt.strErrorMessage();
    EXPECT_EQ(CreditCardCommon::CurrentSystemPrinter(), c.current) << c.why;
    // lp gets "-d", the selected name, "-o" and "raw".
    EXPECT_EQ(testsupport::ReadText(bin_ / "argv"), "-d|" + c.current.name + "|-o|raw|") << c.why;
    EXPECT_EQ(testsupport::ReadText(bin_ / "job"), text) << "no extra line ends, no cut";
    EXPECT_EQ(control.calls, Calls{});
  }

  // With lp exiting 1, the message names the printer still selected from the last case and the
  // exit code.
  testsupport::ScopedEnv failing("CUPS_TEST_EXIT", "1");
  EXPECT_EQ(receipt.PrintReceipt(control_, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - the print job on Receipts failed - lp ended with "
            "exit code 1");
}

}  // namespace
}  // namespace ccaddin
