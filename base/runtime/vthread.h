// VThread: a thread object whose routine runs the virtual execute inside a deferred cancellation
// scope; a cancelled thread ends with exit code 0.
#pragma once

#include <windows.h>

class VThread {
public:
  VThread() = default;
  // Closes the handle; neither waits for the thread nor stops it.
  virtual ~VThread();
  VThread(const VThread&) = delete;
  VThread& operator=(const VThread&) = delete;

  // The thread's work; its result is the thread's exit code.
  virtual DWORD execute() = 0;

  // Starts a new thread on this object (closing the handle of an earlier one).
  void start();

  HANDLE handle() const { return m_handle; }
  DWORD threadId() const { return m_threadId; }

  // The runtime library's thread start; a failure raises vexception with the runtime's text.
  static void begin(HANDLE& handle, unsigned(__stdcall* routine)(void*), void* argument, unsigned creationFlags,
                    DWORD& threadId, void* security = nullptr, unsigned stackSize = 0);
  // The routine of every VThread.
  static unsigned __stdcall threadProc(void* object);

protected:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  DWORD m_threadId = 0;
};
