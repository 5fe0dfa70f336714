// ExclusiveTask. It opens no cancellation scope: the cancellation table itself is created under one.
#include "base/runtime/exclusivetask.h"

#include "base/runtime/raise.h"

// Holds a named mutex for the life of an object: Initialize creates or opens it and waits, and the
// destructor releases and closes it. Windows ties mutex ownership to a thread, so the object must
// end on the thread that waited.
ExclusiveTask::~ExclusiveTask() {
  if (m_mutex == nullptr) return;
  ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
}

void ExclusiveTask::Initialize(const std::wstring& name, DWORD milliseconds) {
  if (m_mutex != nullptr) {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
    m_mutex = nullptr;
  }
  m_timedOut = false;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    DWORD error = GetLastError();
    raiseOsError((L"create mutex " + name).c_str(), error, SourceLocation(L"", "ExclusiveTask::Initialize", __LINE__));
  }
  DWORD result = WaitForSingleObject(mutex, milliseconds);
  // Read at once, because the CloseHandle below may overwrite the thread's last error.
  DWORD error = GetLastError();
  switch (result) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      break;
    case WAIT_TIMEOUT:
      m_timedOut = true;
      break;
    default:
      CloseHandle(mutex);
      raiseOsError((L"WaitForSingleObject failed for mutex " + name).c_str(), error,
                   SourceLocation(L"", "ExclusiveTask::Initialize", __LINE__));
  }
  // Kept after a time-out too, so a non-null m_mutex means an open handle, not ownership.
  m_mutex = mutex;
}
