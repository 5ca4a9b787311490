// The crypto bridge's log channel. Every module of the utility library
// reports its failures through AppLogSink(); the process-wide application
// log (TAppLog) installs itself here when the library loads, and tests
// install a recording sink. Until then entries go to standard error.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdint>

namespace vanticrypt {

// Levels: one bit each.
enum LogLevel : uint32_t {
  LOG_ERROR = 1,
  LOG_WARNING = 2,
  LOG_INFO = 4,
  LOG_API = 8,
  LOG_SECURITY = 16,
  LOG_TRAFFIC = 32,
  LOG_REQUEST = 64,
  LOG_RESULT = 128,
  LOG_SESSION = 256,
  LOG_DATABASE = 512,
  LOG_DEBUG = 1024,
};

// Entry flags, OR-ed together.
enum LogFlag : uint32_t {
  AddSocketError = 0x01,
  AddErrno = 0x02,
  NoDate = 0x04,
  NoSource = 0x08,
  EscapeControl = 0x10,
  NoThread = 0x20,
  NoMask = 0x40,
  NoLevel = 0x80,
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void LogV(const char* source_file, int32_t line, uint32_t level, uint32_t flags,
                    const char* format, va_list args) = 0;
  // ERROR "Null value(s) passed to %s()." naming the refusing routine.
  virtual void LogNullArguments(const char* source_file, int32_t line, const char* function_name);
  // ERROR "%s() failed, error text='%s', error code=%d." for the errno value
  // `error`.
  virtual void LogApiFailure(const char* source_file, int32_t line, const char* api_name,
                             int error);
  // Writes the calling thread's stack into the log.
  virtual void DumpStack() {}

  void Log(const char* source_file, int32_t line, uint32_t level, uint32_t flags,
           const char* format, ...) __attribute__((format(printf, 6, 7)));
};

// The sink in force (never null).
LogSink& AppLogSink();
// Installs `sink` (not owned); nullptr restores the standard-error sink.
void SetAppLogSink(LogSink* sink);

}  // namespace vanticrypt

#define VC_LOG(level, flags, ...) \
  ::vanticrypt::AppLogSink().Log(__FILE__, __LINE__, (level), (flags), __VA_ARGS__)
#define VC_LOG_NULL_ARGS(function_name) \
  ::vanticrypt::AppLogSink().LogNullArguments(__FILE__, __LINE__, (function_name))
#define VC_LOG_API_FAILURE(api_name) \
  ::vanticrypt::AppLogSink().LogApiFailure(__FILE__, __LINE__, (api_name), errno)
// The same for a failure whose errno value the caller holds (a platform Status).
#define VC_LOG_API_ERROR(api_name, error) \
  ::vanticrypt::AppLogSink().LogApiFailure(__FILE__, __LINE__, (api_name), (error))
