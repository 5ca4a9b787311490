// Waitable objects: a named or unnamed mutex, an event and a folder change
// notification, each waited on through TWaitableObj::Wait. Every failing
// system call throws TAPIFailure, whose text is the failing operation
// followed by the system's message.
//
// A named mutex is shared between processes through an advisory lock on a
// lock file named after it in the named-mutex folder; inside a process all
// objects of one name share one lock. Mutexes belong to a thread and nest;
// one whose owning thread or process ended without releasing it is
// "abandoned" and goes to the next waiter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

class TAPIFailure {
 public:
  // `context` followed by the message for the current errno.
  explicit TAPIFailure(const char* context);
  // `context` followed by `system_text`; trailing line feeds, then trailing
  // carriage returns, are removed.
  TAPIFailure(const char* context, const char* system_text);

  const char* GetText() const { return text_.GetData(); }

 private:
  TString text_;
};

// Folder of the lock files of named mutexes; the temporary folder unless set.
void SetNamedMutexFolder(const std::string& folder);
std::string NamedMutexFolder();

class TWaitableObj {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  TWaitableObj() = default;
  virtual ~TWaitableObj() = default;
  TWaitableObj(const TWaitableObj&) = delete;
  TWaitableObj& operator=(const TWaitableObj&) = delete;

  // Releases the object's handle.
  virtual void Close() {}
  // Waits up to `timeout` ms (0 polls, kInfinite waits without limit): true
  // when signalled (an abandoned mutex included), false on time-out.
  bool Wait(uint32_t timeout);

 protected:
  enum class WaitResult { Signalled, Abandoned, TimedOut, Failed };
  // Waits on this kind's object; Failed leaves errno set.
  virtual WaitResult WaitOn(uint32_t timeout);
  WaitResult WaitChecked(uint32_t timeout);
};

class TMutex : public TWaitableObj {
 public:
  // Not owned at creation. A null or empty name makes an unnamed mutex; an
  // existing mutex of that name is opened.
  explicit TMutex(const char* name);
  // Releases once (logging a failure), then the handle.
  ~TMutex() override;

  void Release();
  void Close() override;

  struct Core;

 protected:
  struct OwnedByCreator {};
  explicit TMutex(OwnedByCreator);
  WaitResult WaitOn(uint32_t timeout) override;

  std::shared_ptr<Core> core_;
};

// An unnamed mutex owned by the creating thread from the start, whose wait
// tells whether it was abandoned.
class TMutexEx : public TMutex {
 public:
  TMutexEx();

  using TWaitableObj::Wait;
  bool Wait(bool& abandoned, uint32_t timeout);
  void Close() override;
};

class TEvent : public TWaitableObj {
 public:
  // Not signalled at creation; resets itself after releasing one waiter
  // unless `manual_reset`.
  explicit TEvent(bool manual_reset);

  void Signal();
  void Reset();
  void Close() override;

  struct Core;

 protected:
  WaitResult WaitOn(uint32_t timeout) override;

 private:
  std::shared_ptr<Core> core_;
};

// Filter bits of TChangeNotification.
constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
constexpr uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
constexpr uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
constexpr uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x008;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
constexpr uint32_t FILE_NOTIFY_CHANGE_CREATION = 0x040;
constexpr uint32_t FILE_NOTIFY_CHANGE_SECURITY = 0x100;

// Signalled when a change selected by the filter happens in the folder (and
// its subfolders when asked); stays signalled until Reset re-arms it.
class TChangeNotification : public TWaitableObj {
 public:
  TChangeNotification(const TString& folder, uint32_t filter, bool watch_subtree);
  ~TChangeNotification() override;

  void Reset();
  void Close() override;

 protected:
  WaitResult WaitOn(uint32_t timeout) override;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vanticrypt
