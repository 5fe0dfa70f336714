// Files and volumes (fileapi). So far the long-name query, over the machine's drive folders.
#pragma once

#include "winsim/types.h"

extern "C" {
DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
}

#define GetLongPathName GetLongPathNameW
