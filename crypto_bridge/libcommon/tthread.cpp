/*
 * Starts detached POSIX threads that run a caller's function through a wrapper, and lets the
 * starting object wait for them. Start wraps the function in a TThreadStart record, and Launch
 * hands it, with a Handle shared by object and thread, to RunThread on the new thread. RunThread
 * waits at the Handle's gate (closed for a suspended start until Resume), runs a wrapper, then
 * sets the Handle's ended flag, which Wait watches. RunWrapped counts each thread in the
 * process-wide counter, logs anything thrown and frees the record. SetStackSize stores a
 * process-wide size that each later Launch reads.
 */
#include "crypto_bridge/libcommon/tthread.h"

#include <pthread.h>

#include <cxxabi.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "crypto_bridge/libcommon/log_sink.h"

namespace vanticrypt {

namespace {

constexpr char kBeginThreadExFailed[] = "_beginthreadex() failed, doserrno=%d.";
constexpr char kBeginThreadFailed[] = "_beginthread() failed, doserrno=%d.";
constexpr char kUnknownFunction[] = "Unknown thread function.";
constexpr char kFunctionIsNull[] = "Thread function is NULL.";
constexpr char kUnknownException[] = "Unknown exception caught in thread.";
constexpr char kUsingStackSize[] = "Using STACK SIZE: %d.";
constexpr char kUsingDefaultStackSize[] = "Using default STACK SIZE.";
constexpr char kWrapperName[] = "ThreadWrapper";
constexpr char kWrapperExName[] = "ThreadWrapperEx";
constexpr char kWaitApi[] = "WaitForSingleObject";
constexpr char kResumeApi[] = "ResumeThread";
constexpr char kSuspendApi[] = "SuspendThread";

// Returned when there is no record or no function, or the function threw.
constexpr uint32_t kFailedExitCode = 0xFFFFFFFFu;
// Inclusive bounds in bytes: 65536 is accepted, 65535 is not.
constexpr uint32_t kMinimumStackSize = 0x10000;
constexpr uint32_t kMaximumStackSize = 0x400000;

std::atomic<uint32_t> g_stack_size{0};

// Runs `call` on the start record inside the wrapper's frame: counted,
// guarded against exceptions, the record freed on every path.
template <typename Call>
uint32_t RunWrapped(void* record, const char* wrapper_name, Call call) {
  // Counted before Finish exists, so its destructor's decrement always pairs with this increment,
  // the null-record path included.
  GetThreadCounter().Increment();
  struct Finish {
    TThreadStart* start;
    ~Finish() {
      delete start;
      GetThreadCounter().Decrement();
    }
  } finish{static_cast<TThreadStart*>(record)};

  // A null record still passes through Finish: deleting nullptr does nothing and the count is
  // still decremented.
  if (!finish.start) {
    VC_LOG_NULL_ARGS(wrapper_name);
    return kFailedExitCode;
  }
  // The forced-unwind handler must come before catch (...): with glibc, swallowing the unwind that
  // pthread_exit or cancellation starts aborts the process.
  try {
    return call(*finish.start);
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended (pthread_exit); let it unwind
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kUnknownException);
    AppLogSink().DumpStack();
  }
  return kFailedExitCode;
}

}  // namespace

// ---------------------------------------------------------------- counter

void TThreadCounter::Increment() {
  TCriticalSectionLock lock(section_);
  count_.fetch_add(1, std::memory_order_relaxed);
}

void TThreadCounter::Decrement() {
  TCriticalSectionLock lock(section_);
  count_.fetch_sub(1, std::memory_order_relaxed);
}

TThreadCounter& GetThreadCounter() {
  // Never destroyed: a thread may still end after the library's statics.
  static TThreadCounter* counter = new TThreadCounter;
  return *counter;
}

// ---------------------------------------------------------------- wrappers

void ThreadWrapper(void* start) {
  RunWrapped(start, kWrapperName, [](TThreadStart& s) {
    if (!s.function) {
      VC_LOG(LOG_ERROR, 0, kFunctionIsNull);
      return kFailedExitCode;
    }
    s.function(s.argument);
    return uint32_t{0};
  });
}

uint32_t ThreadWrapperEx(void* start) {
  // The function's own result is passed through unchanged, so a result of 0xFFFFFFFF looks the
  // same as a failure.
  return RunWrapped(start, kWrapperExName, [](TThreadStart& s) {
    if (!s.function_ex) {
      VC_LOG(LOG_ERROR, 0, kFunctionIsNull);
      return kFailedExitCode;
    }
    return s.function_ex(s.argument);
  });
}

// ---------------------------------------------------------------- TThread

// What the object and its thread share: the start gate and the end.
struct TThread::Handle {
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = true;
  bool ended = false;
};

namespace {

struct LaunchRecord {
  // Shared ownership keeps the Handle alive for the detached thread after the TThread is destroyed
  // or restarted.
  std::shared_ptr<TThread::Handle> handle;
  TThreadStart* start;
  bool extended;
};

void* RunThread(void* argument) {
  std::unique_ptr<LaunchRecord> launch(static_cast<LaunchRecord*>(argument));
  TThread::Handle& handle = *launch->handle;
  {
    std::unique_lock lock(handle.mutex);
    // A suspended thread blocks here until Resume; if never resumed it never ends, and Wait never
    // returns 1.
    handle.changed.wait(lock, [&] { return handle.gate_open; });
  }
  // Marks the end on every path, an unwinding pthread_exit included.
  struct MarkEnded {
    TThread::Handle& handle;
    ~MarkEnded() {
      std::lock_guard lock(handle.mutex);
      handle.ended = true;
      handle.changed.notify_all();
    }
  } mark{handle};
  if (launch->extended) {
    ThreadWrapperEx(launch->start);
  } else {
    ThreadWrapper(launch->start);
  }
  return nullptr;
}

}  // namespace

TThread::TThread(ThreadFunctionEx function, void* argument, uint32_t creation_flags)
    : function_ex_(function) {
  Start(argument, creation_flags);
}

TThread::TThread(ThreadFunction function, void* argument) : function_(function) {
  Start(argument, 0);
}

TThread::~TThread() = default;

bool TThread::Launch(TThreadStart* start, bool extended, bool suspended, const char* failure) {
  // A fresh Handle per launch, so a thread of an earlier start cannot touch this one's gate or
  // ended flag.
  auto handle = std::make_shared<Handle>();
  handle->gate_open = !suspended;
  auto* launch = new LaunchRecord{handle, start, extended};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int error = 0;
  if (const uint32_t stack = g_stack_size.load(std::memory_order_relaxed)) {
    error = pthread_attr_setstacksize(&attributes, stack);
  }
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, RunThread, launch);
  pthread_attr_destroy(&attributes);
  // The thread never received the records, so both are freed here; errno carries the pthread error
  // for the AddErrno entry.
  if (error != 0) {
    delete launch;
    delete start;
    errno = error;
    VC_LOG(LOG_ERROR, AddErrno, failure, error);
    return false;
  }
  // Only success sets handle_, so after a failure Wait and Resume report that there is no thread.
  handle_ = std::move(handle);
  return true;
}

int32_t TThread::Start(void* argument, uint32_t creation_flags) {
  // A restart needs the earlier thread already ended; Wait(0) only checks, so a running thread
  // makes Start return -1 at once.
  if (handle_) {
    if (Wait(0) != 1) return -1;
    handle_.reset();
  }
  started_ = false;

  if (function_ex_) {
    // Only the CREATE_SUSPENDED bit is used; it closes the gate before the thread exists.
    if (!Launch(new TThreadStart{nullptr, function_ex_, argument}, true,
                (creation_flags & CREATE_SUSPENDED) != 0, kBeginThreadExFailed)) {
      return -1;
    }
    started_ = true;
    return 0;
  }
  if (function_) {
    // The plain entry ignores creation flags.
    if (!Launch(new TThreadStart{function_, nullptr, argument}, false, false, kBeginThreadFailed)) {
      return -1;
    }
    started_ = true;
    return 0;
  }
  VC_LOG(LOG_ERROR, 0, kUnknownFunction);
  return -1;
}

int32_t TThread::Resume() {
  if (!handle_) {
    errno = EBADF;
    VC_LOG_API_FAILURE(kResumeApi);
    return -1;
  }
  std::lock_guard lock(handle_->mutex);
  handle_->gate_open = true;
  handle_->changed.notify_all();
  return 0;
}

int32_t TThread::Suspend() {
  // A running thread cannot be stopped from outside on this platform.
  errno = handle_ ? ENOTSUP : EBADF;
  VC_LOG_API_FAILURE(kSuspendApi);
  return -1;
}

int32_t TThread::Wait(uint32_t timeout) {
  if (!handle_) {
    errno = EBADF;
    VC_LOG_API_FAILURE(kWaitApi);
    return 2;
  }
  std::unique_lock lock(handle_->mutex);
  auto ended = [&] { return handle_->ended; };
  if (timeout == kInfinite) {
    handle_->changed.wait(lock, ended);
    return 1;
  }
  // With a predicate, wait_for reports whether ended held when the wait stopped, so an end racing
  // the timeout still gives 1.
  return handle_->changed.wait_for(lock, std::chrono::milliseconds(timeout), ended) ? 1 : 0;
}

void TThread::SetStackSize(uint32_t size) {
  // An out-of-range size keeps the earlier setting: 65535 after 4194304 leaves 4194304, and either
  // way the setting in effect is logged.
  if (size >= kMinimumStackSize && size <= kMaximumStackSize) {
    g_stack_size.store(size, std::memory_order_relaxed);
  }
  if (const uint32_t in_effect = g_stack_size.load(std::memory_order_relaxed)) {
    VC_LOG(LOG_INFO, 0, kUsingStackSize, static_cast<int>(in_effect));
  } else {
    VC_LOG(LOG_INFO, 0, kUsingDefaultStackSize);
  }
}

}  // namespace vanticrypt
