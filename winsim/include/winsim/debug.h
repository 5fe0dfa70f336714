// Debugger presence and debugger output (kernel32).
#pragma once

#include "winsim/types.h"

extern "C" {
BOOL WINAPI IsDebuggerPresent();
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
}

#define OutputDebugString OutputDebugStringW
