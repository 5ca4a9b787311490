// A message endpoint for tests: it keeps every message its handler takes
// and every diagnostic line, in order, and its handler can be held to play
// a slow or silent receiver. Waits are bounded real-time waits on a
// condition, for the endpoint's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_bus.h"

namespace testsupport {

class RecordingEndpoint {
 public:
  // What the handler answers for a message; by default 0.
  using Answer = std::function<int64_t(const platform::CopyData& message)>;

  // Opens endpoint `name` with `allowed_uids` (empty: only our own).
  explicit RecordingEndpoint(std::string_view name, std::vector<uid_t> allowed_uids = {},
                             Answer answer = {});
  ~RecordingEndpoint();
  RecordingEndpoint(const RecordingEndpoint&) = delete;
  RecordingEndpoint& operator=(const RecordingEndpoint&) = delete;

  // Whether the endpoint opened, and why not.
  const platform::Status& status() const { return status_; }
  void Close();

  // A held handler takes its message, then waits for Release().
  void Hold();
  void Release();

  std::vector<platform::CopyData> Messages();
  std::vector<std::string> Diagnostics();
  // Wait at most `wait` until there are `count`; true when there are.
  bool WaitForMessages(size_t count, std::chrono::seconds wait = std::chrono::seconds(20));
  bool WaitForDiagnostics(size_t count, std::chrono::seconds wait = std::chrono::seconds(20));

 private:
  Answer answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::CopyData> messages_;
  std::vector<std::string> diagnostics_;
  bool held_ = false;
  platform::Status status_;
  std::unique_ptr<platform::MessageEndpoint> endpoint_;
};

}  // namespace testsupport
