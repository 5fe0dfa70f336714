// Copying, moving and linking single entries, each with its repair of an access denial.
#pragma once

#include <windows.h>

#include <string>

// For ERROR_ACCESS_DENIED only: grants the process user full access to the source and clears its
// hidden, system and read-only attributes, then does the same to an existing target, or grants
// FILE_LIST_DIRECTORY on a missing target's parent. True when a retry makes sense.
bool repairAccessForMove(const std::wstring& source, const std::wstring& target, DWORD code);

// CopyFileW over an existing destination, with at most attempts + 1 copies (attempts 0 count as 1)
// while the repair helps. Raises "Unable to copy (%s) to (%s)".
void copyFileWithRetry(const std::wstring& source, const std::wstring& destination, int attempts);

// MoveFileExW with flags, at most max(attempts, 1) + 1 calls while the repair helps. Raises
// "Unable to move (%s) to (%s)" with the code of the last call.
void moveFileWithRetry(const std::wstring& source, const std::wstring& destination, DWORD flags, int attempts);

// moveFileWithRetry of the entry name from one folder to the other, replacing, across volumes.
void moveEntry(const std::wstring& sourceFolder, const std::wstring& destinationFolder, const std::wstring& name,
               int attempts);

// A second name for a file (CreateHardLinkW), or, for a folder, a junction (see the copy code).
// Raises "Unable to create hard link from (%s) to (%s)".
void createHardLink(const std::wstring& sourceBase, const std::wstring& source, const std::wstring& destinationBase,
                    const std::wstring& destination, int attempts);
void createHardLink(const std::wstring& source, const std::wstring& destination, int attempts);
