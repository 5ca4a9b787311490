// For tests: a log sink that records every entry while it is installed.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "crypto_bridge/libcommon/log_sink.h"

namespace vanticrypt {

class LogRecorder final : public LogSink {
 public:
  struct Entry {
    uint32_t level;
    uint32_t flags;
    std::string text;
  };

  LogRecorder() { SetAppLogSink(this); }
  ~LogRecorder() override { SetAppLogSink(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  void LogV(const char*, int32_t, uint32_t level, uint32_t flags, const char* format,
            va_list args) override {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(mutex_);
    entries_.push_back({level, flags, text});
  }
  void DumpStack() override {
    std::lock_guard lock(mutex_);
    ++stack_dumps_;
  }

  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Entry& e : Entries()) texts.push_back(e.text);
    return texts;
  }
  int StackDumps() const {
    std::lock_guard lock(mutex_);
    return stack_dumps_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    stack_dumps_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int stack_dumps_ = 0;
};

}  // namespace vanticrypt
