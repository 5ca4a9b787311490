/*
 * Wraps a platform message endpoint for tests. The constructor opens it with a diagnostic callback
 * and a handler. Both append under one mutex and notify one condition variable, and every wait
 * here shares that condition. Hold and Release flip a flag that the handler checks after
 * recording. The Wait methods block on the same condition until a count is reached or the time
 * runs out.
 */
#include "tests/support/recording_endpoint.h"

namespace testsupport {

RecordingEndpoint::RecordingEndpoint(std::string_view name, std::vector<uid_t> allowed_uids,
                                     Answer answer)
    : answer_(std::move(answer)) {
  platform::MessageEndpoint::Options options;
  options.allowed_uids = std::move(allowed_uids);
  options.diagnostic = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    diagnostics_.push_back(line);
    changed_.notify_all();
  };
  auto handler = [this](const platform::CopyData& message) {
    std::unique_lock lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
    // The wait drops the mutex, so Messages, Release and other handlers can run while this handler
    // is held; its message is already recorded.
    changed_.wait(lock, [this] { return !held_; });
    return answer_ ? answer_(message) : int64_t{0};
  };
  auto opened = platform::MessageEndpoint::Open(name, handler, std::move(options));
  if (opened.ok()) {
    endpoint_ = std::move(*opened);
  } else {
    status_ = opened.status();
  }
}

RecordingEndpoint::~RecordingEndpoint() {
  Close();
}

void RecordingEndpoint::Close() {
  // Release comes first so that a handler blocked in its wait can return; otherwise it would stay
  // blocked on held_.
  Release();
  if (endpoint_) endpoint_->Close();
}

void RecordingEndpoint::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void RecordingEndpoint::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

std::vector<platform::CopyData> RecordingEndpoint::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingEndpoint::Diagnostics() {
  std::lock_guard lock(mutex_);
  return diagnostics_;
}

bool RecordingEndpoint::WaitForMessages(size_t count, std::chrono::seconds wait) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's value, so a timeout with too few messages
  // gives false.
  return changed_.wait_for(lock, wait, [&] { return messages_.size() >= count; });
}

bool RecordingEndpoint::WaitForDiagnostics(size_t count, std::chrono::seconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return diagnostics_.size() >= count; });
}

}  // namespace testsupport
