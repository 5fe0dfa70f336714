// The Shell's path functions (shlwapi): text operations on Windows paths.
#pragma once

#include "winsim/types.h"

extern "C" {
// Joins, trims, quotes and inspects wide Windows paths. The functions that take a non-const path
// edit the caller's buffer, so a literal must not be passed to them. Those that lengthen a path
// receive no buffer size; on Windows the buffer is expected to hold MAX_PATH characters.
LPWSTR WINAPI PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile);
BOOL WINAPI PathStripToRootW(LPWSTR pszPath);
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
// Older SDKs declare these two without a result; callers must not rely on one.
void WINAPI PathUnquoteSpacesW(LPWSTR lpsz);
void WINAPI PathQuoteSpacesW(LPWSTR lpsz);
BOOL WINAPI PathCanonicalizeW(LPWSTR pszBuf, LPCWSTR pszPath);
// Points into pszPath although the result drops const, so it must not be freed or outlive the
// argument.
LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath);
// Without an extension the result points at the terminating null, not to a null pointer.
LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath);
BOOL WINAPI PathAddExtensionW(LPWSTR pszPath, LPCWSTR pszExt);
void WINAPI PathRemoveExtensionW(LPWSTR pszPath);
LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath);
LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath);
BOOL WINAPI PathIsRelativeW(LPCWSTR pszPath);
BOOL WINAPI PathIsRootW(LPCWSTR pszPath);
// Consults the file system, so the answer can be out of date by the time it is used.
BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);
}

#define PathCombine PathCombineW
#define PathStripToRoot PathStripToRootW
#define PathRemoveFileSpec PathRemoveFileSpecW
#define PathUnquoteSpaces PathUnquoteSpacesW
#define PathQuoteSpaces PathQuoteSpacesW
#define PathCanonicalize PathCanonicalizeW
#define PathFindFileName PathFindFileNameW
#define PathFindExtension PathFindExtensionW
#define PathAddExtension PathAddExtensionW
#define PathRemoveExtension PathRemoveExtensionW
#define PathAddBackslash PathAddBackslashW
#define PathRemoveBackslash PathRemoveBackslashW
#define PathIsRelative PathIsRelativeW
#define PathIsRoot PathIsRootW
#define PathFileExists PathFileExistsW
