// Receipts and reports on the system printer through a real print server:
// a private cupsd of the test's own (configuration, spool, logs and socket
// in a temporary folder, reached through CUPS_SERVER), whose raw queues
// send each job to a listener of the test. Skipped where cupsd cannot run
// (not root, not installed, a temporary folder its user cannot enter).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "addin/receipts/generate_report.h"
#include "addin/receipts/printer_selection.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/receipts/recording_printer_testing.h"
#include "platform/cups_printer.h"
#include "platform/process.h"
#include "platform/scoped_fd.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;
using platform::Deadline;
using platform::Millis;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";
// The user cupsd runs its backends as.
constexpr const char* kCupsUser = "lp";
constexpr Millis kStartTimeout{20000};
constexpr Millis kStopTimeout{10000};
constexpr Millis kJobTimeout{20000};

// A cupsd that lives in one temporary folder and listens on a socket there
// only. The CUPS programs this process starts reach it, and nothing else,
// for the life of the object; it is stopped when the object goes, and, run
// with the parent-death signal, ends with the test process if that dies.
class PrivatePrintServer {
 public:
  PrivatePrintServer() {
    ::chmod(folder_.path().c_str(), 0755);  // cupsd's user enters it
  }
  ~PrivatePrintServer() { Stop(); }
  PrivatePrintServer(const PrivatePrintServer&) = delete;
  PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

  // Starts cupsd and waits until it takes connections; empty once it does,
  // else why it cannot run here.
  std::string Start() {
    if (::access(kCupsd, X_OK) != 0 || ::access(kSocketBackend, X_OK) != 0)
      return std::string(kCupsd) + " or its socket backend is not installed";
    if (Socket().size() >= sizeof(sockaddr_un::sun_path))
      return "the socket path " + Socket() + " is too long";
    if (!Run({"setpriv", "--reuid", kCupsUser, "--regid", kCupsUser, "--clear-groups", "test", "-x",
              folder_.path()})
             .empty())
      return std::string("user ") + kCupsUser + " cannot enter " + folder_.path();
    for (const char* sub : {"spool", "spool/tmp", "cache", "state"})
      ::mkdir((folder_ / sub).c_str(), 0755);
    // Everything it keeps, logs and listens on lies in the folder.
    const std::string& d = folder_.path();
    WriteLines("cupsd.conf",
               {"Listen " + Socket(), "LogLevel info", "Browsing No", "WebInterface No",
                "<Location />", "  Order deny,allow", "  Allow localhost", "</Location>"});
    WriteLines(
        "cups-files.conf",
        {std::string("User ") + kCupsUser, std::string("Group ") + kCupsUser, "SystemGroup root",
         "ServerRoot " + d, "RequestRoot " + d + "/spool", "TempDir " + d + "/spool/tmp",
         "CacheDir " + d + "/cache", "StateDir " + d + "/state", "ErrorLog " + d + "/error_log",
         "AccessLog " + d + "/access_log", "PageLog " + d + "/page_log",
         "Printcap " + d + "/printcap"});

    // The socket appears just before cupsd listens on it, and cupsd logs a
    // line once it does: each wakes the wait, which ends at the first
    // connection taken (or when cupsd ends).
    platform::ScopedFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.get() < 0 ||
        ::inotify_add_watch(watch.get(), d.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0)
      return std::string("no folder watch: ") + std::strerror(errno);
    platform::ProcessOptions options;
    options.output_path = folder_ / "cupsd.out";
    options.error_path = folder_ / "cupsd.err";
    const platform::Status started =
        cupsd_.Start({"setpriv", "--pdeathsig", "TERM", "--", kCupsd, "-f", "-c",
                      folder_ / "cupsd.conf", "-s", folder_ / "cups-files.conf"},
                     options);
    if (!started.ok()) return "cupsd did not start: " + started.context();
    const Deadline deadline = Deadline::In(kStartTimeout);
    while (!TakesConnections()) {
      pollfd waits[] = {{watch.get(), POLLIN, 0}, {cupsd_.Descriptor(), POLLIN, 0}};
      const int ready = ::poll(waits, 2, static_cast<int>(deadline.Remaining().count()));
      if (ready < 0 && errno == EINTR) continue;
      if (waits[1].revents != 0) {
        cupsd_.Wait(Deadline::In(kStopTimeout));
        return "cupsd ended with exit code " + std::to_string(cupsd_.ExitCode()) + ": " + Log();
      }
      if (ready <= 0) {
        ADD_FAILURE() << "cupsd took no connection within " << kStartTimeout.count()
                      << " ms: " << Log();
        return "cupsd did not answer";
      }
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
    return {};
  }

  // Ends cupsd (and with it its backends), at once when it will not stop.
  void Stop() {
    if (!cupsd_.Started() || cupsd_.Ended()) return;
    ::kill(cupsd_.Id(), SIGTERM);
    const platform::Result<platform::WaitResult> waited = cupsd_.Wait(Deadline::In(kStopTimeout));
    if (!waited.ok() || *waited == platform::WaitResult::kTimedOut) {
      cupsd_.Kill();
      cupsd_.Wait(Deadline::In(kStopTimeout));
    }
  }

  // Runs a program against the server; empty when it ended well, else its
  // exit code and what it wrote on standard error.
  std::string Run(const std::vector<std::string>& argv) {
    platform::Process program;
    platform::ProcessOptions options;
    options.error_path = folder_ / "client.err";
    options.capture_output = true;
    if (const platform::Status s = program.Start(argv, options); !s.ok()) return s.context();
    const platform::Result<platform::WaitResult> waited =
        program.Wait(Deadline::In(platform::kPrintCommandTimeout));
    if (!waited.ok() || *waited == platform::WaitResult::kTimedOut) {
      program.Kill();
      program.Wait(Deadline::In(kStopTimeout));
      return argv[0] + " did not end";
    }
    if (program.ExitCode() == 0) return {};
    return argv[0] + " ended with exit code " + std::to_string(program.ExitCode()) + ": " +
           testsupport::ReadText(folder_ / "client.err");
  }

  // A raw queue (no driver: the job's bytes go out as they are) whose
  // device is the test's listener on `port`.
  std::string AddQueue(const std::string& name, uint16_t port) {
    return Run({"lpadmin", "-p", name, "-v", "socket://127.0.0.1:" + std::to_string(port), "-E"});
  }

  std::string Socket() const { return folder_ / "cups.sock"; }
  const std::string& Folder() const { return folder_.path(); }
  // The end of cupsd's log, for a failure's message.
  std::string Log() const {
    const std::string log = testsupport::ReadText(folder_ / "error_log") +
                            testsupport::ReadText(folder_ / "cupsd.out") +
                            testsupport::ReadText(folder_ / "cupsd.err");
    return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  }

 private:
  void WriteLines(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    testsupport::WriteText(folder_ / name, text);
  }
  bool TakesConnections() const {
    platform::ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Socket();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return fd.get() >= 0 &&
           ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  testsupport::TempFolder folder_{"cupsd"};
  platform::Process cupsd_;
};

class CupsPrintServerTest : public ReceiptTest {
 protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
    const std::string why = server_.Start();
    if (!why.empty()) GTEST_SKIP() << "no private print server: " << why;
    AddinSettings& s = CreditCardCommon::Settings();
    s.strConfigFileLocation = folder_.path();
    s.lPrinterType = 0;
    s.lLineFeedsBeforePaperCut = 3;
    s.bCutPaperAfterMerchantCopy = true;
    CreditCardCommon::ForgetCurrentSystemPrinter();
  }
  void TearDown() override {
    CreditCardCommon::ForgetCurrentSystemPrinter();
    server_.Stop();
    ReceiptTest::TearDown();
  }

  // The merchant copy of a sale in the receipts folder; its full path.
  std::string WriteMerchantCopy(TReceipt& receipt) {
    EXPECT_EQ(receipt.WriteReceiptFile(SignedSale(), Till(), folder_ / "receipts", true, false, "",
                                       false),
              0)
        << receipt.strErrorMessage();
    return folder_ / ("receipts/" + receipt.strLongReceiptFileName());
  }

  testsupport::TempFolder folder_;
  RecordingPrinterControl control_;
  PrivatePrintServer server_;
  // The CUPS programs find the private server and nothing of the caller's:
  // no client.conf or lpoptions, no destination of the caller's, messages
  // in English.
  testsupport::ScopedEnv server_socket_{"CUPS_SERVER", server_.Socket()};
  testsupport::ScopedEnv server_root_{"CUPS_SERVERROOT", server_.Folder()};
  testsupport::ScopedEnv home_{"HOME", server_.Folder()};
  testsupport::ScopedEnv lpdest_{"LPDEST", std::nullopt};
  testsupport::ScopedEnv printer_{"PRINTER", std::nullopt};
  testsupport::ScopedEnv language_{"LC_ALL", "C"};
};

using Names = std::vector<std::string>;

// What the system's programs say: the printers, and the default printer
// (a failure shows as its text).
Names Printers() {
  const platform::Result<Names> names =
      platform::ListSystemPrinters(Deadline::In(platform::kPrintCommandTimeout));
  return names.ok() ? *names : Names{"failed: " + names.status().context()};
}
std::string DefaultPrinter() {
  const platform::Result<std::string> name =
      platform::SystemDefaultPrinter(Deadline::In(platform::kPrintCommandTimeout));
  return name.ok() ? *name : "failed: " + name.status().context();
}

TEST_F(CupsPrintServerTest, AReceiptAndAReportReachTheirQueuesByteForByte) {
  testsupport::LoopbackListener receipts;
  testsupport::LoopbackListener office;
  ASSERT_EQ(server_.AddQueue("Receipts", receipts.port()), "");
  ASSERT_EQ(server_.AddQueue("Office", office.port()), "");
  ASSERT_EQ(server_.Run({"lpadmin", "-d", "Receipts"}), "");
  EXPECT_EQ(Printers(), (Names{"Office", "Receipts"}));
  EXPECT_EQ(DefaultPrinter(), "Receipts");

  // A name that matches no queue (only in letter case): the default.
  CreditCardCommon::Settings().strWindowsPrinterName = "receipts";
  TReceipt receipt = NewReceipt();
  const std::string path = WriteMerchantCopy(receipt);
  ASSERT_EQ(receipt.PrintReceipt(control_, true, path, "", false, false, false), 0)
      << receipt.strErrorMessage();
  EXPECT_EQ(CreditCardCommon::CurrentSystemPrinter().name, "Receipts");
  ASSERT_GE(receipts.Accept(kJobTimeout), 0) << server_.Log();
  EXPECT_EQ(receipts.ReadToEnd(kJobTimeout), AsPrinted(testsupport::ReadText(path), "\r"))
      << "no line feeds, no cut, no filter";

  // The queue named in the settings, as the server lists it.
  CreditCardCommon::Settings().strWindowsPrinterName = "Office";
  const std::string report =
      "CREDIT CARD X-REPORT\r\n\r\nVISA      COUNT=3\r\n  TOTAL \xA3"
      "3.20\r\n";
  testsupport::WriteText(folder_ / "RPT_20241115_093000.txt", report);
  TGenerateReport generator;
  ASSERT_EQ(generator.PrintReport(control_, folder_.path(), "RPT_20241115_093000.txt"), 0)
      << generator.strErrorMessage();
  ASSERT_GE(office.Accept(kJobTimeout), 0) << server_.Log();
  EXPECT_EQ(office.ReadToEnd(kJobTimeout), AsPrinted(report, "\r"));
  EXPECT_EQ(control_.calls, Calls{});

  // A queue that takes no jobs: the print fails and says where.
  ASSERT_EQ(server_.Run({"cupsreject", "Office"}), "");
  EXPECT_EQ(generator.PrintReport(control_, folder_.path(), "RPT_20241115_093000.txt"), 1);
  EXPECT_EQ(generator.strErrorMessage(),
            "TGenerateReport.PrintReport() Failed - the print job on Office failed - lp ended "
            "with exit code 1");
}

// lpstat -d names the default in the caller's language, or, when LPDEST or
// PRINTER names no queue, prints a message on its standard output instead.
TEST_F(CupsPrintServerTest, TheDefaultIsTheServersInEveryLanguageAndNeverAMessage) {
  testsupport::LoopbackListener receipts;
  ASSERT_EQ(server_.AddQueue("Receipts", receipts.port()), "");
  ASSERT_EQ(server_.AddQueue("Office", receipts.port()), "");
  ASSERT_EQ(server_.Run({"lpadmin", "-d", "Receipts"}), "");
  struct Case {
    const char* variable;
    const char* value;
    const char* name;
  } cases[] = {
      {"LC_ALL", "zh_CN.UTF-8", "Receipts"},
      {"LC_ALL", "de_DE.UTF-8", "Receipts"},
      {"PRINTER", "Office", "Office"},
      {"LPDEST", "Nope", ""},
      {"PRINTER", "Nope", ""},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnv set(c.variable, c.value);
    EXPECT_EQ(DefaultPrinter(), c.name) << c.variable << "=" << c.value;
  }

  testsupport::ScopedEnv unknown("LPDEST", "Nope");
  TReceipt receipt = NewReceipt();
  const std::string path = WriteMerchantCopy(receipt);
  EXPECT_EQ(receipt.PrintReceipt(control_, true, path, "", false, false, false), 1);
  EXPECT_EQ(receipt.strErrorMessage(),
            "TReceipt.PrintReceipt() Failed - no system printer is selected");
}

}  // namespace
}  // namespace ccaddin
