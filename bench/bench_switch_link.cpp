// A 300-byte request and its 300-byte answer over loopback, three clients
// against the same echo server (one port each) in the same run, interleaved: a raw TCP
// client, the TCP link, and the TCP link with the payment client's log
// attached as in real use (each packet logged). The server sends every byte
// straight back, so the link reads its own request as the answer; all three
// clients cost the server the same. Reported: the median time of each, and
// the median over blocks of 1000 round trips of the ratios link / raw and
// logged link / raw, and the time of a round trip's two log lines alone.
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

#include "bench/bench_stats.h"
#include "common/qvclient_log.h"
#include "payment_client/link/socket_comms.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kRoundTrips = 20000;
constexpr size_t kBlock = 1000;
constexpr int kClients = 3;
// An authorisation payload of 21 fields, 300 bytes in all.
std::string AuthorisationPayload() {
  std::string fields[21];
  for (int i = 0; i < 21; ++i) fields[i] = std::to_string(1000 + i * 37);
  fields[14] = "4761739001010119";
  fields[18] = ";4761739001010119=15122011143804489?";
  fields[20] = "123";
  std::string payload;
  for (const std::string& f : fields) payload += f + ",";
  payload.pop_back();
  // The merchant's reference fills the rest.
  fields[10] = std::string(300 - payload.size() + fields[10].size(), 'r');
  payload.clear();
  for (const std::string& f : fields) payload += f + ",";
  payload.pop_back();
  return payload;
}

const std::string kPayload = AuthorisationPayload();
const std::string kRequest = "4.5,300,A,Q,1,0,C1,M1," + kPayload;

// A plain TCP echo server on loopback, one port for each client: every byte
// received on a connection is sent straight back, one thread per connection.
class EchoServer {
 public:
  explicit EchoServer(int connections) {
    for (int i = 0; i < connections; ++i) {
      listeners_.push_back(std::make_unique<testsupport::LoopbackListener>());
    }
    for (auto& listener : listeners_) {
      threads_.emplace_back([l = listener.get()] {
        const int peer = l->Accept();
        if (peer < 0) return;
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[4096];
        for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;)
          ::send(peer, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      });
    }
  }
  // Every client has closed its connection by now (or never came, and the
  // accept has given up).
  ~EchoServer() {
    for (auto& t : threads_) t.join();
  }
  int Port(int client) const { return listeners_[static_cast<size_t>(client)]->port(); }

 private:
  std::vector<std::unique_ptr<testsupport::LoopbackListener>> listeners_;
  std::vector<std::thread> threads_;
};

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { ::close(fd_); }
  bool ok() const { return ok_; }
  bool RoundTrip(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      return false;
    std::string back(bytes.size(), '\0');
    for (size_t got = 0; got < back.size();) {
      const ssize_t n = ::recv(fd_, back.data() + got, back.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(back);
    return true;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

bool Connect(qvclient::TQVClientSocketComms& link, int port) {
  auto info = std::make_shared<common::TConnectionInfo>();
  info->strIPAddress1 = "127.0.0.1";
  info->lIPPortNo1 = port;
  info->lConnectionAttempts = 1;
  info->lConnectTimeout = 5;
  return link.Connect(info, false, 0) == 0;
}

bool LinkRoundTrip(qvclient::TQVClientSocketComms& link, std::string& header,
                   std::string& payload) {
  return link.SendPacket(kRequest) == 0 &&
         link.ReadPacket(10, header, payload, true, false, false) == 0 && payload == kPayload;
}

void BM_LinkRoundTripAgainstRawClient(benchmark::State& state) {
  EchoServer server(kClients);
  testsupport::TempFolder folder("eftbench");
  common::TQVClientLog log(std::make_unique<qvclient::PayloadPacketLogMasker>());
  log.InitialiseLogging(folder.path(), "QvClient.log", true, false, true, false);
  qvclient::TQVClientSocketComms link;
  qvclient::TQVClientSocketComms logged_link(&log);
  RawClient raw(server.Port(0));
  if (!raw.ok() || !Connect(link, server.Port(1)) || !Connect(logged_link, server.Port(2))) {
    state.SkipWithError("a client did not connect");
    return;
  }
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::vector<double> link_times, logged_times, raw_times;
  link_times.reserve(kRoundTrips);
  logged_times.reserve(kRoundTrips);
  raw_times.reserve(kRoundTrips);
  std::string header, payload;
  std::vector<double> line_pairs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool link_ok = LinkRoundTrip(link, header, payload);
    const auto t1 = Clock::now();
    const bool raw_ok = raw.RoundTrip(kRequest);
    const auto t2 = Clock::now();
    const bool logged_ok = LinkRoundTrip(logged_link, header, payload);
    const auto t3 = Clock::now();
    // The two packet lines of a round trip, written on their own.
    log.LogPacket(kRequest, true);
    log.LogPacket(kRequest, false);
    const auto t4 = Clock::now();
    line_pairs.push_back(us(t4 - t3));
    if (!link_ok || !raw_ok || !logged_ok) {
      state.SkipWithError("a round trip failed");
      break;
    }
    link_times.push_back(us(t1 - t0));
    raw_times.push_back(us(t2 - t1));
    logged_times.push_back(us(t3 - t2));
  }
  link.Disconnect();
  logged_link.Disconnect();
  const double link_us = benchstats::Median(link_times);
  const double logged_us = benchstats::Median(logged_times);
  const double raw_us = benchstats::Median(raw_times);
  const double lines_us = benchstats::Median(line_pairs);
  const double ratio = benchstats::BlockRatio(link_times, raw_times, kBlock);
  const double logged_ratio = benchstats::BlockRatio(logged_times, raw_times, kBlock);
  state.counters["link_us"] = link_us;
  state.counters["logged_link_us"] = logged_us;
  state.counters["raw_us"] = raw_us;
  state.counters["ratio"] = ratio;
  state.counters["logged_ratio"] = logged_ratio;
  state.counters["two_log_lines_us"] = lines_us;
  std::printf(
      "same echo server: link round trip %.1f us, raw client %.1f us, ratio %.2f (must stay "
      "under 1.3); with the log %.1f us, ratio %.2f (must stay under 2); its two log lines "
      "alone %.1f us\n",
      link_us, raw_us, ratio, logged_us, logged_ratio, lines_us);
}
BENCHMARK(BM_LinkRoundTripAgainstRawClient)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
