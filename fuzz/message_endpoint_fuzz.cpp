// A message endpoint serving a connection that sends any bytes as its
// frame: a frame that parses reaches the handler once, as parsed, and its
// result comes back as the reply; anything else reaches no handler, gets no
// reply and one diagnostic line, and an empty packet is only a look.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/message_bus.h"
#include "platform/scoped_fd.h"

namespace {

constexpr char kName[] = "fuzzed";
constexpr int64_t kResult = 0x1234567890;

struct Served {
  Served() {
    const std::string runtime = fuzz::ScratchFolder() + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::MessageEndpoint::Options options;
    options.diagnostic = [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(mutex);
      diagnostics.push_back(line);
    };
    auto opened = platform::MessageEndpoint::Open(
        kName,
        [this](const platform::CopyData& message) {
          const std::lock_guard<std::mutex> lock(mutex);
          messages.push_back(message);
          return kResult;
        },
        std::move(options));
    fuzz::Expect(opened.ok(), "the endpoint opens");
    endpoint = std::move(*opened);
    auto found = platform::EndpointPath(kName);
    fuzz::Expect(found.ok(), "the endpoint has a path");
    path = *found;
  }
  // What the endpoint took and said since the last call.
  void Take(std::vector<platform::CopyData>& taken, std::vector<std::string>& said) {
    const std::lock_guard<std::mutex> lock(mutex);
    taken = std::exchange(messages, {});
    said = std::exchange(diagnostics, {});
  }

  std::mutex mutex;
  std::vector<platform::CopyData> messages;
  std::vector<std::string> diagnostics;
  std::unique_ptr<platform::MessageEndpoint> endpoint;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: its thread serves until the process ends.
  static Served* const served = new Served();
  const std::string_view frame = fuzz::AsText(data, size);

  const platform::ScopedFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, served->path.c_str(), served->path.size() + 1);
  fuzz::Expect(fd.get() >= 0 &&
                   ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
               "the endpoint takes a connection");
  const int buffer = static_cast<int>(2 * size + 4096);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  fuzz::Expect(::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(frame.size()),
               "the frame goes as one packet");
  // libFuzzer's timer interrupts waits now and then: wait out the whole time.
  pollfd p{fd.get(), POLLIN, 0};
  int ready = 0;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       ready <= 0 && std::chrono::steady_clock::now() < until;) {
    ready = ::poll(&p, 1, 1000);
    fuzz::Expect(ready >= 0 || errno == EINTR, "the wait works");
  }
  fuzz::Expect(ready == 1, "the endpoint answers or closes in time");
  char reply[64];
  const ssize_t got = ::recv(fd.get(), reply, sizeof reply, 0);
  fuzz::Expect(got >= 0, "the reply reads");

  std::vector<platform::CopyData> taken;
  std::vector<std::string> said;
  served->Take(taken, said);
  const platform::Result<platform::CopyData> parsed = platform::ParseMessageFrame(frame);
  if (frame.empty()) {
    fuzz::Expect(got == 0 && taken.empty() && said.empty(), "an empty packet is a look");
  } else if (parsed.ok()) {
    fuzz::Expect(taken.size() == 1 && taken[0].code == parsed->code &&
                     taken[0].bytes == parsed->bytes && taken[0].sender == parsed->sender &&
                     taken[0].uid == ::geteuid(),
                 "a frame reaches the handler once, as parsed");
    fuzz::Expect(
        std::string_view(reply, static_cast<size_t>(got)) == platform::BuildReplyFrame(kResult),
        "the handler's result is the reply");
    fuzz::Expect(said.empty(), "a frame taken says nothing");
  } else {
    fuzz::Expect(got == 0 && taken.empty(), "a malformed frame reaches no handler and no reply");
    fuzz::Expect(said.size() == 1, "a malformed frame gives one line");
  }
  return 0;
}
