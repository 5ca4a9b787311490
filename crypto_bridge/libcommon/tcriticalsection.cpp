/*
 * Wraps a recursive POSIX mutex with two counters that record the entry count and the last
 * entering thread. Enter and TryEnter lock first and then update the counters, while Leave lowers
 * the count before unlocking. IsOwner and IsHeldByCurrentThread read the counters without the
 * mutex. Dump writes the counters, together with the mutex's own record, to the application log.
 */
#include "crypto_bridge/libcommon/tcriticalsection.h"

#include <unistd.h>

#include "crypto_bridge/libcommon/log_sink.h"

namespace vanticrypt {

namespace {

constexpr char kDumpCurrent[] = "Current Thread = [0x%08x]";
constexpr char kDumpOwner[] = "Owner Thread   = [0x%08x]";
constexpr char kDumpCount[] = "Enter Count    = %d";
constexpr char kDumpRecord[] = "CRITICAL_SECTION = { 0x%08x, %d, %d, 0x%08x, 0x%08x, %d }";

}  // namespace

uint32_t CurrentThreadId() {
  // Each thread asks the system for its id once and keeps it in thread-local storage.
  thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
  return id;
}

bool IsNtPlatform() {
  return true;
}

TCriticalSection::TCriticalSection() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The recursive type lets the holding thread lock again, so Enter and TryEnter nest instead of
  // deadlocking.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

TCriticalSection::~TCriticalSection() {
  pthread_mutex_destroy(&section_);
}

void TCriticalSection::Entered() {
  enter_count_.fetch_add(1, std::memory_order_relaxed);
  // The owner is overwritten on every entry and never cleared on leaving.
  owner_thread_.store(CurrentThreadId(), std::memory_order_relaxed);
}

void TCriticalSection::Enter() {
  pthread_mutex_lock(&section_);
  Entered();
}

void TCriticalSection::Leave() {
  // The decrement comes while the mutex is still held, so only the holder ever changes the count.
  enter_count_.fetch_sub(1, std::memory_order_relaxed);
  pthread_mutex_unlock(&section_);
}

bool TCriticalSection::TryEnter() {
  // A nonzero result means another thread holds it; the holder's own trylock succeeds on the
  // recursive mutex and nests.
  if (pthread_mutex_trylock(&section_) != 0) return false;
  Entered();
  return true;
}

bool TCriticalSection::IsOwner() const {
  return owner_thread_.load(std::memory_order_relaxed) == CurrentThreadId();
}

bool TCriticalSection::IsHeldByCurrentThread() const {
  return enter_count_.load(std::memory_order_relaxed) > 0 && IsOwner();
}

// Emits four INFO lines: current thread, last owner, entry count and the mutex record.
void TCriticalSection::Dump() const {
  VC_LOG(LOG_INFO, 0, kDumpCurrent, CurrentThreadId());
  VC_LOG(LOG_INFO, 0, kDumpOwner, owner_thread_.load(std::memory_order_relaxed));
  VC_LOG(LOG_INFO, 0, kDumpCount, static_cast<int>(GetEnterCount()));
  // The system record's fields as this platform keeps them: no debug
  // information, lock word, recursion count, owning thread, kind, spins.
  const auto& record = section_.__data;
  VC_LOG(LOG_INFO, 0, kDumpRecord, 0u, record.__lock, static_cast<int>(record.__count),
         static_cast<unsigned>(record.__owner), static_cast<unsigned>(record.__kind),
         static_cast<int>(record.__spins));
}

}  // namespace vanticrypt
