/*
 * Runs the HTTP/1.0 file server on a thread of its own. Start opens a wake pipe and a loopback
 * listener, then starts Run, which accepts connections one at a time and hands each to Serve.
 * Serve reads the request head, records it under mutex_ (waking WaitRequests), maps the path onto
 * options_.root and answers with the file or the chosen fault. The wake pipe is the one stop
 * signal: a single byte written by Stop ends Run's poll, any WaitReadable wait and a trickling
 * send, and Stop joins the thread before closing the descriptors.
 */
#include "simulators/update_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simulators/program_support.h"

namespace sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The head is read until its blank line or until at least this many bytes have come; a longer head
// is parsed only as far as it was read.
constexpr size_t kMaxRequest = 64 * 1024;
// One deadline for the whole head, counted from the connection's start; a client that sends
// nothing in this time is closed with nothing recorded.
constexpr auto kRequestWait = std::chrono::seconds(10);

constexpr char kNotFound[] =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
    "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY>Not Found</BODY></HTML>\r\n";
constexpr char kHtmlPage[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY>The update service is not available.</BODY></HTML>\r\n";
constexpr char kMessageText[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    "message: the update service is not available\r\n";

// Content-Length is always the file's full size, which is what lets half-body promise more bytes
// than it sends; with `big` the padding header alone is 17 KiB, pushing the head past 16 KiB.
std::string Header(size_t length, bool big) {
  std::string header = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (big) header += "X-Padding: " + std::string(17 * 1024, 'x') + "\r\n";
  header += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return header;
}

struct FaultName {
  const char* name;
  UpdateFault fault;
};
// kNone has no entry, so it cannot be chosen by name; matching in ParseUpdateFault is exact and
// case-sensitive.
constexpr FaultName kFaults[] = {
    {"html", UpdateFault::kHtml},
    {"message", UpdateFault::kMessage},
    {"no-status", UpdateFault::kNoStatus},
    {"silence", UpdateFault::kSilence},
    {"half-body", UpdateFault::kHalfBody},
    {"trickle", UpdateFault::kTrickle},
    {"headers-only", UpdateFault::kHeadersOnly},
    {"big-header", UpdateFault::kBigHeader},
};

// The file's bytes when it is a regular file.
bool ReadFile(const std::string& path, std::string* data) {
  struct stat info {};
  // Only regular files are served, so a request naming a folder under the root is answered 404.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream in;
  in << file.rdbuf();
  *data = in.str();
  return true;
}

}  // namespace

bool ParseUpdateFault(const std::string& name, UpdateFault* fault) {
  for (const FaultName& f : kFaults) {
    if (name == f.name) {
      *fault = f.fault;
      return true;
    }
  }
  return false;
}

UpdateServer::~UpdateServer() {
  Stop();
}

bool UpdateServer::Start(const UpdateServerOptions& options, std::string* error) {
  // The reason gets strerror(errno) appended, and Stop closes whatever was opened before the
  // failure.
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  options_ = options;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  const char* what = nullptr;
  listener_ = ListenOnLoopback(options.port, &port_, &what);
  if (listener_ < 0) return fail(what);
  // Started only after both descriptors exist, because Run reads listener_ and wake_ without the
  // lock.
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The wake byte is never read back, so every later poll on wake_[0] sees it; this also ends a
// Serve in progress. Joining before the closes keeps the thread from polling a closed descriptor,
// and a second call finds nothing left to do.
void UpdateServer::Stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    (void)!::write(wake_[1], &wake, 1);
    thread_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::vector<std::string> UpdateServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> UpdateServer::RawRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::vector<std::string> UpdateServer::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

// Counts every recorded request, including those answered 404; the notify in Serve comes after the
// push.
bool UpdateServer::WaitRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return progress_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void UpdateServer::Note(std::string line) {
  // The sink runs outside mutex_, so it may call Requests or Transcript without deadlocking.
  if (sink_) sink_(line);
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

// The time left is recomputed each round, so retries after EINTR do not stretch the deadline. Any
// event on `fd`, hang-up or error included, counts as readable and is left for the following recv
// to report.
bool UpdateServer::WaitReadable(int fd, SteadyClock::time_point until) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

// Connections are served one after another: a silent client holds off every other until its Serve
// returns.
void UpdateServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Serve(connection);
    ::close(connection);
  }
}

// MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE, and any error or zero
// ends the send quietly. Trickling sends one byte per call and waits kTrickleGap on the wake pipe
// between bytes, so a 100-byte reply takes about 2 s.
void UpdateServer::SendAll(int fd, const std::string& bytes, bool trickle) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t piece = trickle ? 1 : bytes.size() - sent;
    const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
    if (trickle) {
      pollfd wake{wake_[0], POLLIN, 0};
      if (::poll(&wake, 1, static_cast<int>(kTrickleGap.count())) != 0) return;
    }
  }
}

void UpdateServer::Serve(int connection) {
  // The request, up to its blank line.
  std::string request;
  const auto until = SteadyClock::now() + kRequestWait;
  // Ends on a blank line with either line ending, the size cap, the peer's close or a recv error.
  while (request.find("\r\n\r\n") == std::string::npos &&
         request.find("\n\n") == std::string::npos && request.size() < kMaxRequest) {
    if (!WaitReadable(connection, until)) return;
    char buffer[4096];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  std::string request_line;
  {
    std::istringstream lines(request);
    std::string line;
    bool first = true;
    // Lines split on '\n' with a trailing '\r' dropped, so CRLF and bare LF heads parse alike;
    // bytes after the blank line reach raw_ but are not parsed.
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      if (first) request_line = line;
      first = false;
      Note("< " + line);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded even when the request line is empty, for instance when the client closed without
    // sending anything.
    requests_.push_back(request_line);
    raw_.push_back(request);
  }
  progress_.notify_all();

  // "GET <path>[?query] HTTP/1.x"
  const size_t space = request_line.find(' ');
  // "GET /a.txt?ver=1 HTTP/1.0" gives method "GET", target "/a.txt?ver=1", path "/a.txt" and name
  // "a.txt"; a line with one space leaves the target empty and so gets 404.
  const size_t last = request_line.rfind(' ');
  const std::string method = request_line.substr(0, space);
  const std::string target = space == std::string::npos || last <= space
                                 ? ""
                                 : request_line.substr(space + 1, last - space - 1);
  const std::string path = target.substr(0, target.find('?'));
  std::string data;
  const std::string name = path.substr(path.rfind('/') + 1);
  // Any "..", even inside a name such as "a..b", refuses the path.
  const bool usable = method == "GET" && !path.empty() && path[0] == '/' &&
                      path.find("..") == std::string::npos && path.find('\0') == std::string::npos;
  // The root and the path are simply joined: root "/srv/u" and "/a.txt" give "/srv/u/a.txt".
  bool found = usable && ReadFile(options_.root + path, &data);
  // Counted by the last path part, so "/x/once.txt" and "/y/once.txt" share one serving; a missing
  // file never uses it up.
  if (found && options_.once.count(name)) {
    std::lock_guard<std::mutex> lock(mutex_);
    found = served_[name]++ == 0;
  }
  if (!found) {
    Note("> 404 " + path);
    SendAll(connection, kNotFound, false);
    return;
  }
  // A plain suffix match, so fault name "html.txt" also hits "/xhtml.txt"; a 404 is never faulted.
  const bool faulty = options_.fault != UpdateFault::kNone &&
                      (options_.fault_name.empty() || path.ends_with(options_.fault_name));
  const UpdateFault fault = faulty ? options_.fault : UpdateFault::kNone;
  switch (fault) {
    case UpdateFault::kNone:
    case UpdateFault::kTrickle:
      Note("> 200 " + path + " (" + std::to_string(data.size()) + " bytes)");
      SendAll(connection, Header(data.size(), false) + data, fault == UpdateFault::kTrickle);
      break;
    case UpdateFault::kHtml:
      Note("> 200 HTML page for " + path);
      SendAll(connection, kHtmlPage, false);
      break;
    case UpdateFault::kMessage:
      Note("> 200 message for " + path);
      SendAll(connection, kMessageText, false);
      break;
    case UpdateFault::kNoStatus:
      Note("> the bare document " + path);
      SendAll(connection, data, false);
      break;
    case UpdateFault::kSilence: {
      Note("> silence for " + path);
      // Until the client goes or the server stops.
      char buffer[256];
      // Reads and discards until the client closes, recv fails, the server stops or an hour passes
      // without data.
      while (WaitReadable(connection, SteadyClock::now() + std::chrono::hours(1)) &&
             ::recv(connection, buffer, sizeof buffer, 0) > 0) {
      }
      break;
    }
    case UpdateFault::kHalfBody:
      Note("> half of " + path);
      // A 5-byte file sends 2 bytes while its header promises 5.
      SendAll(connection, Header(data.size(), false) + data.substr(0, data.size() / 2), false);
      break;
    case UpdateFault::kHeadersOnly:
      Note("> headers only for " + path);
      // No Content-Length, so only the close marks the end.
      SendAll(connection, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
              false);
      break;
    case UpdateFault::kBigHeader:
      Note("> big header for " + path);
      SendAll(connection, Header(data.size(), true) + data, false);
      break;
  }
}

}  // namespace sim
