// createFile, which opens or creates a file and repairs access and attributes on the way, and
// clearAttributesForWrite.
#pragma once

#include <windows.h>

#include <string>

#include "base/runtime/handleholder.h"

// CreateFileW on resolvePath(base, path) into holder. An access denial grants the requested access
// on the file (or GENERIC_ALL on the parent for a file to be created), clears hidden and system
// (and read-only for a write) and tries again: at most count attempts (count <= 1: once). Raises
// "Unable to create file '%s'".
void createFile(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags, int count,
                HANDLE templateFile = nullptr);
// Clears hidden and system, and read-only with clearReadOnly; failures are not reported.
bool clearAttributesForWrite(const std::wstring& path, bool clearReadOnly);
