// Removal through the per-volume staging folder: an entry is first moved out of the way under a
// fresh name, then deleted there.
#pragma once

#include <string>

// The staging folder of the volume that holds the path ("Recycler\{86066D57-...}" at its root),
// created when missing; empty when it cannot be found or made (removals then delete in place).
std::wstring getStagingFolder(const std::wstring& path);

// Removes one file, or one folder that is empty or a link, named by base and name; a missing entry
// is no error. attempts 0 count as 1. Raises "Unable to remove path (%s)".
void removePath(const std::wstring& base, const std::wstring& name, const std::wstring& staging, int attempts);

// Moves the entry into the staging folder under "{guid}" and returns its new path.
std::wstring moveToStaging(const std::wstring& path, const std::wstring& staging, int attempts);
