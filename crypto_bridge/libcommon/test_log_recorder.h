// For tests: a log sink that keeps every entry, installed for a scope.
#pragma once

#include <cstdio>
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
    entries.push_back({level, flags, text});
  }

  // The texts written so far, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Entry& e : entries) texts.push_back(e.text);
    return texts;
  }
  void Clear() { entries.clear(); }

  std::vector<Entry> entries;
};

}  // namespace vanticrypt
