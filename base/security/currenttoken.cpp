// Opening the current token of a process.
#include "base/security/currenttoken.h"

#include "base/runtime/raise.h"

// Opens the token that decides the caller's or another process's rights, trying the thread before
// the process. The caller owns the returned handle and must close it.
HANDLE openCurrentToken(HANDLE process, DWORD access) {
  HANDLE token = nullptr;
  if (process == GetCurrentProcess()) {
    if (OpenThreadToken(GetCurrentThread(), access, FALSE, &token)) return token;
    DWORD error = GetLastError();
    // Only a missing thread token leads on to the process token; other errors are raised.
    if (error != ERROR_NO_TOKEN) raiseError(L"Unable to open a thread token", error);
    if (!OpenProcessToken(process, access, &token)) raiseError(L"Unable to open a process token", GetLastError());
    return token;
  }
  if (!OpenProcessToken(process, access, &token)) raiseError(L"Unable to open process token", GetLastError());
  return token;
}
