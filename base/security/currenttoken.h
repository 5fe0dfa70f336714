// The current token of a process: for the current process the calling thread's impersonation
// token when it has one, else the process token; for another process, that process's token.
#pragma once

#include <windows.h>

// Opens the current token of the process with the access asked for; raises "Unable to open a
// thread token", "Unable to open a process token" (the current process) or "Unable to open
// process token" (another process) with the system's error.
HANDLE openCurrentToken(HANDLE process, DWORD access);
