// VThread.
#include "base/runtime/vthread.h"

#include <process.h>

#include <cerrno>
#include <cstring>

#include "base/runtime/codepage.h"
#include "base/runtime/threadcancelation.h"
#include "base/runtime/vexception.h"

// Starts a thread through the C runtime and routes it to the object's execute. The new thread
// receives the bare object pointer, so the object must outlive the thread's use of it.
VThread::~VThread() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
}

void VThread::start() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_handle);
    // Reset before begin, which may throw: otherwise the destructor would close the same handle
    // twice.
    m_handle = INVALID_HANDLE_VALUE;
  }
  begin(m_handle, threadProc, this, 0, m_threadId);
}

void VThread::begin(HANDLE& handle, unsigned(__stdcall* routine)(void*), void* argument, unsigned creationFlags,
                    DWORD& threadId, void* security, unsigned stackSize) {
  unsigned id = 0;
  uintptr_t started = _beginthreadex(security, stackSize, routine, argument, creationFlags, &id);
  if (started == 0) {
    // errno is saved at once, before later calls can change it.
    int error = errno;
    throw vexception(wstr(std::string(std::strerror(error)), CP_ACP), SourceLocation(L"", "VThread::begin", __LINE__));
  }
  handle = reinterpret_cast<HANDLE>(started);
  threadId = id;
}

unsigned __stdcall VThread::threadProc(void* object) {
  try {
    // Inside the try, so the scope has closed before ThreadUnwind is caught.
    ThreadCancelation::CancelationPoint point(ThreadCancelation::deferred);
    return static_cast<unsigned>(static_cast<VThread*>(object)->execute());
  } catch (const ThreadCancelation::ThreadUnwind&) {
    // Every scope of the thread has unwound: the cancelled thread ends here.
    return 0;
  }
}
