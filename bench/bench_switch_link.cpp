// A 300-byte request and its 300-byte answer through the TCP link to the
// simulated switch over loopback, against a raw TCP echo of the same bytes
// in the same run, interleaved. Reported: the median time of each, and the
// median over blocks of 1000 round trips of the ratio link / raw.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "payment_client/link/socket_comms.h"
#include "simulators/switch_sim.h"

namespace {

constexpr int kRoundTrips = 20000;
constexpr size_t kBlock = 1000;
const std::string kPayload(300, 'p');
const std::string kRequest = "4.5,300,A,Q,1,0,C1,M1," + kPayload;

// A plain TCP echo server: every byte received is sent straight back.
class RawEcho {
 public:
  RawEcho() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    thread_ = std::thread([this] {
      const int peer = ::accept(listener_, nullptr, nullptr);
      char buf[4096];
      for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;)
        ::send(peer, buf, static_cast<size_t>(n), 0);
      ::close(peer);
    });
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~RawEcho() {
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    thread_.join();
    ::close(listener_);
  }
  void RoundTrip(const std::string& bytes) {
    ::send(client_, bytes.data(), bytes.size(), 0);
    std::string back(bytes.size(), '\0');
    for (size_t got = 0; got < back.size();) {
      const ssize_t n = ::recv(client_, back.data() + got, back.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(back);
  }

 private:
  int listener_ = -1, client_ = -1;
  std::thread thread_;
};

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void BM_LinkRoundTripAgainstRawEcho(benchmark::State& state) {
  sim::SwitchScript script;
  for (int i = 0; i < kRoundTrips + 10; ++i) script.Expect("A").Send("A", kPayload);
  sim::SimulatedSwitch sw;
  if (!sw.Start(sim::SwitchOptions(), script)) {
    state.SkipWithError("switch did not start");
    return;
  }
  auto info = std::make_shared<common::TConnectionInfo>();
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = sw.Port();
  info->lConnectionAttempts = 1;
  info->lConnectTimeout = 5;
  qvclient::TQVClientSocketComms link;
  if (link.Connect(info, false, 0) != 0) {
    state.SkipWithError("link did not connect");
    return;
  }
  RawEcho echo;
  using Clock = std::chrono::steady_clock;
  // Medians, so that a busy machine's scheduling noise does not decide.
  std::vector<double> link_times, raw_times;
  link_times.reserve(kRoundTrips);
  raw_times.reserve(kRoundTrips);
  std::string header, payload;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (link.SendPacket(kRequest) != 0 ||
        link.ReadPacket(10, header, payload, true, false, false) != 0 || payload != kPayload) {
      state.SkipWithError(link.strErrorMessage().c_str());
      break;
    }
    const auto t1 = Clock::now();
    echo.RoundTrip(kRequest);
    raw_times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t1).count());
    link_times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  link.Disconnect();
  // The ratio of each block of round trips, and the median of those: a
  // block that the machine's other work disturbed does not decide.
  std::vector<double> ratios;
  for (size_t at = 0; at + kBlock <= link_times.size(); at += kBlock) {
    std::vector<double> link_block(link_times.begin() + at, link_times.begin() + at + kBlock);
    std::vector<double> raw_block(raw_times.begin() + at, raw_times.begin() + at + kBlock);
    ratios.push_back(Median(link_block) / Median(raw_block));
  }
  const double link_us = Median(link_times);
  const double raw_us = Median(raw_times);
  const double ratio = Median(ratios);
  state.counters["link_us"] = link_us;
  state.counters["raw_echo_us"] = raw_us;
  state.counters["ratio"] = ratio;
  std::printf(
      "switch link round trip %.1f us, raw echo %.1f us, ratio %.2f (must stay under 1.5)\n",
      link_us, raw_us, ratio);
}
BENCHMARK(BM_LinkRoundTripAgainstRawEcho)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
