/*
 * Implements the log channel's shared helpers and the process-wide sink pointer. Log,
 * LogNullArguments and LogApiFailure all format through the virtual LogV of whichever sink is
 * installed. Until SetAppLogSink installs another sink, every entry goes to a standard-error sink
 * that prints "file(line): text" on one line.
 */
#include "crypto_bridge/libcommon/log_sink.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vanticrypt {

void LogSink::LogNullArguments(const char* source_file, int32_t line, const char* function_name) {
  Log(source_file, line, LOG_ERROR, 0, "Null value(s) passed to %s().",
      (function_name && *function_name) ? function_name : "<NULL FUNCTION>");
}

void LogSink::LogApiFailure(const char* source_file, int32_t line, const char* api_name, int err) {
  char text[256];
  // Assigning the result to a pointer needs the GNU strerror_r, which may return a static string
  // instead of filling text, so msg is printed rather than text.
  const char* msg = strerror_r(err, text, sizeof text);
  Log(source_file, line, LOG_ERROR, 0, "%s() failed, error text='%s', error code=%d.",
      (api_name && *api_name) ? api_name : "<NULL APINAME>", msg, err);
}

void LogSink::Log(const char* source_file, int32_t line, uint32_t level, uint32_t flags,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(source_file, line, level, flags, format, args);
  va_end(args);
}

namespace {

// Before the application log exists: one line per entry on standard error.
class StderrSink final : public LogSink {
 public:
  void LogV(const char* source_file, int32_t line, uint32_t, uint32_t, const char* format,
            va_list args) override {
    char text[2048];
    // Entries longer than 2047 characters are cut short, and the level and flags are ignored.
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "%s(%d): %s\n", source_file ? source_file : "", line, text);
  }
};

StderrSink g_stderr_sink;
std::atomic<LogSink*> g_sink{&g_stderr_sink};

}  // namespace

LogSink& AppLogSink() {
  return *g_sink.load(std::memory_order_acquire);
}
void SetAppLogSink(LogSink* sink) {
  // The release store pairs with the acquire load in AppLogSink, so another thread sees a fully
  // built sink. A null sink falls back to the standard-error one, keeping the pointer non-null.
  g_sink.store(sink ? sink : &g_stderr_sink, std::memory_order_release);
}

}  // namespace vanticrypt
