// VSyncObject. A cancel request for the waiting thread interrupts the wait through its APC; the
// point then unwinds the thread, so a cancelled wait never returns.
#include "base/runtime/syncobject.h"

#include "base/runtime/raise.h"
#include "base/runtime/threadcancelation.h"

namespace {

// The part of milliseconds not yet spent since start: INFINITE stays INFINITE, and 0 once the
// end has passed.
DWORD timeLeft(DWORD start, DWORD milliseconds) {
  if (milliseconds == INFINITE) return INFINITE;
  DWORD spent = GetTickCount() - start;
  return spent >= milliseconds ? 0 : milliseconds - spent;
}

} // namespace

void VSyncObject::sleep(DWORD milliseconds) {
  ThreadCancelation::CancelationPoint point(ThreadCancelation::asynchronous);
  DWORD start = GetTickCount();
  DWORD result = SleepEx(milliseconds, TRUE);
  while (result == WAIT_IO_COMPLETION) {
    point.testCancel();
    DWORD left = timeLeft(start, milliseconds);
    if (left == 0) break;
    result = SleepEx(left, TRUE);
  }
}

DWORD VSyncObject::waitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  ThreadCancelation::CancelationPoint point(ThreadCancelation::asynchronous);
  DWORD start = GetTickCount();
  DWORD left;
  DWORD result;
  do {
    left = timeLeft(start, milliseconds);
    result = WaitForMultipleObjectsEx(count, handles, waitAll, left, TRUE);
    if (result == WAIT_IO_COMPLETION) point.testCancel();
  } while (result == WAIT_IO_COMPLETION && left != 0);
  return result;
}

DWORD VSyncObject::waitForSingleObject(HANDLE handle, DWORD milliseconds) {
  DWORD result;
  DWORD error = 0;
  {
    ThreadCancelation::CancelationPoint point(ThreadCancelation::asynchronous);
    DWORD start = GetTickCount();
    do {
      result = WaitForSingleObjectEx(handle, timeLeft(start, milliseconds), TRUE);
      if (result == WAIT_IO_COMPLETION) point.testCancel();
    } while (result == WAIT_IO_COMPLETION);
    // Closing the point calls the system: keep the wait's own error.
    if (result == WAIT_FAILED) error = GetLastError();
  }
  if (result == WAIT_FAILED) {
    raiseOsError(L"Wait for single object", error, SourceLocation(L"", "VSyncObject::waitForSingleObject", __LINE__));
  }
  return result;
}
