// The till's card sale through the whole suite against the payment client's
// own sale of the same card, sale for sale in one run against the same
// simulators in process: the switch on a loopback port, the PIN pad and the
// receipt printer on pseudo-terminals (COM7 and COM9 through
// EFT_SERIAL_DEVICES).
//
// Set up once, untimed, as run-sale.sh sets up the main job: the program
// folder as the installer leaves it, the configurator's run
// (configure_main_job, the till's password on its standard input) writing
// the add-in's settings and the client's files, then the bridge
// halcyraeftapp started on Qt's offscreen platform with the built add-in
// libMervascoCreditcard.so.
//
// Timed, one after the other:
//   - through the suite: from the simulated till's sale request of 12.34 to
//     the bridge's result at the till ("1|1234|0|0"), the add-in's card
//     window running the sale without a click (the card's PIN verified, so
//     the window accepts by itself): login, card enquiry, authorisation
//     with the PIN-pad dialogue, confirmation, logout;
//   - the payment client alone: mainjob::RunSale in this process, through
//     the public classes of the same libQvClient.so with the same settings:
//     login, card enquiry, the PIN pad's start of the transaction,
//     authorisation with the PIN-pad dialogue, save, confirmation, logout.
// The client's sale does one exchange with the switch more (the save), so
// the comparison does not favour the suite. The suite's sale prints the
// merchant's copy on the serial printer before it answers; its copies for
// the till are awaited, untimed, before the client's sale starts.
//
// Reported: the median of each and the median over blocks of sales of the
// ratio suite / client, which should stay under 1.5 (the bridge, the add-in
// and its window add little to the payment client's sale). Every wait is on
// an event, bounded.
//
// The suite's sale holds waits that its settings and the add-in's own pace
// set, which no faster code removes: the serial printer is written in
// chunks of 250 characters with 200 ms between them (a merchant's copy of
// some 650 characters: two pauses), the window connects 50 ms after it
// opens and first asks the card reader one tick (200 ms) after the PIN pad
// started the transaction. They are about 650 ms of the suite's time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/main_job_fixtures.h"
#include "platform/clock.h"
#include "platform/message_bus.h"
#include "platform/process.h"
#include "simulators/pinpad_sim.h"
#include "simulators/serial_printer_sim.h"
#include "simulators/switch_sim.h"
#include "simulators/till_sim.h"
#include "tests/main_job/sale.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kSales = 30;
constexpr size_t kBlock = 10;
constexpr const char* kPassword = "bench-till-password";
constexpr const char* kTillName = "SuiteBenchTill";
// The till's sale of 12.34 as till_sim sends it ("sale 12.34 1") and the
// bridge's answer.
constexpr uint32_t kSaleCode = 1;
constexpr const char* kSaleRequest = "1|1234|0|1|0|0|0";
constexpr const char* kSaleAnswer = "1|1234|0|0";
constexpr std::chrono::milliseconds kRequestWait{10000};
constexpr std::chrono::milliseconds kSaleWait{60000};
constexpr platform::Millis kProgramWait{60000};
constexpr platform::Millis kStartWait{10000};
constexpr platform::Millis kStopWait{10000};

using benchfixtures::ReadFixture;
using benchfixtures::Replaced;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The switch's side of one sale of each kind, from the main job's script:
// the bridge's sale (the first session of the bridge's day) and the
// payment client's sale session; the bridge's later sessions, the upload
// and the unattended sale are left out.
struct SaleSessions {
  std::string bridge;
  std::string client;
};

SaleSessions SessionsOfScript() {
  std::istringstream in(ReadFixture("switch.script"));
  enum class Part { kHead, kBridgeSale, kBridgeRest, kClientSale, kTail } part = Part::kHead;
  SaleSessions sessions;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "# bridge begins") {
      part = Part::kBridgeSale;
    } else if (line == "# bridge ends") {
      part = Part::kClientSale;
    } else if (line == "# upload begins") {
      part = Part::kTail;
    } else if (part == Part::kBridgeSale) {
      sessions.bridge += line + "\n";
      if (line == "send o") part = Part::kBridgeRest;
    } else if (part == Part::kClientSale) {
      sessions.client += line + "\n";
    }
  }
  sessions.bridge = benchfixtures::WithPassword(sessions.bridge, kPassword);
  sessions.client = benchfixtures::WithPassword(sessions.client, kPassword);
  return sessions;
}

// A loopback port that nothing listens on at the moment.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// An installed file of tests/main_job/install/ in the program folder with
// the peers' ports in place and the line ends the INI engine writes.
void InstallFile(const std::string& folder, const std::string& name, uint16_t switch_port,
                 uint16_t download_port) {
  std::string text = ReadFixture("install/" + name);
  text = Replaced(text, "@SWITCH_PORT@", std::to_string(switch_port));
  text = Replaced(text, "@DOWNLOAD_PORT@", std::to_string(download_port));
  text = Replaced(text, "@PROGRAM_FOLDER@", folder + "/");
  testsupport::WriteText(folder + "/" + name, Replaced(text, "\n", "\r\n"));
}

// The bridge's config.xml: the merchant, the add-in's report folder, the
// built add-in, the print port on a loopback port of its own.
std::string BridgeConfig(const std::string& report_folder) {
  return "<?xml version=\"1.0\"?>\n<CONFIG>\n"
         "  <MERCHANT><NAME>Main Job Stores</NAME><ADDRESS1>1 High Street</ADDRESS1>"
         "<ADDRESS2>Hightown</ADDRESS2><ADDRESS3>HT1 1AA</ADDRESS3>"
         "<PHONE>01234 567890</PHONE></MERCHANT>\n"
         "  <REPORTS><REPORTDIR>" +
         report_folder +
         "/</REPORTDIR></REPORTS>\n"
         "  <ADDIN><LIBRARY>" MERVASCO_CREDITCARD_PATH
         "</LIBRARY></ADDIN>\n"
         "  <PRINTPORT><ADDRESS>127.0.0.1</ADDRESS><PORT>" +
         std::to_string(FreePort()) + "</PORT></PRINTPORT>\n</CONFIG>\n";
}

// Waits until the endpoint `name` in `folder` is served, or the bridge ends,
// or the deadline passes: its socket file's creation through inotify, then
// the listening socket (bound a moment before it listens).
bool WaitForEndpoint(const std::string& folder, const std::string& name,
                     const platform::Process& bridge, const platform::Deadline& deadline) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    if (watch >= 0) ::close(watch);
    return false;
  }
  const std::string path = folder + "/" + name;
  bool served = false;
  for (;;) {
    struct stat st {};
    const bool bound = ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    if (bound && platform::FindEndpoint(name)) {
      served = true;
      break;
    }
    if (deadline.Expired()) break;
    // Before the file is there its creation is awaited; once it is, only
    // the listen that follows the bind, a moment at most.
    pollfd events[2] = {{watch, POLLIN, 0}, {bridge.Descriptor(), POLLIN, 0}};
    const auto slice = bound ? platform::Millis(1) : deadline.Remaining();
    if (::poll(events, 2, static_cast<int>(slice.count()) + 1) < 0) break;
    if ((events[1].revents & POLLIN) != 0) break;
    char buffer[4096];
    while (::read(watch, buffer, sizeof buffer) > 0) {
    }
  }
  ::close(watch);
  return served;
}

// Ends the bridge on every way out: SIGTERM, a bounded grace, then SIGKILL;
// it is collected either way.
struct BridgeStop {
  platform::Process& bridge;
  ~BridgeStop() {
    if (!bridge.Started() || bridge.Ended()) return;
    ::kill(bridge.Id(), SIGTERM);
    const auto waited = bridge.Wait(platform::Deadline::In(kStopWait));
    if (!waited.ok() || *waited != platform::WaitResult::kEnded) {
      (void)bridge.Kill();
      (void)bridge.Wait(platform::Deadline::In(kStopWait));
    }
  }
};

// The result messages the till has had so far.
size_t Results(sim::TillSim& till) {
  return till.Count(sim::TillMessageKind::kResult);
}

// The till's sale through the bridge: the request, then the result; false
// with the reason when the answer is not the sale's.
bool TillSale(sim::TillSim& till, std::string* error) {
  const size_t before = Results(till);
  if (!till.Request(kSaleCode, kSaleRequest, kRequestWait, error)) return false;
  if (!till.WaitFor(sim::TillMessageKind::kResult, before + 1, kSaleWait)) {
    *error = "no result came from the bridge";
    return false;
  }
  const std::vector<sim::TillMessage> messages = till.Messages();
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (sim::KindOf(*it) != sim::TillMessageKind::kResult) continue;
    if (sim::BodyOf(*it) == kSaleAnswer) return true;
    *error = "the bridge answered " + sim::BodyOf(*it);
    return false;
  }
  return false;
}

bool ClientSale(const qvclient::QVClientParms& parms, std::string* error) {
  const mainjob::SaleOutcome outcome = mainjob::RunSale(parms, kPassword);
  if (outcome.failed_step.empty() && outcome.confirm_result == 0) return true;
  *error = outcome.failed_step + ": " + std::to_string(outcome.code) + " " + outcome.text;
  return false;
}

void BM_TillSaleThroughSuiteAgainstClientSale(benchmark::State& state) {
  testsupport::TempFolder root("eftsuite");
  const std::string client = root / "client";
  const std::string runtime = root / "runtime";
  const std::string bridge_folder = root / "bridge";
  const std::string keys = root / "keys";
  for (const std::string& folder : {client, client + "/receipts", client + "/reports", runtime,
                                    runtime + "/eft", bridge_folder, keys, root / "registry"}) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
      state.SkipWithError(("mkdir " + folder).c_str());
      return;
    }
  }

  // The peers: the switch with the two sales' sessions alternated, the
  // PIN pad with the main job's card, the receipt printer.
  std::string error;
  const SaleSessions sessions = SessionsOfScript();
  if (sessions.bridge.empty() || sessions.client.empty()) {
    state.SkipWithError("the main job's switch script holds no sale sessions");
    return;
  }
  std::string text;
  // The first sale of each warms up.
  for (int i = 0; i <= kSales; ++i) text += sessions.bridge + sessions.client;
  sim::SwitchOptions sw_options;
  sw_options.rsa = sim::MakeRsaKeyPair(1024);
  sim::SwitchScript script;
  sim::SimulatedSwitch sw;
  if (!sim::WriteClientKeyFile(keys, sw_options, &error) ||
      !sim::SwitchScript::Parse(text, &script, &error) || !sw.Start(sw_options, script, &error)) {
    state.SkipWithError(("switch: " + error).c_str());
    return;
  }
  sim::PinPadOptions pad_options;
  sim::SimulatedPinPad pad;
  if (!sim::PinPadCard::Parse(ReadFixture("card.txt"), &pad_options.card, &error) ||
      !pad.Start(pad_options, {}, &error)) {
    state.SkipWithError(("PIN pad: " + error).c_str());
    return;
  }
  sim::SimulatedSerialPrinter printer;
  if (!printer.Start("", &error)) {
    state.SkipWithError(("printer: " + error).c_str());
    return;
  }

  // What every program of the suite reads, the bridge's and this process's
  // client alike.
  const char* library_path = std::getenv("LD_LIBRARY_PATH");
  testsupport::ScopedEnv env_devices("EFT_SERIAL_DEVICES",
                                     "COM7=" + pad.Device() + ";COM9=" + printer.Device());
  testsupport::ScopedEnv env_registry("EFT_REGISTRY_ROOT", root / "registry");
  testsupport::ScopedEnv env_runtime("XDG_RUNTIME_DIR", runtime);
  testsupport::ScopedEnv env_platform("QT_QPA_PLATFORM", "offscreen");
  testsupport::ScopedEnv env_library(
      "LD_LIBRARY_PATH",
      std::string(VANTICRYPT_FOLDER) +
          (library_path && *library_path ? ":" + std::string(library_path) : ""));

  // The program folder as the installer leaves it, then the configurator's
  // run.
  for (const char* name :
       {"connectioninfo.ini", "QvClientConfig.ini", "TravokeClient.ini", "FilterError.ini"})
    InstallFile(client, name, sw.Port(), FreePort());
  testsupport::WriteText(client + "/qvkeyfile_test.txt",
                         testsupport::ReadText(keys + "/qvkeyfile.txt"));
  testsupport::WriteText(client + "/21234567.cfg", ReadFixture("offline_card_config.cfg"));
  {
    platform::Process configure;
    platform::ProcessOptions options;
    options.input = std::string(kPassword) + "\n";
    options.output_path = root / "configure.log";
    options.error_path = root / "configure.err";
    const platform::Status started =
        configure.Start({CONFIGURE_MAIN_JOB_PATH, "--program-folder", client, "--settings",
                         std::string(MAIN_JOB_FIXTURES) + "/wizard_settings.ini"},
                        options);
    const auto waited = started.ok() ? configure.Wait(platform::Deadline::In(kProgramWait))
                                     : platform::Result<platform::WaitResult>(started);
    if (!waited.ok() || *waited != platform::WaitResult::kEnded || configure.ExitCode() != 0) {
      if (configure.Started() && !configure.Ended()) {
        (void)configure.Kill();
        (void)configure.Wait(platform::Deadline::In(kStopWait));
      }
      state.SkipWithError(
          ("the configurator's run failed: " + testsupport::ReadText(root / "configure.err") +
           testsupport::ReadText(root / "configure.log"))
              .c_str());
      return;
    }
  }
  qvclient::QVClientParms parms;
  parms.SetSettingsFromConfigFile(client, "QvClientConfig.ini");

  // The bridge, offscreen, in its folder with its config.xml.
  testsupport::WriteText(bridge_folder + "/config.xml", BridgeConfig(client + "/reports"));
  platform::Process bridge;
  BridgeStop stop_bridge{bridge};
  {
    platform::ProcessOptions options;
    options.working_folder = bridge_folder;
    options.output_path = root / "halcyraeftapp.log";
    options.error_path = root / "halcyraeftapp.err";
    const platform::Status started = bridge.Start({HALCYRAEFTAPP_PATH}, options);
    if (!started.ok() || !WaitForEndpoint(runtime + "/eft", sim::kBridgeEndpoint, bridge,
                                          platform::Deadline::In(kStartWait))) {
      state.SkipWithError(("the bridge did not serve its endpoint: " + started.ToString() + " " +
                           testsupport::ReadText(root / "halcyraeftapp.err"))
                              .c_str());
      return;
    }
  }
  sim::TillSim till(kTillName);
  if (!till.Open(&error)) {
    state.SkipWithError(("till: " + error).c_str());
    return;
  }

  // A first sale of each warms up and tells how many copies the bridge
  // sends the till with a sale.
  if (!TillSale(till, &error)) {
    state.SkipWithError(("the first sale through the bridge failed: " + error).c_str());
    return;
  }
  if (!ClientSale(parms, &error)) {
    state.SkipWithError(("the first sale of the client failed: " + error).c_str());
    return;
  }
  const size_t copies = till.Count(sim::TillMessageKind::kReceipt);

  std::vector<double> suite_times, client_times;
  size_t sales = 1;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool suite_ok = TillSale(till, &error);
    const auto t1 = Clock::now();
    ++sales;
    // The sale's copies for the till, untimed, so that the client's sale
    // runs alone.
    if (suite_ok && !till.WaitFor(sim::TillMessageKind::kReceipt, copies * sales, kSaleWait)) {
      state.SkipWithError("the bridge's copies of a sale did not all come");
      break;
    }
    if (!suite_ok) {
      state.SkipWithError(("a sale through the bridge failed: " + error).c_str());
      break;
    }
    const auto t2 = Clock::now();
    const bool client_ok = ClientSale(parms, &error);
    const auto t3 = Clock::now();
    if (!client_ok) {
      state.SkipWithError(("a sale of the client failed: " + error).c_str());
      break;
    }
    suite_times.push_back(Micros(t1 - t0));
    client_times.push_back(Micros(t3 - t2));
  }
  if (suite_times.empty()) return;

  const double suite_ms = benchstats::Median(suite_times) / 1000;
  const double client_ms = benchstats::Median(client_times) / 1000;
  const double ratio = benchstats::BlockRatio(suite_times, client_times, kBlock);
  state.counters["suite_ms"] = suite_ms;
  state.counters["client_ms"] = client_ms;
  state.counters["ratio"] = ratio;
  std::printf(
      "till's sale through bridge, add-in and window %.1f ms, the payment client's own sale "
      "%.1f ms, ratio %.2f (must stay under 1.5)\n",
      suite_ms, client_ms, ratio);
}
BENCHMARK(BM_TillSaleThroughSuiteAgainstClientSale)
    ->Iterations(kSales)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
