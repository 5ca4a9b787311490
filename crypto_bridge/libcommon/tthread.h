// TThread starts a worker thread that runs the caller's function inside a
// wrapper: the wrapper counts running threads, catches anything the function
// throws (logging it with a stack dump) and frees the start record. A
// process-wide setting chooses the stack size of new threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "crypto_bridge/libcommon/tcriticalsection.h"

namespace vanticrypt {

using ThreadFunction = void (*)(void* argument);
using ThreadFunctionEx = uint32_t (*)(void* argument);

// Creation flag: the thread waits for Resume before it runs.
constexpr uint32_t CREATE_SUSPENDED = 0x4;

// What a new thread runs; allocated with new for each start and freed by the
// wrapper on the new thread.
struct TThreadStart {
  ThreadFunction function;
  ThreadFunctionEx function_ex;
  void* argument;
};

// The number of threads currently inside a wrapper.
class TThreadCounter {
 public:
  void Increment();
  void Decrement();
  int32_t GetCount() const { return count_.load(std::memory_order_relaxed); }

 private:
  TCriticalSection section_;
  std::atomic<int32_t> count_{0};
};

TThreadCounter& GetThreadCounter();

// The wrappers a new thread runs; each frees `start`. ThreadWrapperEx gives
// the function's result, or 0xFFFFFFFF when it was not called or threw.
void ThreadWrapper(void* start);
uint32_t ThreadWrapperEx(void* start);

class TThread {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  TThread(ThreadFunctionEx function, void* argument, uint32_t creation_flags);
  TThread(ThreadFunction function, void* argument);
  // Forgets the thread; neither waits for it nor stops it. Threads of both
  // entries can be waited on until they end, and are cleaned up by
  // themselves.
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // 0 when a thread was started, -1 otherwise (also while the thread of an
  // earlier start still runs).
  int32_t Start(void* argument, uint32_t creation_flags);
  bool IsStarted() const { return started_; }
  // Lets a thread started suspended run: 0, or -1 without a thread.
  int32_t Resume();
  // Not supported here: always -1, with an entry saying so.
  int32_t Suspend();
  // 1 when the thread has ended, 0 when `timeout` ms passed first, 2 on
  // failure (no thread).
  int32_t Wait(uint32_t timeout);

  // A size from 64 KiB to 4 MiB becomes the stack size of later starts.
  static void SetStackSize(uint32_t size);

  struct Handle;

 private:
  bool Launch(TThreadStart* start, bool extended, bool suspended, const char* failure);

  bool started_ = false;
  std::shared_ptr<Handle> handle_;
  ThreadFunctionEx function_ex_ = nullptr;
  ThreadFunction function_ = nullptr;
};

}  // namespace vanticrypt
