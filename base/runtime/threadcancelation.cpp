// ThreadCancelation. The table's own code opens no cancellation scope: the catch ladder opens one,
// so a ladder here would recurse.
#include "base/runtime/threadcancelation.h"

#include <exception>
#include <new>

#include "base/runtime/criticalsectionlock.h"
#include "base/runtime/exclusivetask.h"
#include "base/runtime/executecontext.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"

namespace ThreadCancelation {
namespace {

constexpr int kTableSlot = 1;

// Set once a cancel has taken effect on the thread (or could not, because the stack was already
// unwinding): every point the thread opens from then on is cancelled, so the request is not lost.
thread_local bool tCancelPending = false;
// Set by the cancel APC; the interrupted wait consumes it.
thread_local bool tApcMarked = false;

} // namespace

ThreadTable::ThreadTable() {
  InitializeCriticalSection(&lock);
}

ThreadTable& getThreadTable() {
  ExecuteContext* context = ExecuteContext::getInstance();
  if (void* table = context->slot(kTableSlot)) return *static_cast<ThreadTable*>(table);
  ExclusiveTask creation;
  creation.Initialize(format(L"{D660A9E0-ED82-4a76-A607-E7B8471B868E}:%u", GetCurrentProcessId()), INFINITE);
  if (void* table = context->slot(kTableSlot)) return *static_cast<ThreadTable*>(table);
  void* block = context->allocSlot(kTableSlot, sizeof(ThreadTable));
  if (block == nullptr) raiseOutOfMemory();
  return *new (block) ThreadTable();
}

void enable(bool on) {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  table.enabled = on;
}

bool isEnabled() {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  return table.enabled;
}

bool cancelThread(DWORD threadId) {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  if (!table.enabled) return false;
  auto it = table.points.find(threadId);
  if (it == table.points.end() || it->second == nullptr) return false;
  it->second->cancelLocked();
  return true;
}

void NTAPI cancelApc(ULONG_PTR) {
  // Throwing from here would unwind through the system's APC dispatch: only mark the thread.
  tApcMarked = true;
}

AsyncCancelationPoint::AsyncCancelationPoint() {
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    raiseError(L"Unable to duplicate handle", GetLastError());
  }
}

AsyncCancelationPoint::~AsyncCancelationPoint() {
  if (m_thread != nullptr) CloseHandle(m_thread);
}

int AsyncCancelationPoint::cancel(CancelationPoint* point) {
  DWORD queued = QueueUserAPC(cancelApc, m_thread, reinterpret_cast<ULONG_PTR>(point));
  if (queued == 0) {
    DWORD error = GetLastError();
    raiseOsError(L"Unable to queue asynchronous cancel", error,
                 SourceLocation(L"", "ThreadCancelation::AsyncCancelationPoint::cancel", __LINE__));
  }
  return static_cast<int>(queued);
}

CancelationPoint::CancelationPoint(int mode) : m_mode(mode) {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  if (table.enabled) {
    auto it = table.points.find(GetCurrentThreadId());
    if (it != table.points.end()) m_parent = it->second;
  }
  if (m_parent != nullptr && m_parent->m_mode == deferredInherited) m_mode = deferredInherited;
  // Only a registered point can be asked to cancel, so a disabled table needs no thread handle.
  if (m_mode == asynchronous && table.enabled) m_async = new AsyncCancelationPoint();
  if (table.enabled) table.points[GetCurrentThreadId()] = this;
  if (tCancelPending) m_cancelRequested = true;
}

CancelationPoint::~CancelationPoint() noexcept(false) {
  close();
}

void CancelationPoint::close() {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  if (m_closed) return;
  if (table.enabled) {
    if (m_parent != nullptr) {
      table.points[GetCurrentThreadId()] = m_parent;
    } else {
      table.points.erase(GetCurrentThreadId());
    }
  }
  delete m_async;
  m_async = nullptr;
  m_closed = true;
  if (!m_cancelRequested) return;
  if (m_parent != nullptr && std::uncaught_exceptions() > 0) m_parent->m_cancelRequested = true;
  internalCancel();
}

int CancelationPoint::cancel() {
  if (m_cancelRequested) return 1;
  m_cancelRequested = true;
  if (m_mode != asynchronous) return m_mode;
  if (m_async == nullptr) return m_mode; // opened while the table was disabled: ends at its close
  return m_async->cancel(this);
}

int CancelationPoint::cancelLocked() {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  return cancel();
}

void CancelationPoint::internalCancel() {
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  if (m_canceling || std::uncaught_exceptions() > 0) {
    // Already unwinding: for this cancel, or for another exception that a second one may not
    // follow out of the destructor running this. The enclosing points, and every point the thread
    // opens from now on, carry the request on.
    tCancelPending = true;
    return;
  }
  m_canceling = true;
  // Logged before the request is made pending, which would cancel the logger's own scopes.
  logMessage(0, L"Thread #%d has been canceling!", GetCurrentThreadId());
  tCancelPending = true;
  // The unwinding runs every destructor of the thread's frames (the lock's guard included) and
  // the thread's routine ends the thread with exit code 0.
  throw ThreadUnwind();
}

void CancelationPoint::testCancel() {
  bool marked = tApcMarked;
  tApcMarked = false;
  ThreadTable& table = getThreadTable();
  VCriticalSectionLock guard(&table.lock);
  if ((marked || tCancelPending) && m_cancelRequested && !m_closed) internalCancel();
}

} // namespace ThreadCancelation
