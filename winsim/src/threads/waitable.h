// The base of every object a wait can name, and the lock and condition that in-process waits use.
#pragma once

#include "core/kernel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace winsim {

// Guards the state of every in-process waitable object, the thread records and their APC queues.
std::mutex& waitLock();
// The condition every in-process waiter sleeps on (with waitLock).
std::condition_variable& waitCondition();
// Wakes every in-process waiter so that it checks its objects again. Takes waitLock itself, so
// call it after the change and without holding waitLock (a waiter holds the lock from its check to
// its sleep, which makes the wake-up impossible to miss).
void notifyWaiters();
// The same with waitLock already held by the caller.
void notifyWaitersLocked();

class Waitable : public KernelObject {
public:
  // Objects whose state lives outside the process lock it here around the check and the take;
  // in-process objects rely on waitLock, which every caller of the members below holds.
  virtual void lockState() {}
  virtual void unlockState() {}
  // Orders the state locks of several cross-process objects taken together (empty: none).
  virtual const std::string& lockOrderKey() const;
  // Whether a wait of the calling thread would be satisfied now.
  virtual bool signaled() = 0;
  // Takes what a satisfied wait takes (the signal of an auto-reset event, the ownership of a
  // mutex); true when that was a mutex abandoned by its owner.
  virtual bool acquire() { return false; }
  // For state shared between processes: the futex word bumped on every change (null: none).
  virtual std::uint32_t* changeWord() { return nullptr; }
  // How often, in milliseconds, to check state that no wake-up reports (INFINITE: never), such
  // as the death of another process.
  virtual DWORD recheckInterval() { return INFINITE; }
};

} // namespace winsim

namespace winsim {

// An object that counts its handles itself (named objects shared between processes).
class HandleCountedObject {
public:
  virtual ~HandleCountedObject() = default;
  virtual void onHandleDuplicated() = 0;
};

// Runs the calling thread's queued APCs with the lock released (it is left unlocked after them);
// false, lock still held, when none were queued.
bool runQueuedApcs(std::unique_lock<std::mutex>& lock);

// The waitable object a handle names, pseudo-handles included; null when the handle names none.
// access receives the handle's access mask.
std::shared_ptr<Waitable> waitableOfHandle(HANDLE handle, DWORD& access);

// The object a real handle to the current process names. The processes family may supply its own
// (a weak definition is used when it does not).
std::shared_ptr<KernelObject> makeCurrentProcessObject();

} // namespace winsim
