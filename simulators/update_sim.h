// The simulated update server: an HTTP/1.0 server on a loopback port, on a
// thread of its own, serving the files of a folder. A request path is
// served from the same path under the folder ("/updates/halcyra/gettoc.php"
// from "<root>/updates/halcyra/gettoc.php"); the query is ignored but
// recorded. A missing file, a path with "..", or anything but a GET gets
// 404 with an "<HTML>" page. Each reply is "HTTP/1.0 200 OK" with
// Content-Length, and the connection is closed after it.
//
// Faults, for every request or for those whose path ends in a name:
//   html       an "<HTML>" page with status 200
//   message    "message: " text with status 200
//   no-status  the file's bytes alone, without status line or headers
//   silence    nothing at all; the connection stays open
//   half-body  the header and half of the body, then the close
//   trickle    the reply a byte at a time, kTrickleGap apart
//   headers-only  the status line and headers, no body, then the close
//   big-header    a header longer than 16 KiB before the file
// and "once NAME": a file served a single time, 404 afterwards.
//
// It keeps a transcript of every request line and header line. Its request
// parsing is its own; it shares no code with the bridge. It does not sign:
// tests and releases sign with halcyraeftsign.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sim {

enum class UpdateFault {
  kNone,
  kHtml,
  kMessage,
  kNoStatus,
  kSilence,
  kHalfBody,
  kTrickle,
  kHeadersOnly,
  kBigHeader,
};

// The fault of its name above; false for an unknown name.
bool ParseUpdateFault(const std::string& name, UpdateFault* fault);

inline constexpr std::chrono::milliseconds kTrickleGap{20};

struct UpdateServerOptions {
  std::string root;
  uint16_t port = 0;  // 0: any free port
  UpdateFault fault = UpdateFault::kNone;
  // The fault applies to paths ending in this name; empty: every path.
  std::string fault_name;
  // Names (the last part of a path) served a single time.
  std::set<std::string> once;
};

class UpdateServer {
 public:
  UpdateServer() = default;
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Every transcript line is also given to `sink` (on the server's thread).
  void SetTranscriptSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  bool Start(const UpdateServerOptions& options, std::string* error = nullptr);
  void Stop();
  uint16_t Port() const { return port_; }

  // The request lines received ("GET /updates/halcyra/gettoc.php?ver=1 HTTP/1.0").
  std::vector<std::string> Requests() const;
  // Every request line and header line, and what was answered.
  std::vector<std::string> Transcript() const;
  // The raw bytes of each request, up to its blank line.
  std::vector<std::string> RawRequests() const;
  // Waits (bounded, real time) until `count` requests have arrived.
  bool WaitRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void Run();
  void Serve(int connection);
  // Waits for `fd` to be readable; false when stopping.
  bool WaitReadable(int fd, std::chrono::steady_clock::time_point until);
  void SendAll(int fd, const std::string& bytes, bool trickle);
  void Note(std::string line);

  UpdateServerOptions options_;
  std::function<void(const std::string&)> sink_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::vector<std::string> requests_;
  std::vector<std::string> raw_;
  std::vector<std::string> transcript_;
  std::map<std::string, int> served_;
};

}  // namespace sim
