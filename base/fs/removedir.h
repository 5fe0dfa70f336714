// removeDir: the removal of a folder tree, through an optional trash folder and with an optional
// forced mode that repairs access and read-only attributes.
#pragma once

#include <string>

// Files first, then subfolders, then the folder itself. With trashDir every entry is first moved
// there under a new GUID name and deleted there; what cannot be deleted there stays, without an
// error. With force a refused move or delete grants DELETE and FILE_WRITE_ATTRIBUTES, clears
// read-only and tries once more. Junctions and other reparse-point folders are removed as links:
// their targets are not entered. Stops at the first error; what was removed stays removed.
void removeDir(const std::wstring& path, bool force, const std::wstring& trashDir);
