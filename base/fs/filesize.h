// Sizes of files and folder trees: directorySize, fileSize, withTrailingBackslash.
#pragma once

#include <cstdint>
#include <string>

// The sum of the file sizes in the folder; with recursive, of its whole tree, without entering
// junctions, mount points and symbolic links (wrapping at 2^64).
std::uint64_t directorySize(const std::wstring& path, bool recursive);
// The size the file system reports for the entry (for a folder normally 0).
std::uint64_t fileSize(const std::wstring& path);
std::wstring withTrailingBackslash(const std::wstring& path);
