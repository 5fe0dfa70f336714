// The current token of a process: for the current process the calling thread's impersonation
// token when it has one, else the process token; for another process, that process's token.
#pragma once

#include <windows.h>

// Holds an open token handle and closes it.
class TokenHandle {
public:
  explicit TokenHandle(HANDLE handle) : m_handle(handle) {}
  ~TokenHandle() {
    if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  HANDLE get() const { return m_handle; }

private:
  HANDLE m_handle;
};

// Opens the current token of the process with the access asked for; raises "Unable to open a
// thread token", "Unable to open a process token" (the current process) or "Unable to open
// process token" (another process) with the system's error.
HANDLE openCurrentToken(HANDLE process, DWORD access);
