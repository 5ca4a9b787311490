// TCriticalSection: an in-process recursive lock that also records how often
// its holder has entered it and which thread entered last, so that a caller
// (the application log) can ask whether it already holds the lock.
// TCriticalSectionLock holds one for a scope.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace vanticrypt {

// The calling thread's system-wide identifier.
uint32_t CurrentThreadId();

// Whether the system belongs to the family whose non-blocking entry TryEnter
// relies on. Always so here.
bool IsNtPlatform();

class TCriticalSection {
 public:
  TCriticalSection();
  ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  // Waits until the calling thread holds the section; entries nest.
  void Enter();
  // Once per entry, by the holder only.
  void Leave();
  // Enters without waiting for another holder; false when another holds it.
  bool TryEnter();
  // The calling thread is the one that entered last (kept after it left).
  bool IsOwner() const;
  // The calling thread holds the section now.
  bool IsHeldByCurrentThread() const;
  // Writes the section's state to the application log at level INFO.
  void Dump() const;

  uint32_t GetEnterCount() const { return enter_count_.load(std::memory_order_relaxed); }

 private:
  void Entered();

  pthread_mutex_t section_;
  // Written only by the holder; read without the lock by IsOwner and
  // IsHeldByCurrentThread, whose answer only matters to the holder itself.
  std::atomic<uint32_t> enter_count_{0};
  std::atomic<uint32_t> owner_thread_{0};
};

class TCriticalSectionLock {
 public:
  explicit TCriticalSectionLock(TCriticalSection& section) : section_(&section) {
    section_->Enter();
  }
  ~TCriticalSectionLock() { section_->Leave(); }
  TCriticalSectionLock(const TCriticalSectionLock&) = delete;
  TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

 private:
  TCriticalSection* section_;
};

}  // namespace vanticrypt
