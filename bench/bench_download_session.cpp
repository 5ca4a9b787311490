// Whole download sessions against the simulated download service, and in
// the same run, against the same service, a raw stop-and-wait client:
// it sends the request, then reads each frame by its length, writes a
// block's data at its offset, and answers ACK, until "S". The two are
// interleaved, session by session.
//   TCP loopback: a 256 KB file in 4096-byte blocks.
//   Pseudo-terminal: a 6000-byte file in 1000-byte blocks, the service
//   writing no faster than a line at 115200 baud.
// Reported: the median session of each and the median over blocks of the
// ratio session / raw (goals: under 1.5 over TCP, under 1.2 on the line).
// The session flushes each file before its rename; a third client, the raw
// one flushing each file at its close too, shows what that costs on the
// temporary folder's file system.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/session_testing.h"
#include "download_client/protocol/travoke_protocol.h"
#include "simulators/download_codec.h"
#include "simulators/download_sim.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBaudRate = 115200;
const std::string kRequest = "VFI,VX520,XDL,F,EFTAPP,T0001,EP7,{},4096,PT42";

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string RequestFor(int block) {
  std::string request = kRequest;
  request.replace(request.find("{}"), 2, std::to_string(block));
  return request;
}

// The raw client: everything by hand on an open link.
class RawClient {
 public:
  // `sync`: each file is flushed at its close, as the session does.
  RawClient(int fd, std::string folder, bool sync)
      : fd_(fd), folder_(std::move(folder)), sync_(sync) {}
  bool Session(int block) {
    if (!Skip(sim::kEnq)) return false;
    if (!Write(sim::DownloadFrame(RequestFor(block), sim::kDlCrcHighFirst))) return false;
    if (!Skip(sim::kAck)) return false;
    int file = -1;
    for (;;) {
      if (!Skip(sim::kStx)) return false;
      if (!Fill(1)) return false;
      const char type = in_[0];
      std::string packet;
      if (type == 'W') {
        if (!Fill(7)) return false;
        const size_t length =
            (static_cast<size_t>(static_cast<uint8_t>(in_[1])) << 8) | static_cast<uint8_t>(in_[2]);
        if (!Fill(7 + length + 2)) return false;
        const off_t offset = (static_cast<off_t>(static_cast<uint8_t>(in_[3])) << 24) |
                             (static_cast<uint8_t>(in_[4]) << 16) |
                             (static_cast<uint8_t>(in_[5]) << 8) | static_cast<uint8_t>(in_[6]);
        if (file < 0 ||
            ::pwrite(file, in_.data() + 7, length, offset) != static_cast<ssize_t>(length))
          return false;
        in_.erase(0, 7 + length + 2);
      } else {
        size_t etx;
        while ((etx = in_.find(sim::kEtx)) == std::string::npos || in_.size() < etx + 3)
          if (!Fill(in_.size() + 1)) return false;
        packet = in_.substr(0, etx);
        in_.erase(0, etx + 3);
      }
      if (!Write(std::string(1, sim::kAck))) return false;
      if (type == 'O') {
        const std::string path = folder_ + "/" + packet.substr(40);
        file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
      } else if (type == 'C') {
        if (sync_) ::fsync(file);
        ::close(file);
        file = -1;
      } else if (type == 'S') {
        return true;
      }
    }
  }

 private:
  bool Skip(char wanted) {
    for (;;) {
      if (!Fill(1)) return false;
      const char c = in_[0];
      in_.erase(0, 1);
      if (c == wanted) return true;
    }
  }
  bool Fill(size_t count) {
    char buffer[8192];
    while (in_.size() < count) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0) return false;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      in_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  bool Write(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  int fd_;
  std::string folder_;
  bool sync_;
  std::string in_;
};

int ConnectTcp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int OpenLine(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

void Run(benchmark::State& state, bool serial, size_t file_size, int block, size_t ratio_block,
         double goal) {
  testsupport::TempFolder served("served"), work("work"), raw_folder("raw");
  std::string data(file_size, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 % 256);
  testsupport::WriteText(served / "payload.bin", data);
  sim::DownloadServiceOptions options;
  options.serve_folder = served.path();
  if (serial) {
    options.transport = sim::DownloadServiceOptions::Transport::kPseudoTerminal;
    options.baud_rate = kBaudRate;
  }
  sim::DownloadService service;
  std::string error;
  if (!service.Start(options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::optional<testsupport::ScopedEnv> devices;
  if (serial) devices.emplace("EFT_SERIAL_DEVICES", "COM7=" + service.Device());
  travoke::TTravokeClientConfig config =
      travoke::LoopbackProfile(work / "download", block, serial ? 1 : 0);
  config.lReadPacketTimeout = 10;
  config.lCharTimeout = 10;
  config.lServerPort1 = service.Port();

  std::vector<double> session_ms, raw_ms, synced_ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    travoke::TTravokeProtocol protocol;
    const bool session_ok = protocol.DoTravokeProtocol(config, work.path(), 1) == 0;
    const auto t1 = Clock::now();
    const auto raw_session = [&](bool sync) {
      const int fd = serial ? OpenLine(service.Device()) : ConnectTcp(service.Port());
      RawClient raw(fd, raw_folder.path(), sync);
      const bool ok = fd >= 0 && raw.Session(block);
      if (fd >= 0) ::close(fd);
      return ok;
    };
    const bool raw_ok = raw_session(false);
    const auto t2 = Clock::now();
    const bool synced_ok = raw_session(true);
    const auto t3 = Clock::now();
    if (!session_ok || !raw_ok || !synced_ok) {
      state.SkipWithError(session_ok ? "the raw session failed"
                                     : protocol.strErrorMessage().c_str());
      break;
    }
    session_ms.push_back(Millis(t1 - t0));
    raw_ms.push_back(Millis(t2 - t1));
    synced_ms.push_back(Millis(t3 - t2));
  }
  service.Stop();
  const double ratio = benchstats::BlockRatio(session_ms, raw_ms, ratio_block);
  state.counters["session_ms"] = benchstats::Median(session_ms);
  state.counters["raw_ms"] = benchstats::Median(raw_ms);
  const double synced_ratio = benchstats::BlockRatio(session_ms, synced_ms, ratio_block);
  state.counters["ratio"] = ratio;
  state.counters["synced_raw_ms"] = benchstats::Median(synced_ms);
  state.counters["synced_ratio"] = synced_ratio;
  std::printf(
      "%s: session %.2f ms, raw %.2f ms, ratio %.3f (goal < %.1f); raw flushing each file "
      "%.2f ms, ratio %.3f\n",
      serial ? "pty 115200" : "tcp", benchstats::Median(session_ms), benchstats::Median(raw_ms),
      ratio, goal, benchstats::Median(synced_ms), synced_ratio);
}

void BM_TcpSessionAgainstRawClient(benchmark::State& state) {
  Run(state, false, 256 * 1024, 4096, 10, 1.5);
}
BENCHMARK(BM_TcpSessionAgainstRawClient)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_PtySessionAgainstRawClient(benchmark::State& state) {
  Run(state, true, 6000, 1000, 2, 1.2);
}
BENCHMARK(BM_PtySessionAgainstRawClient)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
