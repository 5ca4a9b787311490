// The download link against the link's own stop-and-wait limit. Each cycle
// sends one write block of 1000 data bytes with SendPacket (acknowledgements
// on) and receives one with ReadPacket. A raw client on the same kind of
// link does the same by hand in the same run, interleaved: writes the
// frame and waits for the ACK byte; reads a frame by its length and
// answers ACK. Both talk to the same peer code on links of their own: it
// answers each whole frame with ACK and then sends its own frame, waiting
// for the ACK.
//   TCP loopback: the link, the raw client, and the link with its
//   processing packets logged.
//   Pseudo-terminal: the peer paces what it writes at 115200 baud and
//   answers a frame only when the line would have carried all of it (a
//   pseudo-terminal enforces no speed).
// Reported: the median cycle of each, and the median over blocks of the
// ratio link / raw.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "common/connection_info.h"
#include "common/qvclient_log.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/serial_comms.h"
#include "download_client/protocol/socket_comms.h"
#include "platform/serial_port.h"
#include "simulators/download_codec.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBaudRate = 115200;
constexpr int kTcpCycles = 6000;
constexpr size_t kTcpBlock = 500;
constexpr int kPtyCycles = 60;
constexpr size_t kPtyBlock = 10;

const std::string kBlock = sim::WriteBlockPacket(0, std::string(1000, '\xA5'));
const std::string kFrame = sim::DownloadFrame(kBlock, sim::kDlCrcHighFirst);

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Waits for `fd` to be ready for `events`; false on failure or after a second.
bool Ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 1000) > 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!Ready(fd, POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The peer of one link: reads a frame and answers ACK, sends its own frame
// and waits for the ACK, over and over until the link ends. With a baud
// rate it writes no faster than the line and answers a frame only once the
// line would have carried all of it.
class Peer {
 public:
  Peer(int fd, long baud_rate) : fd_(fd), baud_rate_(baud_rate) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    sim::DownloadFrameReader reader;
    sim::LineTiming line(baud_rate_);
    bool awaiting_ack = false;
    char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      // A TCP peer acknowledges at once, so that a client's lone ACK byte
      // does not hold its next frame back until a delayed acknowledgement.
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      line.Carry(static_cast<size_t>(n), Clock::now());
      for (const auto& event : reader.Feed(std::string(buffer, static_cast<size_t>(n)))) {
        if (event.kind == sim::DownloadFrameReader::Event::kFrame && !awaiting_ack) {
          if (baud_rate_ > 0) std::this_thread::sleep_until(line.Done());
          if (!sim::WritePaced(fd_, std::string(1, sim::kAck), baud_rate_) ||
              !sim::WritePaced(fd_, kFrame, baud_rate_))
            return;
          awaiting_ack = true;
        } else if (event.kind == sim::DownloadFrameReader::Event::kControl &&
                   event.byte == sim::kAck && awaiting_ack) {
          awaiting_ack = false;
        }
      }
    }
  }

  int fd_;
  long baud_rate_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stop-and-wait client written by hand on a blocking descriptor (whose
// reads give up after a second): every read takes what is there.
class RawClient {
 public:
  explicit RawClient(int fd) : fd_(fd) {}
  bool Cycle() {
    if (!WriteAll(fd_, kFrame)) return false;
    if (!Fill(1) || in_[0] != sim::kAck) return false;
    in_.erase(0, 1);
    // The frame: its length field says how much follows.
    if (!Fill(4)) return false;
    const size_t length =
        (static_cast<size_t>(static_cast<uint8_t>(in_[2])) << 8) | static_cast<uint8_t>(in_[3]);
    if (!Fill(length + 10)) return false;
    benchmark::DoNotOptimize(in_.data());
    in_.erase(0, length + 10);
    return WriteAll(fd_, std::string(1, sim::kAck));
  }

 private:
  bool Fill(size_t count) {
    char buffer[4096];
    while (in_.size() < count) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      in_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  int fd_;
  std::string in_;
};

bool LinkCycle(travoke::TIsoProtocol& iso) {
  std::string packet;
  return iso.SendPacket(kBlock) == 0 && iso.ReadPacket(packet, "") == 0 && packet == kBlock;
}

std::shared_ptr<common::TQVClientLog> PacketLog(const std::string& folder) {
  auto log = std::make_shared<common::TQVClientLog>();
  log->InitialiseLogging(folder, "TravokeClient.log", true, false, true);
  return log;
}

void Initialise(travoke::TIsoProtocol& iso, std::shared_ptr<travoke::DownloadChannel> channel,
                std::shared_ptr<common::TQVClientLog> log) {
  iso.InitialiseObject(std::move(channel), std::move(log), 2, 10, 10, 10, travoke::kStx, 3, 3,
                       false, true);
}

int AcceptWithNoDelay(testsupport::LoopbackListener& listener) {
  const int fd = listener.Accept();
  const int one = 1;
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void BM_TcpLinkAgainstRawClient(benchmark::State& state) {
  testsupport::TempFolder folder("dlbench");
  testsupport::LoopbackListener link_port, logged_port, raw_port;
  auto connect = [](uint16_t port, std::shared_ptr<travoke::TSocketComms>& channel) {
    auto info = std::make_shared<common::TConnectionInfo>();
    info->strIPAddress1 = "127.0.0.1";
    info->lIPPortNo1 = port;
    info->lConnectionAttempts = 1;
    info->lConnectTimeout = 5;
    channel = std::make_shared<travoke::TSocketComms>();
    return channel->Connect(info, nullptr) == 0;
  };
  std::shared_ptr<travoke::TSocketComms> link_channel, logged_channel;
  const int raw_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(raw_port.port());
  const timeval second{1, 0};
  ::setsockopt(raw_fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
  if (!connect(link_port.port(), link_channel) || !connect(logged_port.port(), logged_channel) ||
      ::connect(raw_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("a client did not connect");
    return;
  }
  Peer link_peer(AcceptWithNoDelay(link_port), 0);
  Peer logged_peer(AcceptWithNoDelay(logged_port), 0);
  Peer raw_peer(AcceptWithNoDelay(raw_port), 0);
  travoke::TIsoProtocol link, logged;
  Initialise(link, link_channel, nullptr);
  Initialise(logged, logged_channel, PacketLog(folder.path()));
  RawClient raw(raw_fd);

  std::vector<double> link_us, logged_us, raw_us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool link_ok = LinkCycle(link);
    const auto t1 = Clock::now();
    const bool raw_ok = raw.Cycle();
    const auto t2 = Clock::now();
    const bool logged_ok = LinkCycle(logged);
    const auto t3 = Clock::now();
    if (!link_ok || !raw_ok || !logged_ok) {
      state.SkipWithError("a cycle failed");
      break;
    }
    link_us.push_back(Micros(t1 - t0));
    raw_us.push_back(Micros(t2 - t1));
    logged_us.push_back(Micros(t3 - t2));
  }
  link_channel->Disconnect();
  logged_channel->Disconnect();
  ::shutdown(raw_fd, SHUT_RDWR);
  ::close(raw_fd);
  const double ratio = benchstats::BlockRatio(link_us, raw_us, kTcpBlock);
  const double logged_ratio = benchstats::BlockRatio(logged_us, raw_us, kTcpBlock);
  state.counters["link_us"] = benchstats::Median(link_us);
  state.counters["raw_us"] = benchstats::Median(raw_us);
  state.counters["logged_us"] = benchstats::Median(logged_us);
  state.counters["ratio"] = ratio;
  state.counters["logged_ratio"] = logged_ratio;
  std::printf(
      "TCP loopback, 1000-byte write block each way: link %.1f us, raw stop-and-wait %.1f us, "
      "ratio %.2f (must stay under 1.5); processing packets logged %.1f us, ratio %.2f\n",
      benchstats::Median(link_us), benchstats::Median(raw_us), ratio, benchstats::Median(logged_us),
      logged_ratio);
}
BENCHMARK(BM_TcpLinkAgainstRawClient)->Iterations(kTcpCycles)->Unit(benchmark::kMicrosecond);

// The raw client's end of a pseudo-terminal: the device opened by hand, raw.
int OpenRawDevice(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  // A read returns what has arrived, or nothing after a second.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 10;
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void BM_PtyLinkAgainstRawClient(benchmark::State& state) {
  platform::PseudoTerminal link_pty, raw_pty;
  if (!link_pty.Open().ok() || !raw_pty.Open().ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  platform::MapSerialDevice("COM9", link_pty.device());
  auto info = std::make_shared<common::TConnectionInfo>();
  info->strComPort = "COM9";
  info->lBaudRate = kBaudRate;
  info->lParity = common::TConnectionInfo::kParityNone;
  info->lDatabits = common::TConnectionInfo::kDatabits8;
  info->lStopbit = common::TConnectionInfo::kStopbitsOne;
  info->lFlowControl = common::TConnectionInfo::kFlowNone;
  info->lConnectionAttempts = 1;
  auto channel = std::make_shared<travoke::TSerialComms>();
  const int raw_fd = OpenRawDevice(raw_pty.device());
  if (channel->Connect(info, nullptr) != 0 || raw_fd < 0) {
    state.SkipWithError("a port did not open");
    return;
  }
  Peer link_peer(link_pty.controller(), kBaudRate);
  Peer raw_peer(raw_pty.controller(), kBaudRate);
  travoke::TIsoProtocol link;
  Initialise(link, channel, nullptr);
  RawClient raw(raw_fd);

  std::vector<double> link_us, raw_us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool link_ok = LinkCycle(link);
    const auto t1 = Clock::now();
    const bool raw_ok = raw.Cycle();
    const auto t2 = Clock::now();
    if (!link_ok || !raw_ok) {
      state.SkipWithError("a cycle failed");
      break;
    }
    link_us.push_back(Micros(t1 - t0));
    raw_us.push_back(Micros(t2 - t1));
  }
  channel->Disconnect();
  ::close(raw_fd);
  platform::MapSerialDevice("COM9", "");
  const double ratio = benchstats::BlockRatio(link_us, raw_us, kPtyBlock);
  const double line_ms = 2.0 * static_cast<double>(kFrame.size() + 1) * 10.0 / kBaudRate * 1000;
  state.counters["link_ms"] = benchstats::Median(link_us) / 1000;
  state.counters["raw_ms"] = benchstats::Median(raw_us) / 1000;
  state.counters["ratio"] = ratio;
  std::printf(
      "pseudo-terminal at %ld baud (line time of a cycle %.1f ms): link %.1f ms, raw "
      "stop-and-wait %.1f ms, ratio %.3f (must stay under 1.2)\n",
      kBaudRate, line_ms, benchstats::Median(link_us) / 1000, benchstats::Median(raw_us) / 1000,
      ratio);
}
BENCHMARK(BM_PtyLinkAgainstRawClient)->Iterations(kPtyCycles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
