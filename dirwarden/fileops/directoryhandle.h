// Folder handles: opening (and creating or recreating) a folder, the target of a junction, making
// a folder a junction, and the file id behind a handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/runtime/handleholder.h"

// How openDirectory treats the path before it opens it.
enum DirectoryOpenMode {
  kCreateDirectory = 1,   // create the folder, then open it
  kRecreateDirectory = 2, // remove whatever is there (through the staging folder), create it anew
  kOpenDirectory = 3,     // open the existing folder; any unknown mode acts like this one
  kOpenOrCreateDirectory = 4,
};

// Opens resolvePath(base, path) into holder with backup semantics (plus FILE_FLAG_OVERLAPPED and
// FILE_FLAG_OPEN_REPARSE_POINT on request), through the self-repairing createFile. A mode that
// creates the folder adds DELETE to access. Raises "Path (%s) is a file" when a file is there.
void openDirectory(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, int mode, bool overlapped, bool openReparse, int retries);
void openDirectory(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, int mode, bool openReparse, int retries);

// Opens resolvePath(base, path) as a folder with traverse access, creating it when missing, and
// closes it again: what the tree copies and moves do to each destination folder.
void ensureDirectory(const std::wstring& base, const std::wstring& path, int attempts);

// The "\\?\" target of the junction whose link holder has open (FILE_FLAG_OPEN_REPARSE_POINT).
std::wstring reparseTarget(const HandleHolder& holder);

// The file system's 64-bit index of the file behind the handle: equal ids, same file.
std::uint64_t fileId(const HandleHolder& holder);

// Makes the empty folder that holder has open (with FILE_FLAG_OPEN_REPARSE_POINT and
// FILE_WRITE_ATTRIBUTES) a junction to resolvePath(base, target), creating the target when missing.
// Raises "Recursive reparse point (%s)" when the two are one folder, "Unable to create reparse point
// (%s)" when the file system refuses (ERROR_DIR_NOT_EMPTY for a folder that holds anything).
void setJunction(HandleHolder& holder, const std::wstring& base, const std::wstring& target, int attempts);
