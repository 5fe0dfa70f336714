// Process environment variables and the command line (kernel32).
#pragma once

#include "winsim/types.h"

// Declares wide-character access to the process's environment and command line, with macros
// mapping the plain names to the W functions. Buffer sizes count characters.
typedef WCHAR* LPWCH;
typedef WCHAR* PWCH;

extern "C" {
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// The block is a run of terminated strings closed by an empty one; return it through
// FreeEnvironmentStringsW.
LPWCH WINAPI GetEnvironmentStringsW();
BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv);
LPWSTR WINAPI GetCommandLineW();
}

#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW
#define GetEnvironmentStrings GetEnvironmentStringsW
#define FreeEnvironmentStrings FreeEnvironmentStringsW
#define GetCommandLine GetCommandLineW
