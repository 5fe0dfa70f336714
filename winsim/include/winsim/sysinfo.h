// System facts: the computer name.
#pragma once

#include "winsim/types.h"

#define MAX_COMPUTERNAME_LENGTH 15

extern "C" {
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
}

#define GetComputerName GetComputerNameW
