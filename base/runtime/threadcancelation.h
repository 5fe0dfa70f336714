// ThreadCancelation: cooperative cancellation of threads through scopes (cancellation points),
// the process's table of them, and the requests that end a thread at its next point.
#pragma once

#include <windows.h>

#include <map>

#include "base/runtime/cancelunwind.h"

namespace ThreadCancelation {

class CancelationPoint;

// One per process, in slot 1 of the execution context; created on first use, never destroyed.
struct ThreadTable {
  ThreadTable();
  // Each thread's innermost open point (only while cancellation is enabled).
  std::map<DWORD, CancelationPoint*> points;
  // Re-entrant: guards the map, the enabled flag and the flags of every point.
  CRITICAL_SECTION lock;
  bool enabled = false;
};

// The duplicated real handle of the thread that opened an asynchronous point.
class AsyncCancelationPoint {
public:
  AsyncCancelationPoint();
  ~AsyncCancelationPoint();
  AsyncCancelationPoint(const AsyncCancelationPoint&) = delete;
  AsyncCancelationPoint& operator=(const AsyncCancelationPoint&) = delete;

  // Queues the cancel APC with the point on the owning thread; the system's non-zero answer.
  int cancel(CancelationPoint* point);

private:
  HANDLE m_thread = nullptr;
};

enum Mode { asynchronous = 0, deferred = 1, deferredInherited = 2 };

// A stretch of a thread's work that a cancel request may end. Deferred points end the thread
// when they close; an asynchronous point also ends it inside an alertable wait of VSyncObject.
// Ending the thread means unwinding its stack with ThreadUnwind, which the thread's routine
// (VThread::threadProc) turns into exit code 0.
class CancelationPoint {
public:
  explicit CancelationPoint(int mode);
  // Closes the point; throws ThreadUnwind when a cancel was requested, unless the stack is already
  // unwinding for another exception (then the request passes to the enclosing points).
  virtual ~CancelationPoint() noexcept(false);
  CancelationPoint(const CancelationPoint&) = delete;
  CancelationPoint& operator=(const CancelationPoint&) = delete;

  // Records a request (the table lock held): 1 when one was already recorded, the mode for a
  // deferred point, the APC queueing's answer for an asynchronous one.
  virtual int cancel();
  int cancelLocked();
  // Cancels the current thread now: throws ThreadUnwind unless the unwinding has begun already.
  void internalCancel();
  // After an alertable wait of this point was interrupted: cancels when a request is recorded.
  void testCancel();

  int mode() const { return m_mode; }
  bool cancelRequested() const { return m_cancelRequested; }
  bool canceling() const { return m_canceling; }
  bool closed() const { return m_closed; }

private:
  void close();

  CancelationPoint* m_parent = nullptr;
  int m_mode;
  bool m_cancelRequested = false;
  bool m_canceling = false;
  bool m_closed = false;
  AsyncCancelationPoint* m_async = nullptr;
};

ThreadTable& getThreadTable();
void enable(bool on);
bool isEnabled();
// Asks for the cancel of the thread: true when it had a current point that got the request.
bool cancelThread(DWORD threadId);
// The APC of an asynchronous cancel: it only marks the thread; the wait it interrupts acts.
void NTAPI cancelApc(ULONG_PTR point);

} // namespace ThreadCancelation
