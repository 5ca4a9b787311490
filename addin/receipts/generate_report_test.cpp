// The X and Z reports: whole reports compared byte for byte with the files
// in testdata/reports/ (built from the fixture input files beside them), the
// failures with what each leaves written, deleted and printed, and the
// printing of a report on each kind of printer. The golden files are never
// rewritten by the tests.
#include "addin/receipts/generate_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addin/receipts/printer_selection.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/receipts/recording_printer_testing.h"
#include "addin/settings/retail_host_testing.h"
#include "platform/atomic_file.h"
#include "platform/serial_port.h"
#include "simulators/serial_printer_sim.h"
#include "tests/support/no_replace_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;

// The card report's name starts with four characters before the date, so the published name is
// "RPT_" plus the rest: "TMP_20241115_093000.txt" gives "RPT_20241115_093000.txt", which is
// kReportName.
constexpr const char* kCardName = "TMP_20241115_093000.txt";
constexpr const char* kFuelName = "TMP_FUEL_20241115_093000.txt";
constexpr const char* kReportName = "RPT_20241115_093000.txt";
// The payment client's header line: six comma-separated fields ending CR LF. Every record the
// tests build on it must also have six fields, or it fails as "Invalid number of fields".
constexpr const char* kHeader =
    "Merchant ID,Client ID,Transaction Type,Sale Amount,Cash Amount,Card Scheme\r\n";

// Fixture inputs and golden reports are read from the reports folder under the test-data root that
// the build defines.
std::string Fixture(const std::string& name) {
  return testsupport::ReadText(std::string(ADDIN_RECEIPTS_TESTDATA) + "/reports/" + name);
}

class GenerateReportTest : public ReceiptTest {
 protected:
  // Every test starts with an OPOS printer (lPrinterType 1) on a till the host does not run
  // (lTillType 0), amounts at exponent 2, and "Receipt" as the OPOS device name that Open
  // receives.
  void SetUp() override {
    ReceiptTest::SetUp();
    AddinSettings& s = Settings();
    s.strConfigFileLocation = folder_.path();
    s.lBaseCurrencyExponent = 2;
    s.lPrinterType = 1;
    s.lTillType = 0;
    s.strOposPrinterDeviceName = "Receipt";
  }
  // These hooks are global, so they are cleared after every test. A failing test that set one does
  // not leak it into the next.
  void TearDown() override {
    platform::SetBeforePublishHook(nullptr);
    platform::SetNoReplaceCalls({});
    platform::SetFileSystemNotice(nullptr);
    ReceiptTest::TearDown();
  }
  static AddinSettings& Settings() { return CreditCardCommon::Settings(); }

  // The card report (and the fuel report) with these texts in the folder.
  void PutInputs(const std::string& card, const std::optional<std::string>& fuel = {}) {
    testsupport::WriteText(folder_ / kCardName, card);
    if (fuel) testsupport::WriteText(folder_ / kFuelName, *fuel);
  }
  // The fuel report's name is passed only when `fuel` is set; an empty name means no fuel section.
  // An X report is asked for with 1, a Z report with 0.
  int32_t Generate(bool fuel, bool x_report = false,
                   const TTillInformation& till = receipt_testing::Till()) {
    return report_.GenerateReport(control_, till, folder_.path(), kCardName, fuel ? kFuelName : "",
                                  x_report ? 1 : 0);
  }
  std::vector<std::string> Files() const { return testsupport::FilesIn(folder_.path()); }

  testsupport::TempFolder folder_;
  RecordingPrinterControl control_;
  TGenerateReport report_;
};

// The Part's example lines, both sections, the header's optional lines, the
// letter case of schemes, long schemes, exponents and the separator.
TEST_F(GenerateReportTest, ReportsMatchTheirGoldenFiles) {
  // Clearing the second and third address lines and the phone number checks that the header leaves
  // out empty optional lines.
  TTillInformation short_till = Till();
  short_till.strAddressLine2.clear();
  short_till.strAddressLine3.clear();
  short_till.strSitePhoneNumber.clear();
  // A default till with only its number set checks the header when no merchant details are given.
  TTillInformation no_merchant;
  no_merchant.strTillNumber = "12";
  struct Case {
    const char* golden;
    const char* card;
    const char* fuel;  // none: no fuel report
    bool x_report;
    int32_t exponent;
    const char* separator;
    TTillInformation till;
  } cases[] = {
      {"visa_z.txt", "visa.csv", nullptr, false, 2, ".", Till()},
      {"schemes_x_fuel.txt", "schemes.csv", "fuel.csv", true, 2, ".", short_till},
      {"header_only.txt", "header_only.csv", "header_only.csv", false, 2, ".", no_merchant},
      {"fuel_only_header.txt", "visa.csv", "header_only.csv", false, 2, ".", Till()},
      {"long_scheme.txt", "long_scheme.csv", nullptr, false, 2, ".", Till()},
      {"visa_exponent0.txt", "visa.csv", nullptr, true, 0, ",", Till()},
      {"visa_exponent3_comma.txt", "visa.csv", "fuel.csv", true, 3, ",", Till()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // The decimal separator is set for this case only; the exponent is set per case just below.
    platform::ScopedDecimalSeparator separator(c.separator);
    Settings().lBaseCurrencyExponent = c.exponent;
    PutInputs(Fixture(c.card), c.fuel ? std::optional(Fixture(c.fuel)) : std::nullopt);
    // A fresh control per case, so `printed` holds only this case's output.
    RecordingPrinterControl control;
    ASSERT_EQ(report_.GenerateReport(control, c.till, folder_.path(), kCardName,
                                     c.fuel ? kFuelName : "", c.x_report ? 1 : 0),
              0)
        << report_.strErrorMessage();
    const std::string built = testsupport::ReadText(folder_ / kReportName);
    const std::string golden = Fixture(c.golden);
    EXPECT_EQ(built, golden) << LineDiff(golden, built);
    // Both the card and the fuel report are deleted, and no temporary file is left, so only the
    // published report remains.
    EXPECT_EQ(Files(), std::vector<std::string>{kReportName}) << "both inputs deleted";
    // The report is printed with each CR LF as a single CR, followed by PrintReport's four extra
    // line ends.
    EXPECT_EQ(control.printed, AsPrinted(golden, "\r") + "\r\r\r\r");
    // Removing the report keeps the next case's report at kReportName instead of "_1".
    std::filesystem::remove(folder_ / kReportName);
  }
}

// Words ("Sale", "Sale With Cash", "Refund") count as their letters.
TEST_F(GenerateReportTest, TheSameRecordsAsLettersAndAsWordsGiveTheSameReport) {
  std::string built[2];
  const char* inputs[] = {"visa.csv", "visa_words.csv"};
  for (int i = 0; i < 2; ++i) {
    // The letter file and the word file each serve once as the card report and once as the fuel
    // report. The two reports can only be equal if words and letters add up the same in both
    // sections.
    PutInputs(Fixture(inputs[i]), Fixture(inputs[1 - i]));
    ASSERT_EQ(Generate(true), 0) << report_.strErrorMessage();
    built[i] = testsupport::ReadText(folder_ / kReportName);
  }
  EXPECT_EQ(built[0], built[1]);
  // The cashback amount is right-aligned in the 40-column line; at exponent 2, an amount of 50
  // shows as 0.50.
  EXPECT_NE(built[0].find("CASHBACK                            0.50"), std::string::npos);
}

TEST_F(GenerateReportTest, TheReportIsPublishedWholeForItsOwnerAndGroup) {
  struct stat info {};
  PutInputs(Fixture("visa.csv"));
  ::umask(0);
  // With the umask at 0 during generation, the mode checked below comes from the code alone.
  ASSERT_EQ(Generate(false), 0) << report_.strErrorMessage();
  ::umask(022);
  ASSERT_EQ(::stat((folder_ / kReportName).c_str(), &info), 0);
  // Owner read and write, group read, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A name shorter than its prefix still gives "RPT_"; an earlier report of
  // that name is kept, the new one taking the next free name; a folder may
  // end in "\\" as a Windows setting writes it.
  testsupport::WriteText(folder_ / "TMP", kHeader);
  // An existing "RPT_" holds the name that "TMP" maps to. The new report must take "RPT__1", with
  // "_1" appended at the end because the name has no ".txt".
  testsupport::WriteText(folder_ / "RPT_", "earlier");
  ASSERT_EQ(report_.GenerateReport(control_, Till(), folder_.path() + "\\", "TMP", "", 0), 0);
  EXPECT_EQ(testsupport::ReadText(folder_ / "RPT_"), "earlier");
  // A card report holding only the header gives a report that says "NO TRANSACTIONS".
  EXPECT_NE(testsupport::ReadText(folder_ / "RPT__1").find("NO TRANSACTIONS"), std::string::npos)
      << report_.strErrorMessage();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "TMP"));
}

// On a file system without the no-replace rename (NFS), or without hard
// links too, reports are written all the same, the second of a second
// beside the first, and nothing else is left.
TEST_F(GenerateReportTest, ReportsAreWrittenOnFileSystemsWithoutTheNoReplaceRename) {
  // A silent notice, so the fallback's message about the file system does not reach the test
  // output.
  const platform::FileSystemNotice quiet = [](const std::string&) {};
  platform::SetFileSystemNotice(quiet);
  // First only the no-replace rename is refused, then hard links are refused too, so each fallback
  // publishing path runs.
  for (const platform::NoReplaceCalls& calls :
       {platform::NoReplaceCalls{&testsupport::RenameFlagRefused, nullptr},
        platform::NoReplaceCalls{&testsupport::RenameFlagRefused,
                                 &testsupport::HardLinksRefused}}) {
    SCOPED_TRACE(calls.link ? "no hard links" : "NFS");
    platform::SetNoReplaceCalls(calls);
    // The second run finds kReportName taken and must publish under the "_1" name with the same
    // text.
    for (int run = 0; run < 2; ++run) {
      PutInputs(Fixture("visa.csv"));
      EXPECT_EQ(Generate(false), 0) << report_.strErrorMessage();
    }
    // Exactly the two reports remain: neither fallback leaves a temporary or linked file behind.
    EXPECT_EQ(Files(), (std::vector<std::string>{kReportName, "RPT_20241115_093000_1.txt"}));
    EXPECT_EQ(testsupport::ReadText(folder_ / "RPT_20241115_093000_1.txt"),
              testsupport::ReadText(folder_ / kReportName));
    // The folder is emptied so the next set of calls starts again at kReportName.
    for (const std::string& name : Files()) std::filesystem::remove(folder_ / name);
  }
}

// Each failure: its result, its message, and what is left in the folder and
// on the printer.
TEST_F(GenerateReportTest, FailuresLeaveTheirFilesAndPrintNothingUnlessTheyShould) {
  // Valid card and fuel inputs that each case extends or breaks.
  const std::string card = Fixture("visa.csv");
  const std::string fuel = Fixture("fuel.csv");
  const std::string folder = folder_.path() + "/";
  // The state when nothing was deleted: both inputs still in the folder and no report.
  const std::vector<std::string> inputs = {kCardName, kFuelName};
  const std::vector<std::string> published = {kReportName};
  struct Case {
    const char* why;
    std::string card;
    std::optional<std::string> fuel;
    std::function<void()> arrange;
    int32_t result;
    std::string message;
    std::vector<std::string> files;  // left in the folder
    bool printed;
  } cases[] = {
      {"a record of 5 fields",
       std::string(kHeader) + "M,C7,A,100,VISA\r\n",
       fuel,
       {},
       1,
       "Invalid number of fields in report record",
       inputs,
       false},
      {"an empty line",
       card + "\r\n" + "M,C7,A,100,0,VISA\r\n",
       fuel,
       {},
       1,
       "Invalid number of fields in report record",
       inputs,
       false},
      {"a quote left open",
       std::string(kHeader) + "M,C7,A,100,0,\"VISA\r\n",
       fuel,
       {},
       1,
       "Invalid number of fields in report record",
       inputs,
       false},
      {"no card report",
       "",
       fuel,
       [&] { std::filesystem::remove(folder_ / kCardName); },
       1,
       "Failed opening report file " + folder + kCardName,
       {kFuelName},
       false},
      {"a folder where the report goes",
       card,
       fuel,
       [&] { std::filesystem::create_directory(folder_ / kReportName); },
       1,
       "Failed opeing report file " + folder + kReportName,
       {kReportName, kCardName, kFuelName},
       false},
      {"a sale total past 32 bits",
       card + "M,C7,A,2147483600,0,VISA\r\n",
       fuel,
       {},
       1,
       "TGenerateReport.GenerateReport() Failed - Overflow",
       inputs,
       false},
      {"a scheme's total past 32 bits",
       std::string(kHeader) + "M,C7,B,2147483647,1,VISA\r\n",
       fuel,
       {},
       1,
       "TGenerateReport.GenerateReport() Failed - Overflow",
       inputs,
       false},
      {"the totals over schemes past 32 bits",
       std::string(kHeader) + "M,C7,F,2147483647,0,VISA\r\nM,C7,F,1,0,AMEX\r\n",
       fuel,
       {},
       1,
       "TGenerateReport.GenerateReport() Failed - Overflow",
       inputs,
       false},
      {"a fuel total past 32 bits",
       card,
       std::string(kHeader) + "M,C7,A,2147483647,0,X\r\nM,C7,A,1,0,X\r\n",
       {},
       1,
       "TGenerateReport.GenerateReport() Failed - Overflow",
       inputs,
       false},
      {"the publish fails", card, fuel,
       [] { platform::SetBeforePublishHook([](const std::string&) { return false; }); }, 1,
       "TGenerateReport.GenerateReport() Failed - interrupted before replacing " + folder +
           kReportName + ": Input/output error",
       inputs, false},
      {"no fuel report: left out",
       card,
       std::nullopt,
       {},
       0,
       "Failed opening report file " + folder + kFuelName,
       published,
       true},
      {"a bad fuel record: left out, the fuel report kept",
       card,
       std::string(kHeader) + "M,C7,A\r\n",
       {},
       0,
       "Invalid number of fields in report record",
       {kReportName, kFuelName},
       true},
      {"the printer fails: the report stays", card, fuel,
       [&] { control_.print_code = OPOS_E_FAILURE; }, 1,
       "TGenerateReport.PrintReport() Failed - PrintNormal failed with OPOS result code 111",
       published, true},
      {"an unknown printer type: refused", card, fuel, [] { Settings().lPrinterType = 3; }, 1,
       "TGenerateReport.PrintReport() Failed - printer type 3 is not supported", published, false},
  };
  // Every case expects Generate(true) to produce an X report, with the fuel report's name passed
  // even where no fuel file is written.
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    // remove_all, because one case leaves a directory where the report goes.
    std::filesystem::remove_all(folder_ / kReportName);
    // The fuel file is removed so that a case with no fuel text really has no fuel report.
    std::filesystem::remove(folder_ / kFuelName);
    PutInputs(c.card, c.fuel);
    // The printer control and printer type are reset because earlier cases change them.
    control_ = RecordingPrinterControl();
    Settings().lPrinterType = 1;
    if (c.arrange) c.arrange();
    // A fresh TGenerateReport, so the message checked is this case's only.
    report_ = TGenerateReport();
    EXPECT_EQ(Generate(true), c.result);
    // A successful run can still carry a message: a fuel report that was left out explains why in
    // strErrorMessage.
    EXPECT_EQ(report_.strErrorMessage(), c.message);
    std::vector<std::string> files = c.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Files(), files) << "no temporary file is left either";
    // Printing counts as any call on the control, including a failed one.
    EXPECT_EQ(!control_.calls.empty(), c.printed);
    // In the successful printed cases the fuel report was left out, so the report has no fuel
    // section. The control received the report's text with CR line ends plus four more.
    if (c.printed && c.result == 0) {
      const std::string built = testsupport::ReadText(folder_ / kReportName);
      EXPECT_EQ(built.find("FUEL"), std::string::npos) << "no fuel section";
      EXPECT_EQ(control_.printed, AsPrinted(built, "\r") + "\r\r\r\r");
    }
    platform::SetBeforePublishHook(nullptr);
  }
}

// PrintReport on each printer: the serial printer with the cut always sent,
// an OPOS control with four line ends and the cut, the retail host's
// printer, the system printer as one job.
class PrintReportTest : public GenerateReportTest {
 protected:
  void SetUp() override {
    GenerateReportTest::SetUp();
    // An empty line and leading and trailing spaces check that lines reach the printer unchanged.
    text_ = "FIRST LINE\r\n\r\n  LAST  \r\n";
    testsupport::WriteText(folder_ / kReportName, text_);
  }
  std::string text_;
};

TEST_F(PrintReportTest, TheSerialPrinterGetsTheLinesAndTheCut) {
  // The simulated serial printer is reached as COM7 through the platform's device map.
  sim::SimulatedSerialPrinter printer;
  ASSERT_TRUE(printer.Start());
  platform::MapSerialDevice("COM7", printer.Device());
  AddinSettings& s = Settings();
  UseSerialPrinter(s, "COM7");
  // These settings would add line feeds or skip the cut on receipts. The expected bytes below show
  // the report ignores them.
  s.lLineFeedsBeforePaperCut = 3;
  s.bCutPaperAfterMerchantCopy = false;
  s.bCutPaperAfterCustomerCopy = false;
  s.bAppendLineFeed = true;
  ASSERT_EQ(report_.PrintReport(control_, folder_.path(), kReportName), 0)
      << report_.strErrorMessage();
  // Each line end becomes LF CR, and the serial printer's cut sequence follows the text.
  const std::string expected = AsPrinted(text_, "\n\r") + "\x1B\x6D";
  // The bytes arrive asynchronously, so the test waits up to five seconds for all of them.
  ASSERT_TRUE(printer.WaitForBytes(expected.size(), platform::Millis(5000)));
  EXPECT_EQ(printer.Received(), expected) << "no extra line ends; the cut whatever the settings";
  EXPECT_EQ(control_.calls, Calls{});

  // LPT1 is not in the device map, so Connect fails and the message nests its reason.
  s.strPrinterPort = "LPT1";
  EXPECT_EQ(report_.PrintReport(control_, folder_.path(), kReportName), 1);
  EXPECT_EQ(report_.strErrorMessage(),
            "TGenerateReport.PrintReport() Failed - Connect() Failed - Failed opening COM Port "
            "LPT1");
  // Unmapping COM7 keeps the simulator's device from leaking into other tests.
  platform::MapSerialDevice("COM7", "");
}

TEST_F(PrintReportTest, AnOposControlIsClaimedPrintedCutAndLetGo) {
  // The line-feed setting is 1, yet four extra line ends are still printed: the OPOS path does not
  // use it.
  Settings().lLineFeedsBeforePaperCut = 1;
  ASSERT_EQ(report_.PrintReport(control_, folder_.path() + "/", kReportName), 0)
      << report_.strErrorMessage();
  // The control is opened, claimed for 5000 ms, enabled, and sent the text on the receipt station
  // (2). It is then cut fully, released and closed, with Claimed queried before claiming and
  // before releasing.
  EXPECT_EQ(control_.calls, (Calls{"Open(Receipt)", "Claimed", "ClaimDevice(5000)", "DeviceEnabled",
                                   "DeviceEnabled=true", "PrintNormal(2)", "CutPaper(100)",
                                   "Claimed", "ReleaseDevice", "Close"}));
  // "FIRST LINE\r\n\r\n  LAST  \r\n" becomes "FIRST LINE\r\r  LAST  \r", followed by four CRs.
  EXPECT_EQ(control_.printed, "FIRST LINE\r\r  LAST  \r\r\r\r\r") << "four more line ends";

  RecordingPrinterControl refusing;
  // A claim that times out fails with code 112, and the control must still be closed afterwards.
  refusing.claim_code = OPOS_E_TIMEOUT;
  EXPECT_EQ(report_.PrintReport(refusing, folder_.path(), kReportName), 1);
  EXPECT_EQ(report_.strErrorMessage(),
            "TGenerateReport.PrintReport() Failed - ClaimDevice failed with OPOS result code 112");
  EXPECT_EQ(refusing.calls.back(), "Close") << "closed whatever happened";

  // A missing report file and an unsupported printer type both fail before the control is touched.
  RecordingPrinterControl untouched;
  EXPECT_EQ(report_.PrintReport(untouched, folder_.path(), "RPT_none.txt"), 1);
  EXPECT_EQ(report_.strErrorMessage(),
            "Failed opening report file " + folder_.path() + "/RPT_none.txt");
  Settings().lPrinterType = -1;
  EXPECT_EQ(report_.PrintReport(untouched, folder_.path(), kReportName), 1);
  EXPECT_EQ(report_.strErrorMessage(),
            "TGenerateReport.PrintReport() Failed - printer type -1 is not supported");
  EXPECT_EQ(untouched.calls, Calls{});
}

TEST_F(PrintReportTest, TheRetailHostsPrinterServesItsTill) {
  // On a till the host runs, printer type 1 prints through the host session's register printer
  // instead of the local control.
  Settings().lTillType = 1;
  Settings().lRmsReceiptPrinterNo = 1;
  auto journal = std::make_shared<fakes::HostJournal>();
  report_.oRmsSession = fakes::MakeHostPrinterSession(journal);
  ASSERT_EQ(report_.PrintReport(control_, folder_.path(), kReportName), 0)
      << report_.strErrorMessage();
  // The host's journal shows printer number 1 made active before the receipt device is opened, and
  // the text with four extra CRs sent in one PrintNormal.
  EXPECT_EQ(*journal, (fakes::HostJournal{
                          "Register.SetActivePrinterNumber(1)", "co.Open(RECEIPT)",
                          "co.ClaimDevice(5000)", "co.DeviceEnabled=True",
                          "ActivePrinter.PrintNormal(2, " + AsPrinted(text_, "\r") + "\r\r\r\r)",
                          "co.CutPaper(100)", "ActivePrinter.Release()"}));
  EXPECT_EQ(control_.calls, Calls{});
}

TEST_F(PrintReportTest, TheSystemPrinterTakesOneRawJob) {
  testsupport::TempFolder bin;
  // Each script is written and made executable, so the fake lpstat and lp on PATH stand in for the
  // printing system.
  const auto script = [&](const std::string& name, const std::string& text) {
    testsupport::WriteText(bin / name, text);
    ::chmod((bin / name).c_str(), 0700);
  };
  // lpstat -e lists "Receipts"; without -e it reports "Receipts" as the default destination.
  script("lpstat",
         "#!/bin/sh\nif [ \"$1\" = -e ]; then echo Receipts; exit 0; fi\n"
         "echo 'system default destination: Receipts'\n");
  // lp records its arguments, joined by "|", and the job it reads on standard input, into
  // CUPS_TEST_DIR.
  script("lp",
         "#!/bin/sh\nprintf '%s|' \"$@\" > \"$CUPS_TEST_DIR/argv\"\n"
         "cat > \"$CUPS_TEST_DIR/job\"\n");
  testsupport::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  testsupport::ScopedEnv dir("CUPS_TEST_DIR", bin.path());
  // Printer type 0 selects the system printer named in strWindowsPrinterName.
  Settings().lPrinterType = 0;
  Settings().strWindowsPrinterName = "Receipts";
  CreditCardCommon::ForgetCurrentSystemPrinter();
  ASSERT_EQ(report_.PrintReport(control_, folder_.path(), kReportName), 0)
      << report_.strErrorMessage();
  // One job to the destination "Receipts", sent raw.
  EXPECT_EQ(testsupport::ReadText(bin / "argv"), "-d|Receipts|-o|raw|");
  EXPECT_EQ(testsupport::ReadText(bin / "job"), AsPrinted(text_, "\r")) << "no line ends, no cut";
  EXPECT_EQ(control_.calls, Calls{});
  CreditCardCommon::ForgetCurrentSystemPrinter();
}

}  // namespace
}  // namespace ccaddin
