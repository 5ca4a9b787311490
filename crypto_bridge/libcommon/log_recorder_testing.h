// For tests: the crypto bridge's log channel recorded while a LogRecorder
// lives. The recording is the shared test support's LogCapture; this is
// only its binding to the channel, which the shared support cannot see.
#pragma once

#include <cstdarg>

#include "crypto_bridge/libcommon/log_sink.h"
#include "tests/support/log_capture.h"

namespace vanticrypt {

class LogRecorder final : public LogSink, public testsupport::LogCapture {
 public:
  LogRecorder() { SetAppLogSink(this); }
  ~LogRecorder() override { SetAppLogSink(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  void LogV(const char*, int32_t, uint32_t level, uint32_t flags, const char* format,
            va_list args) override {
    RecordV(level, flags, format, args);
  }
  void DumpStack() override { RecordStackDump(); }
};

}  // namespace vanticrypt
