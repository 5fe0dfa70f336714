// Modules of the process: the program, the system DLLs and loaded libraries (kernel32, psapi).
#pragma once

#include "winsim/types.h"

// The SDK spells exports with __declspec; on ELF an exported name must also be visible in the
// dynamic symbol table, and "protected" keeps each module's own copy bound to itself.
#ifndef __declspec
#define __declspec(spec) WINSIM_DECLSPEC_##spec
#define WINSIM_DECLSPEC_dllexport __attribute__((visibility("protected")))
#define WINSIM_DECLSPEC_dllimport
#define WINSIM_DECLSPEC_noinline __attribute__((noinline))
#define WINSIM_DECLSPEC_noreturn __attribute__((noreturn))
#define WINSIM_DECLSPEC_novtable
#define WINSIM_DECLSPEC_selectany __attribute__((weak))
#define WINSIM_DECLSPEC_thread thread_local
#define WINSIM_DECLSPEC_uuid(text)
#define WINSIM_DECLSPEC_align(n) __attribute__((aligned(n)))
#define WINSIM_DECLSPEC_deprecated __attribute__((deprecated))
#define WINSIM_DECLSPEC_nothrow __attribute__((nothrow))
#endif

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

extern "C" {
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Whether a process is a 32-bit one on 64-bit Windows (wow64apiset).
BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded);
BOOL WINAPI K32EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded);
}

#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleFileName GetModuleFileNameW
#define MAKEINTRESOURCE MAKEINTRESOURCEW
