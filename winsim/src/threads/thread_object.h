// Thread records and thread handles of winsim; the (process, thread) a thread handle names.
#pragma once

#include "threads/waitable.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace winsim {

class OwnableMutex;

// One per thread that has used winsim's thread functions (or was made by CreateThread).
struct ThreadRecord {
  DWORD processId = 0;
  DWORD threadId = 0;
  // Fields below are guarded by waitLock().
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  std::deque<std::pair<PAPCFUNC, ULONG_PTR>> apcs;
  // The cross-process futex word the thread sleeps on, so that an APC can wake it.
  std::uint32_t* sleepingOn = nullptr;
  // Touched only by the thread itself: the mutexes it owns, abandoned when it ends (held here
  // because closing the last handle of an owned mutex does not release it).
  std::vector<std::shared_ptr<OwnableMutex>> ownedMutexes;
};

// The calling thread's record (created on first use).
const std::shared_ptr<ThreadRecord>& currentThreadRecord();

// A mutex that a thread's end abandons.
class OwnableMutex : public Waitable, public std::enable_shared_from_this<OwnableMutex> {
public:
  // The thread ended while owning the mutex: give it up and mark it abandoned.
  virtual void abandon(DWORD threadId) = 0;
};

// Remembers (or forgets) that the calling thread owns a mutex.
void noteOwned(OwnableMutex& mutex);
void noteReleased(OwnableMutex& mutex);

// What a handle names when it names a thread.
struct ThreadIdentity {
  DWORD processId = 0;
  DWORD threadId = 0;
  // The access the handle was opened with (THREAD_ALL_ACCESS for GetCurrentThread's pseudo-handle).
  DWORD access = 0;
};

// The thread a handle names: a thread handle of this process, one OpenThread gave for a thread of
// another process, or the pseudo-handle of GetCurrentThread. False (last error untouched) when the
// handle names no thread.
bool threadIdentityOfHandle(HANDLE handle, ThreadIdentity& identity);

} // namespace winsim
