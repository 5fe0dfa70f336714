// ExclusiveTask: a scope that owns a named mutex (a critical region of the process or machine).
#pragma once

#include <windows.h>

#include <string>

class ExclusiveTask {
public:
  ExclusiveTask() = default;
  // Releases and closes the mutex.
  ~ExclusiveTask();
  ExclusiveTask(const ExclusiveTask&) = delete;
  ExclusiveTask& operator=(const ExclusiveTask&) = delete;

  // Creates or opens the mutex and waits up to milliseconds for it; a mutex abandoned by a dead
  // owner is taken over. Failures raise vosexception and its kin.
  void Initialize(const std::wstring& name, DWORD milliseconds);

  // True when the wait ended by time-out: the region is not owned.
  bool timedOut() const { return m_timedOut; }

private:
  HANDLE m_mutex = nullptr;
  bool m_timedOut = false;
};
