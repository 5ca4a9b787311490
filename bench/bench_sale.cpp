// The main job's card sale through the public classes of libQvClient.so:
// the authorisation, during which the switch conducts the chip card's four
// steps with the PIN pad through the client's relay, then the save, against
// the simulated switch and PIN pad in-process (secure link, PIN-pad link
// kept open). In the same run, interleaved sale by sale, a raw replay of the
// same packets over loopback sockets (with the same socket options as the
// client's and the simulators'): one thread stands in for the switch, one
// for the PIN pad and the benchmark's thread for the client, each only
// sending its packets and reading the others' whole, with no work between.
// The client does all its work on the calling thread, so that thread's CPU
// time is the client's own cost of a sale: the simulators' cryptography and
// script work, which the sale's wall time waits on, is not in it. The
// replay's CPU time is that of its three threads, all the work of moving
// the sale's packets (what the process's CPU time would show with the
// simulators in a process of their own); its client side alone is shown
// too.
// Reported: the median wall time of each and the median over blocks of
// sales of the ratio sale / replay, which must stay under 3 with the log
// off; the client's CPU time per sale and the replay's and the ratio of the
// two, which must stay under 2 with the client's log on.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/main_job_fixtures.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_sim.h"
#include "tests/main_job/sale.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kSales = 300;
constexpr size_t kBlock = 50;
constexpr const char* kPassword = "bench-till-password";
constexpr const char* kSaleBegins = "# sale begins";
constexpr const char* kSaleEnds = "# sale ends";
// The main job confirms its sale and uploads its sale made offline; the
// benchmark's sales are not confirmed and nothing is uploaded.
constexpr const char* kConfirmBegins = "# confirmation begins";
constexpr const char* kConfirmEnds = "# confirmation ends";
constexpr const char* kUploadBegins = "# upload begins";
constexpr const char* kUploadEnds = "# upload ends";
constexpr const char* kUnattendedBegins = "# unattended sale begins";
constexpr const char* kUnattendedEnds = "# unattended sale ends";
// The bridge's sessions come first in the main job; the benchmark has none.
constexpr const char* kBridgeBegins = "# bridge begins";
constexpr const char* kBridgeEnds = "# bridge ends";
// One sale's packets as each simulator sees them: the switch receives the
// request, four answers of the PIN pad and the save, and sends four
// dialogue requests and two answers; the PIN pad receives four and sends
// four.
constexpr size_t kSwitchPackets = 12;
constexpr size_t kPinPadPackets = 8;

using benchfixtures::ReadFixture;

// The main job's switch script with the sale's lines `sales` times over.
std::string RepeatedSaleScript(int sales) {
  std::istringstream in(ReadFixture("switch.script"));
  std::string head, sale, tail, line;
  std::string* part = &head;
  bool confirmation = false;
  while (std::getline(in, line)) {
    if (line == kConfirmBegins || line == kConfirmEnds || line == kUploadBegins ||
        line == kUploadEnds || line == kUnattendedBegins || line == kUnattendedEnds ||
        line == kBridgeBegins || line == kBridgeEnds) {
      confirmation = line == kConfirmBegins || line == kUploadBegins || line == kUnattendedBegins ||
                     line == kBridgeBegins;
      continue;
    }
    if (confirmation) continue;
    if (line == kSaleBegins) part = &sale;
    *part += line + "\n";
    if (line == kSaleEnds) part = &tail;
  }
  std::string script = benchfixtures::WithPassword(head, kPassword);
  for (int i = 0; i < sales; ++i) script += sale;
  return script + tail;
}

// The packets a simulator received and sent, in order, as one list of steps
// of its side: `send` true for a packet it sent.
struct Step {
  bool send;
  std::string bytes;
};

std::vector<Step> Steps(const std::vector<std::string>& events, size_t from, size_t count) {
  std::vector<Step> steps;
  for (size_t i = from; i < events.size() && steps.size() < count; ++i) {
    const std::string& e = events[i];
    if (e.rfind("received ", 0) == 0) steps.push_back({false, e.substr(9)});
    if (e.rfind("sent ", 0) == 0) steps.push_back({true, e.substr(5)});
  }
  return steps;
}

bool SendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool ReadExactly(int fd, size_t size) {
  char buf[4096];
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - got), 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The raw replay: a peer thread for the switch and one for the PIN pad,
// each replaying its side of a sale again and again until the client
// closes; Sale() plays the client's side once.
class RawReplay {
 public:
  RawReplay(std::vector<Step> switch_side, std::vector<Step> pinpad_side)
      : switch_(std::move(switch_side)), pinpad_(std::move(pinpad_side)) {
    peers_.emplace_back([this] { Serve(switch_listener_, switch_); });
    peers_.emplace_back([this] { Serve(pinpad_listener_, pinpad_); });
    to_switch_ = ConnectTo(switch_listener_.port());
    to_pinpad_ = ConnectTo(pinpad_listener_.port());
  }
  ~RawReplay() {
    ::shutdown(to_switch_, SHUT_RDWR);
    ::shutdown(to_pinpad_, SHUT_RDWR);
    for (auto& t : peers_) t.join();
    ::close(to_switch_);
    ::close(to_pinpad_);
  }
  bool ok() const { return to_switch_ >= 0 && to_pinpad_ >= 0; }
  // The CPU time of the two stand-in peers together, in microseconds.
  double PeersCpuUs() {
    double total = 0;
    for (auto& t : peers_) {
      clockid_t clock{};
      timespec ts{};
      if (::pthread_getcpuclockid(t.native_handle(), &clock) == 0 &&
          ::clock_gettime(clock, &ts) == 0)
        total += static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    }
    return total;
  }

  // The client's side: the request to the switch; for each of the four
  // dialogue steps the switch's request, on to the PIN pad, its answer,
  // back to the switch; the switch's answer; the save and its answer.
  bool Sale() const {
    size_t s = 0, p = 0;
    auto to_switch = [&] { return SendAll(to_switch_, switch_[s++].bytes); };
    auto from_switch = [&] { return ReadExactly(to_switch_, switch_[s++].bytes.size()); };
    if (!to_switch()) return false;
    while (p < pinpad_.size()) {
      if (!from_switch() || !SendAll(to_pinpad_, pinpad_[p++].bytes) ||
          !ReadExactly(to_pinpad_, pinpad_[p++].bytes.size()) || !to_switch())
        return false;
    }
    return from_switch() && to_switch() && from_switch();
  }

 private:
  static void Serve(testsupport::LoopbackListener& listener, const std::vector<Step>& steps) {
    const int fd = listener.Accept();
    if (fd < 0) return;
    for (;;) {
      for (const Step& step : steps) {
        if (!(step.send ? SendAll(fd, step.bytes) : ReadExactly(fd, step.bytes.size()))) return;
      }
    }
  }

  std::vector<Step> switch_, pinpad_;
  testsupport::LoopbackListener switch_listener_, pinpad_listener_;
  std::vector<std::thread> peers_;
  int to_switch_ = -1, to_pinpad_ = -1;
};

// The settings of the main job's run, with the PIN-pad link kept open and
// the log on or off.
qvclient::QVClientParms SaleParms(const std::string& folder, uint16_t switch_port,
                                  uint16_t pinpad_port, bool logged) {
  qvclient::QVClientParms p;
  p.lOperatingMode = qvclient::QVPARMS_OM_TCPIPCOMMS;
  p.strMerchantID = "21234567";
  p.strClientID = "101";
  p.strIPAddress1 = p.strIPAddress2 = p.strIPAddress3 = "127.0.0.1";
  p.lPort1 = p.lPort2 = p.lPort3 = switch_port;
  p.lConnectTimeout = 5;
  p.lConnectAttempts = 1;
  p.lPingTimeout = 5;
  p.lPublicKeyTimeout = p.lSessionKeyTimeout = 10;
  p.lLoginTimeout = p.lLogoutTimeout = p.lCardEnquiryTimeout = 10;
  p.lAuthTransactionTimeout = 30;
  p.lSaveTransactionTimeout = 10;
  p.lMaxReadTimeout = 30;
  p.strLogFilePath = folder;
  p.strLogFileName = "QvClient.log";
  p.bLoggingEnabled = logged;
  p.bLogControlPackets = true;
  p.bLogProcessingPackets = true;
  p.lEncryptionType = qvclient::QVPARMS_EC_LEVEL3;
  p.strEncryptionKeyFileLocation = folder;
  p.bMakeSecure = true;
  p.strConfigFileLocation = folder;
  p.strConfigFileName = "QvClientConfig.ini";
  p.bInternalTallomaxComms = true;
  p.strTallomaxIPAddress = "127.0.0.1";
  p.lTallomaxPortNo = pinpad_port;
  p.lTallomaxGeneralTimeout = 10;
  p.lTallomaxConnectionAttempts = 1;
  p.lTallomaxConnectionTimeout = 5;
  p.lTallomaxConnectionMode = qvclient::QVPARMS_CM_MAINTAINCONNECTION;
  p.strOfflineConfigFileLocation = p.strOfflineTransFileLocation = folder + "/offline";
  p.lTallomaxProtocolVersion = qvclient::PROTOCOLVER_45;
  return p;
}

bool OneSale(qvclient::QVClientTransaction& transaction) {
  qvclient::QVClientTransInfo sale = mainjob::ChipSaleRecord();
  return transaction.AuthTransaction(sale) == 0 &&
         sale.lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED &&
         transaction.SaveTransaction(sale) == 0;
}

void BM_SaleAgainstRawReplay(benchmark::State& state) {
  const bool logged = state.range(0) != 0;
  testsupport::TempFolder folder("eftbench");
  std::string error;
  sim::SwitchOptions sw_options;
  sw_options.rsa = sim::MakeRsaKeyPair(1024);
  sim::SwitchScript script;
  sim::SimulatedSwitch sw;
  if (!sim::WriteClientKeyFile(folder.path(), sw_options, &error) ||
      !sim::SwitchScript::Parse(RepeatedSaleScript(kSales + 1), &script, &error) ||
      !sw.Start(sw_options, script, &error)) {
    state.SkipWithError(("switch: " + error).c_str());
    return;
  }
  sim::PinPadOptions pad_options;
  pad_options.transport = sim::PinPadOptions::Transport::kTcpPlain;
  sim::SimulatedPinPad pad;
  if (!sim::PinPadCard::Parse(ReadFixture("card.txt"), &pad_options.card, &error) ||
      !pad.Start(pad_options, {}, &error)) {
    state.SkipWithError(("PIN pad: " + error).c_str());
    return;
  }

  const qvclient::QVClientParms parms = SaleParms(folder.path(), sw.Port(), pad.Port(), logged);
  qvclient::QVClientSession session;
  qvclient::QVClientLogin login;
  qvclient::QVClientTransaction transaction;
  if (session.StartClient(parms, false, true) != qvclient::QVClientSession::kOnline) {
    state.SkipWithError(("the client did not start: " + session.strErrorMessage()).c_str());
    return;
  }
  if (login.Login(parms.strMerchantID, parms.strClientID, kPassword,
                  qvclient::QVSESSION_CT_PAYTERMINAL) != qvclient::QVLOGIN_LR_LOGGEDIN) {
    state.SkipWithError(("the client did not log in: " + login.strErrorMessage()).c_str());
    session.StopClient();
    return;
  }
  qvclient::QVClientCardEnquiry enquiry;
  if (mainjob::EnquireChipCard(enquiry) != 0) {
    state.SkipWithError(("the card enquiry failed: " + enquiry.strErrorMessage()).c_str());
    login.Logout();
    session.StopClient();
    return;
  }
  // Logged out and stopped on every way out, so that the next run starts
  // a session of its own.
  struct EndSession {
    qvclient::QVClientLogin& login;
    qvclient::QVClientSession& session;
    ~EndSession() {
      login.Logout();
      session.StopClient();
    }
  } end_session{login, session};
  // The first sale warms up and gives the packets of the replay.
  const size_t switch_from = sw.Events().size();
  const size_t pinpad_from = pad.Peer().Events().size();
  if (!OneSale(transaction)) {
    state.SkipWithError(("the first sale failed: " + transaction.strErrorMessage()).c_str());
    return;
  }
  const std::vector<Step> switch_side = Steps(sw.Events(), switch_from, kSwitchPackets);
  const std::vector<Step> pinpad_side = Steps(pad.Peer().Events(), pinpad_from, kPinPadPackets);
  if (switch_side.size() != kSwitchPackets || pinpad_side.size() != kPinPadPackets) {
    state.SkipWithError("the first sale's packets were not all recorded");
    return;
  }
  RawReplay raw(switch_side, pinpad_side);
  if (!raw.ok()) {
    state.SkipWithError("the raw replay did not connect");
    return;
  }

  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  // This thread's CPU time in microseconds.
  auto cpu_us = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  };
  std::vector<double> sale_times, raw_times, sale_cpu, raw_cpu, raw_client_cpu;
  for (auto _ : state) {
    const double c0 = cpu_us();
    const auto t0 = Clock::now();
    const bool sale_ok = OneSale(transaction);
    const auto t1 = Clock::now();
    const double c1 = cpu_us();
    const double p1 = raw.PeersCpuUs();
    const bool raw_ok = raw.Sale();
    const auto t2 = Clock::now();
    const double c2 = cpu_us();
    const double p2 = raw.PeersCpuUs();
    if (!sale_ok || !raw_ok) {
      state.SkipWithError(sale_ok ? "the raw replay failed"
                                  : ("a sale failed: " + transaction.strErrorMessage()).c_str());
      break;
    }
    sale_times.push_back(us(t1 - t0));
    raw_times.push_back(us(t2 - t1));
    sale_cpu.push_back(c1 - c0);
    raw_client_cpu.push_back(c2 - c1);
    raw_cpu.push_back(c2 - c1 + p2 - p1);
  }

  const double sale_us = benchstats::Median(sale_times);
  const double raw_us = benchstats::Median(raw_times);
  const double ratio = benchstats::BlockRatio(sale_times, raw_times, kBlock);
  const double client_cpu_us = benchstats::Median(sale_cpu);
  const double raw_cpu_us = benchstats::Median(raw_cpu);
  const double cpu_ratio = benchstats::BlockRatio(sale_cpu, raw_cpu, kBlock);
  const double raw_client_cpu_us = benchstats::Median(raw_client_cpu);
  const double client_side_ratio = benchstats::BlockRatio(sale_cpu, raw_client_cpu, kBlock);
  state.counters["sale_us"] = sale_us;
  state.counters["raw_replay_us"] = raw_us;
  state.counters["ratio"] = ratio;
  state.counters["client_cpu_us"] = client_cpu_us;
  state.counters["raw_replay_cpu_us"] = raw_cpu_us;
  state.counters["cpu_ratio"] = cpu_ratio;
  state.counters["raw_replay_client_cpu_us"] = raw_client_cpu_us;
  state.counters["client_side_cpu_ratio"] = client_side_ratio;
  if (logged) {
    std::printf(
        "with the client's log on: sale %.0f us, raw replay %.0f us, ratio %.2f (for "
        "information); client CPU per sale %.0f us, the replay's %.0f us, ratio %.2f (must stay "
        "under 2); the replay's client side alone %.0f us, ratio %.2f\n",
        sale_us, raw_us, ratio, client_cpu_us, raw_cpu_us, cpu_ratio, raw_client_cpu_us,
        client_side_ratio);
  } else {
    std::printf(
        "chip sale with four relayed PIN-pad steps and the save: %.0f us, raw replay of its "
        "packets %.0f us, ratio %.2f (must stay under 3); client CPU per sale %.0f us, the "
        "replay's %.0f us, ratio %.2f; the replay's client side alone %.0f us, ratio %.2f\n",
        sale_us, raw_us, ratio, client_cpu_us, raw_cpu_us, cpu_ratio, raw_client_cpu_us,
        client_side_ratio);
  }
}
// Without the client's log (the figure that must stay under 3), then with it.
BENCHMARK(BM_SaleAgainstRawReplay)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kSales)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
