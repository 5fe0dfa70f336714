// The C runtime's thread start and end (_beginthreadex, _endthreadex).
#pragma once

#include <windows.h>

extern "C" {
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* startAddress)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId);
void _endthreadex(unsigned returnCode);
}
